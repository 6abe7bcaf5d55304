#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ZeltoTouch::Tools {

// The one vocabulary of --format across commands: text for people, jsonl for a script reading a
// line at a time, json for one document, csv for a spreadsheet. A command offers those that fit
// its results.
enum class OutputFormat { Text, JSONL, JSON, CSV };

std::string_view outputFormatName(OutputFormat format);

// The formats one command writes, and whether it still takes "table", the name score and sweep
// gave their text before the vocabulary was shared (scripts pass it).
class OutputFormats {
public:
    OutputFormats(std::initializer_list<OutputFormat> offered, bool acceptsTable = false)
        : _offered(offered), _acceptsTable(acceptsTable) {}

    // The format NAME means; throws std::invalid_argument naming the choices when it is not one.
    OutputFormat parse(std::string_view name) const;
    // The choices as --help lists them: "text (or table), csv or jsonl".
    std::string choicesText() const;
    // Every name parse takes, the older ones after the name they stand for: text, table, csv, jsonl.
    std::vector<std::string> acceptedNames() const;

private:
    std::vector<OutputFormat> _offered;
    bool _acceptsTable;
};

}  // namespace ZeltoTouch::Tools
