/*
 * Names the output formats and checks a --format value against the formats one command offers,
 * producing the choice list that its errors and help show.
 */
#include "Tools/Formats/OutputFormat.h"

#include <algorithm>
#include <stdexcept>

namespace ZeltoTouch::Tools {

std::string_view outputFormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::Text: return "text";
        case OutputFormat::JSONL: return "jsonl";
        case OutputFormat::JSON: return "json";
        case OutputFormat::CSV: return "csv";
    }
    // Reached only for a value outside the enumerators.
    return "text";
}

OutputFormat OutputFormats::parse(std::string_view name) const {
    // When accepted, "table" is checked before the offered list and means Text.
    if (_acceptsTable && name == "table") return OutputFormat::Text;
    const auto named = std::find_if(_offered.begin(), _offered.end(),
                                    [name](OutputFormat format) { return outputFormatName(format) == name; });
    if (named == _offered.end()) {
        throw std::invalid_argument("\"" + std::string(name) + "\" is not a format here; choose " + choicesText());
    }
    return *named;
}

std::vector<std::string> OutputFormats::acceptedNames() const {
    std::vector<std::string> names;
    for (const OutputFormat format : _offered) {
        names.emplace_back(outputFormatName(format));
        if (_acceptsTable && format == OutputFormat::Text) names.emplace_back("table");
    }
    return names;
}

std::string OutputFormats::choicesText() const {
    std::string text;
    for (size_t i = 0; i < _offered.size(); ++i) {
        // Separators give "a, b or c": with Text, CSV and JSONL offered and table accepted, the
        // text is "text (or table), csv or jsonl"; a single format gets no separator.
        if (i > 0) text += i + 1 == _offered.size() ? " or " : ", ";
        text += outputFormatName(_offered[i]);
        if (_acceptsTable && _offered[i] == OutputFormat::Text) text += " (or table)";
    }
    return text;
}

}  // namespace ZeltoTouch::Tools
