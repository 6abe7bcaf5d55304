#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// The one place each machine-readable format is written. A command builds its results as values
// and hands them here; the text for people is the result's own (a table reads differently for
// each), the rest is the same for every command.

// --format json: the value as one compact JSON document and a newline. Throws std::runtime_error
// when JSON cannot hold it (data, a value too deep).
std::string jsonDocumentText(const PropertyValue& document);
// The same, for a result that writes its own JSON as it goes (so that no copy of a large value is
// made first).
std::string jsonDocumentText(const std::function<void(rapidjson::Writer<rapidjson::StringBuffer>&)>& write);

// A result as the members it holds, in the order a jsonl line lists them: what a jsonl line and
// the value handed to Python are made of. A member that is itself a record is spread in the line
// as the line is ({"writes": {"A": 1}}); every other value stays compact ({"score":{"hits":3}}).
class ResultRecord {
public:
    ResultRecord& add(std::string key, PropertyValue value);
    ResultRecord& add(std::string key, ResultRecord record);

    // The record as a dictionary (whose keys, as every dictionary's, are in name order).
    PropertyValue value() const;
    // --format jsonl: the record as one line in the spacing JSONLine promises, without a newline.
    std::string jsonLine() const;

private:
    struct Member {
        std::string key;
        PropertyValue value;
        std::vector<Member> spread;  // a record's members, when isRecord
        bool isRecord = false;
    };
    std::vector<Member> _members;
};

// --format csv: a field, quoted when it holds a separator, a quote or a line break.
std::string csvField(std::string_view text);
// A row of fields, each quoted as it needs, and a newline.
std::string csvRow(std::span<const std::string> fields);

}  // namespace ZeltoTouch::Tools
