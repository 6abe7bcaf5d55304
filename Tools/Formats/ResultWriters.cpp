/*
 * Writes results in the machine-readable formats. ResultRecord keeps its members in the order they
 * were added; value() turns them into a dictionary, and jsonLine() writes nested records as opened
 * objects.
 */
#include "Tools/Formats/ResultWriters.h"

#include <stdexcept>

#include "Tools/Formats/JSONLine.h"

namespace ZeltoTouch::Tools {
ResultRecord& ResultRecord::add(std::string key, PropertyValue value) {
    _members.push_back({std::move(key), std::move(value), {}, false});
    return *this;
}

ResultRecord& ResultRecord::add(std::string key, ResultRecord record) {
    // A nested record is kept twice: as a dictionary value, for value(), and as its ordered
    // members, which jsonLine() spreads.
    _members.push_back({std::move(key), record.value(), std::move(record._members), true});
    return *this;
}

PropertyValue ResultRecord::value() const {
    std::vector<std::string> keys;
    std::vector<PropertyValue> values;
    for (const Member& member : _members) keys.push_back(member.key), values.push_back(member.value);
    return PropertyValue::dictionary(keys, values);
}

std::string ResultRecord::jsonLine() const {
    JSONLine line;
    // A lambda cannot name itself, so it receives itself as `self` to recurse into records nested
    // at any depth.
    const auto addMembers = [&line](const std::vector<Member>& members, const auto& self) -> void {
        for (const Member& member : members) {
            if (!member.isRecord) {
                line.add(member.key, member.value);
                continue;
            }
            line.open(member.key);
            self(member.spread, self);
            line.close();
        }
    };
    addMembers(_members, addMembers);
    return line.text();
}

std::string jsonDocumentText(const PropertyValue& document) {
    std::string text;
    // The throw leaves the caller no partial document.
    if (!document.toJSON(text)) throw std::runtime_error("the results cannot be written as JSON");
    return text + "\n";
}

std::string jsonDocumentText(const std::function<void(rapidjson::Writer<rapidjson::StringBuffer>&)>& write) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    write(writer);
    buffer.Put('\n');
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string csvField(std::string_view text) {
    // A field without a comma, quote, CR or LF is written unchanged. Otherwise it is quoted, with
    // each quote doubled: a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvRow(std::span<const std::string> fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : ",") + csvField(fields[i]);
    return text + "\n";
}

}  // namespace ZeltoTouch::Tools
