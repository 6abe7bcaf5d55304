/*
 * Builds the "compare" JSON object for the report by writing straight into a rapidjson buffer. It
 * writes the second run's events with their reasons and the second run's frame times. Then it adds
 * only those compared trace columns that differ bit for bit from the first run. The diff's changes
 * and divergence follow, each with a page time and diff's text time. Last come the second run's
 * overrides, its final statistics and any scoring. Every time goes through writeMilliseconds
 * relative to originNs, just as the other page times do.
 */
#include "Tools/Inspect/RunComparison.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/JSONWriter.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/Inspect/PageEventJSON.h"

namespace ZeltoTouch::Tools {
namespace {

using Writer = PageWriter;

void writeString(Writer& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// On the page's axis, as every other time the page is given.
void writeTime(Writer& writer, uint64_t ns, uint64_t originNs) {
    writeMilliseconds(writer, static_cast<int64_t>(ns - originNs));
}

// A compared column's value in a frame, as the page draws it (the compared columns are numbers).
float numberIn(const TraceFrame& frame, const TraceColumn& column) {
    return std::visit(
        [&frame](auto field) {
            // A field that is not arithmetic reads as 0, so it can never make a column differ.
            if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(frame.*field)>>) {
                return static_cast<float>(frame.*field);
            } else {
                return 0.0f;
            }
        },
        column.field);
}

// Bit for bit, frame by frame: runs of different lengths differ.
bool columnDiffers(const TraceColumn& column, const std::vector<TraceFrame>& first,
                   const std::vector<TraceFrame>& second) {
    if (first.size() != second.size()) return true;
    for (size_t i = 0; i < first.size(); ++i) {
        const float a = numberIn(first[i], column), b = numberIn(second[i], column);
        // Comparing bytes rather than values means that two NaNs with the same bits count as
        // equal, while 0.0 and -0.0 count as different.
        if (std::memcmp(&a, &b, sizeof a) != 0) return true;
    }
    return false;
}

void writeNumber(Writer& writer, float value) {
    // JSON has no NaN or infinity, so those values are written as null.
    if (std::isfinite(value)) {
        writer.Double(static_cast<double>(value));
    } else {
        writer.Null();
    }
}

void writeChange(Writer& writer, const EventChange& change, uint64_t originNs) {
    // A change is placed at its before time when it has one. Otherwise it is placed at its after
    // time, which must then be set.
    const uint64_t at = change.beforeNs ? *change.beforeNs : *change.afterNs;
    writer.StartObject();
    writer.Key("change");
    writeString(writer, changeName(change.change));
    writer.Key("kind");
    writeString(writer, change.kind);
    writer.Key("regionName");
    writeString(writer, regionName(change.region));
    writer.Key("t");
    writeTime(writer, at, originNs);
    writer.Key("at");
    writeString(writer, diffTimeText(at, originNs));
    writer.Key("before");
    if (change.beforeNs) writeTime(writer, *change.beforeNs, originNs); else writer.Null();
    writer.Key("after");
    if (change.afterNs) writeTime(writer, *change.afterNs, originNs); else writer.Null();
    // A moved change gets the text of its new time and its shift, and this reads afterNs.
    if (change.change == EventChange::Kind::Moved) {
        writer.Key("to");
        writeString(writer, diffTimeText(*change.afterNs, originNs));
        writer.Key("shift");
        writeString(writer, shiftText(change));
    }
    writer.EndObject();
}

}  // namespace

std::string comparisonJSON(std::string_view title, const InspectTrace& first, const InspectTrace& second,
                           const PropertyValue& secondFinalStats, const RunDifference& difference, uint64_t originNs) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("title");
    writeString(writer, title);

    writer.Key("events");
    writer.StartArray();
    // Only the second run's events are written; the first run's events are already on the page.
    for (const InspectTrace::Event& event : second.events()) {
        startEventObject(writer, event.fields, originNs);
        writer.Key("why");
        writeString(writer, event.why);
        writer.EndObject();
    }
    writer.EndArray();

    writer.Key("traces");  // the second run's frame times and its columns that differ
    writer.StartObject();
    writer.Key("t");
    writer.StartArray();
    // This array and every column array below have one entry per frame of the second run, in the
    // same order.
    for (const TraceFrame& frame : second.images()) writeTime(writer, frame.timestampNs, originNs);
    writer.EndArray();
    for (const TraceColumn& column : kTraceColumns) {
        // A column is written only when it is marked as compared and its values differ, so an
        // identical rerun yields "t" alone.
        if (!(column.uses & kTraceCompared) || !columnDiffers(column, first.images(), second.images())) continue;
        writer.Key(column.name.data(), static_cast<rapidjson::SizeType>(column.name.size()));
        writer.StartArray();
        for (const TraceFrame& frame : second.images()) writeNumber(writer, numberIn(frame, column));
        writer.EndArray();
    }
    writer.EndObject();

    writer.Key("differences");
    writer.StartArray();
    for (const EventChange& change : difference.changes) writeChange(writer, change, originNs);
    writer.EndArray();
    writer.Key("divergence");
    if (const auto& divergence = difference.divergence) {
        writer.StartObject();
        writer.Key("frame");
        writer.Uint64(divergence->frame);
        writer.Key("t");
        writeTime(writer, divergence->timestampNs, originNs);
        writer.Key("at");
        writeString(writer, diffTimeText(divergence->timestampNs, originNs));
        writer.EndObject();
    } else {
        writer.Null();
    }

    writer.Key("overrides");
    writer.StartArray();
    for (const StateWrite& write : second.overrides()) {
        writer.StartObject();
        writer.Key("key");
        writeString(writer, write.key);
        writer.Key("value");
        writeString(writer, valueText(write.value));
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("finalStats");
    // When writeJSON refuses the statistics, the key still gets a value: null.
    if (!writeJSON(writer, secondFinalStats, 1)) writer.Null();
    // An empty scoring string leaves out the key altogether. Otherwise the prebuilt object is
    // spliced in as raw JSON.
    if (const std::string scoring = second.scoringJSON(originNs); !scoring.empty()) {
        writer.Key("scoring");
        writer.RawValue(scoring.data(), scoring.size(), rapidjson::kObjectType);
    }
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace ZeltoTouch::Tools
