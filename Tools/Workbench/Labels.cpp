/*
 * Reads and writes labels files in JSON-lines form: a first line carrying labelsVersion, then one
 * gesture label per line with its kind, regions, and start and end in nanoseconds. Each line
 * passes a length check, a non-recursive nesting check and then a non-recursive parse before its
 * members are validated. Parse errors carry the line number as std::invalid_argument, and
 * readLabelsFile turns them into std::runtime_error prefixed with the path. The kExpectations
 * table supplies kind names both ways and acts as the fallback for lookups.
 */
#include "Tools/Workbench/Labels.h"

#include <array>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "Host/Format.h"
#include "Shared/Algs/RegionNames.h"
#include "Tools/Formats/JSONLine.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

// Taps and holds claim an event before a rejected gesture does, and a rejected gesture before
// plain idleness: a tap that lands just after its finger lifted falls in the idle that follows,
// and must still count for the tap.
constexpr std::array<GestureExpectation, 6> kExpectations = {{
    {GestureKind::Tap, "tap", "tap", false, 2},
    {GestureKind::Hold, "hold", "hold-start", false, 2},
    {GestureKind::Slide, "slide", "hold-start", true, 2},
    {GestureKind::Brush, "brush", "", false, 1},
    {GestureKind::Palm, "palm", "", false, 1},
    {GestureKind::Idle, "idle", "", false, 0},
}};

// The message reads "line N: ..."; readLabelsFile then prefixes the path to it.
[[noreturn]] void fail(size_t line, const std::string& message) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + message);
}

// Follows how deep a line's objects and lists nest while the reader goes through it, and stops
// the reader past the limit.
class NestingCheck : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NestingCheck> {
public:
    // Objects and arrays count alike toward the depth.
    bool StartObject() { return open(); }
    bool StartArray() { return open(); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool tooDeep() const noexcept { return _tooDeep; }

private:
    // Returning false makes the reader stop at once, so the first open past kMaxLabelsNesting both
    // sets the flag and halts the parse.
    bool open() {
        _tooDeep = ++_depth > kMaxLabelsNesting;
        return !_tooDeep;
    }
    // Closing always lets the reader go on; only depth matters here.
    bool close() {
        --_depth;
        return true;
    }

    size_t _depth = 0;
    bool _tooDeep = false;
};

// The line as a JSON object. The reader goes through it without recursion, first to check its
// nesting and then to build it, so that neither a hostile line nor its document can exhaust the
// stack.
rapidjson::Document parseLine(std::string_view line, size_t lineNumber) {
    // The length is checked before any parsing, so an oversized line costs no reader work.
    if (line.size() > kMaxLabelsLineBytes) fail(lineNumber, format("longer than %zu bytes", kMaxLabelsLineBytes));
    rapidjson::MemoryStream stream(line.data(), line.size());
    NestingCheck nesting;
    // The result of this first pass is ignored apart from the depth. Syntax errors surface in the
    // second parse as "not a JSON object".
    rapidjson::Reader().Parse<rapidjson::kParseIterativeFlag>(stream, nesting);
    if (nesting.tooDeep()) fail(lineNumber, format("nested deeper than %zu levels", kMaxLabelsNesting));
    rapidjson::Document object;
    object.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
    // Valid JSON that is not an object, such as an array or a number, is refused the same way as
    // broken text.
    if (object.HasParseError() || !object.IsObject()) fail(lineNumber, "not a JSON object");
    return object;
}

uint64_t timeMember(const rapidjson::Value& object, const char* name, size_t line) {
    const auto member = object.FindMember(name);
    // IsUint64 rejects negative, fractional and quoted numbers as well as a missing member.
    if (member == object.MemberEnd() || !member->value.IsUint64()) {
        fail(line, std::string("\"") + name + "\" must be a whole number of nanoseconds");
    }
    return member->value.GetUint64();
}

std::vector<int64_t> regionsMember(const rapidjson::Value& object, size_t line) {
    const auto member = object.FindMember("regions");
    if (member == object.MemberEnd() || !member->value.IsArray()) fail(line, "\"regions\" must be a list of region names");
    std::vector<int64_t> regions;
    for (const rapidjson::Value& name : member->value.GetArray()) {
        // A non-string entry and an unknown word fail alike.
        const auto region = name.IsString() ? labelRegionNamed({name.GetString(), name.GetStringLength()}) : std::nullopt;
        if (!region) fail(line, "unknown region (expected play-pause, volume-up or volume-down)");
        regions.push_back(*region);
    }
    return regions;
}

// The checks run in order: kind, regions, start, end, their order, and then the region count. For
// example, a tap with three regions passes the needs-a-region check and fails "at most two
// regions", while a slide with one region fails the slide check first. Palm and idle may have up
// to two regions but need none.
GestureLabel parseLabel(const rapidjson::Value& object, size_t line) {
    GestureLabel label;
    const auto kind = object.FindMember("kind");
    const auto known = kind != object.MemberEnd() && kind->value.IsString()
                           ? gestureKindNamed({kind->value.GetString(), kind->value.GetStringLength()})
                           : std::nullopt;
    if (!known) fail(line, "\"kind\" must be one of tap, hold, slide, brush, palm, idle");
    label.kind = *known;
    label.regions = regionsMember(object, line);
    label.startNs = timeMember(object, "start", line);
    label.endNs = timeMember(object, "end", line);
    if (label.endNs < label.startNs) fail(line, "\"end\" is before \"start\"");
    const bool regionless = label.kind == GestureKind::Palm || label.kind == GestureKind::Idle;
    if (!regionless && label.regions.empty()) fail(line, "a " + std::string(expectationOf(label.kind).name) + " needs a region");
    if (label.kind == GestureKind::Slide && label.regions.size() != 2) fail(line, "a slide needs two regions: from, to");
    if (label.regions.size() > 2) fail(line, "at most two regions");
    return label;
}

}  // namespace

// A kind missing from the table falls back to the last entry, idle.
const GestureExpectation& expectationOf(GestureKind kind) noexcept {
    for (const GestureExpectation& expectation : kExpectations) {
        if (expectation.kind == kind) return expectation;
    }
    return kExpectations.back();
}

// Names are matched exactly, case included, against the table's names.
std::optional<GestureKind> gestureKindNamed(std::string_view name) noexcept {
    for (const GestureExpectation& expectation : kExpectations) {
        if (expectation.name == name) return expectation.kind;
    }
    return std::nullopt;
}

// A number with no region names, or whose names map to None, is written as "region-N".
std::string labelRegionName(int64_t region) {
    const std::optional<RegionNames> names = regionNamesOf(region);
    if (names && names->region != PixelRegion::None) return std::string(names->word);
    return "region-" + std::to_string(region);
}

std::optional<int64_t> labelRegionNamed(std::string_view name) noexcept {
    const std::optional<PixelRegion> region = sensorRegionOfWord(name);
    return region ? std::optional(static_cast<int64_t>(*region)) : std::nullopt;
}

std::vector<GestureLabel> parseLabels(std::string_view text) {
    std::vector<GestureLabel> labels;
    bool versionSeen = false;
    size_t lineNumber = 0;
    // The last line may lack a newline: npos consumes the rest of the text.
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank lines are skipped but still counted, so reported line numbers match the file.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        const rapidjson::Document object = parseLine(line, lineNumber);
        // The first non-blank line is taken only for its labelsVersion; any other members on it
        // are ignored.
        if (!versionSeen) {
            const auto version = object.FindMember("labelsVersion");
            if (version == object.MemberEnd()) fail(lineNumber, "the first line must be {\"labelsVersion\": 1}");
            if (!version->value.IsUint64() || version->value.GetUint64() != kLabelsVersion) {
                fail(lineNumber, "labelsVersion " + std::to_string(kLabelsVersion) + " is the only one this tool reads");
            }
            versionSeen = true;
            continue;
        }
        labels.push_back(parseLabel(object, lineNumber));
    }
    if (!versionSeen) fail(1, "the first line must be {\"labelsVersion\": 1}");
    return labels;
}

std::string labelsText(std::span<const GestureLabel> labels) {
    // The version line comes first, in the form parseLabels expects.
    std::string text = JSONLine().add("labelsVersion", kLabelsVersion).text() + "\n";
    for (const GestureLabel& label : labels) {
        std::vector<PropertyValue> regions;
        for (const int64_t region : label.regions) regions.push_back(PropertyValue::string(labelRegionName(region)));
        text += JSONLine()
                    .add("kind", expectationOf(label.kind).name)
                    .add("regions", PropertyValue::array(std::move(regions)))
                    .add("start", label.startNs)
                    .add("end", label.endNs)
                    .text() +
                "\n";
    }
    return text;
}

std::string labelsPathFor(const std::string& recordingPath) {
    constexpr std::string_view kExtension = ".json";
    // For example, "a.json" gives "a.labels.jsonl" and "a.txt" gives "a.txt.labels.jsonl"; a bare
    // ".json" is not stripped and gives ".json.labels.jsonl".
    const bool hasExtension = recordingPath.size() > kExtension.size() && recordingPath.ends_with(kExtension);
    return (hasExtension ? recordingPath.substr(0, recordingPath.size() - kExtension.size()) : recordingPath) +
           ".labels.jsonl";
}

std::vector<GestureLabel> readLabelsFile(const std::string& path) {
    // Only parse errors are prefixed here; readFile's own error already names the path and passes
    // through unchanged.
    try {
        return parseLabels(readFile(path));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace ZeltoTouch::Tools
