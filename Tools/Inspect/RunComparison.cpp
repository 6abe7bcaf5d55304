#include "Tools/Inspect/RunComparison.h"

#include <cmath>
#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/Format.h"
#include "Tools/Output/EventNames.h"

namespace ZeltoTouch::Tools {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Frame = InspectTrace::ImageFrame;

void writeString(Writer& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

double milliseconds(uint64_t ns, uint64_t originNs) {
    return (static_cast<double>(ns) - static_cast<double>(originNs)) / 1e6;
}

// As diff prints a time: seconds from the first run's first frame.
std::string secondsText(uint64_t ns, uint64_t originNs) {
    return format("%.3f s", (static_cast<double>(ns) - static_cast<double>(originNs)) / 1e9);
}

// The trace columns the page can overlay, with how to read each from a frame.
struct TraceColumn {
    const char* name;
    float (*value)(const Frame&);
};
constexpr TraceColumn kTraceColumns[] = {
    {"touchScore", [](const Frame& f) { return f.touchScore; }},
    {"frameScore", [](const Frame& f) { return f.frameScore; }},
    {"tapScore", [](const Frame& f) { return f.tapScore; }},
    {"sd", [](const Frame& f) { return f.sd; }},
    {"tsd", [](const Frame& f) { return f.tsd; }},
    {"timeDurationRatio", [](const Frame& f) { return f.timeDurationRatio; }},
    {"nonActivePixels", [](const Frame& f) { return static_cast<float>(f.nonActivePixels); }},
};

// Bit for bit, frame by frame: runs of different lengths differ.
bool columnDiffers(const TraceColumn& column, const std::vector<Frame>& first, const std::vector<Frame>& second) {
    if (first.size() != second.size()) return true;
    for (size_t i = 0; i < first.size(); ++i) {
        const float a = column.value(first[i]), b = column.value(second[i]);
        if (std::memcmp(&a, &b, sizeof a) != 0) return true;
    }
    return false;
}

void writeNumber(Writer& writer, float value) {
    if (std::isfinite(value)) {
        writer.Double(static_cast<double>(value));
    } else {
        writer.Null();
    }
}

void writeChange(Writer& writer, const EventChange& change, uint64_t originNs) {
    static constexpr const char* kChangeNames[] = {"appeared", "disappeared", "moved"};
    const uint64_t at = change.beforeNs ? *change.beforeNs : *change.afterNs;
    writer.StartObject();
    writer.Key("change");
    writer.String(kChangeNames[static_cast<int>(change.change)]);
    writer.Key("kind");
    writeString(writer, change.kind);
    writer.Key("regionName");
    writeString(writer, regionName(change.region));
    writer.Key("t");
    writer.Double(milliseconds(at, originNs));
    writer.Key("at");
    writeString(writer, secondsText(at, originNs));
    writer.Key("before");
    if (change.beforeNs) writer.Double(milliseconds(*change.beforeNs, originNs)); else writer.Null();
    writer.Key("after");
    if (change.afterNs) writer.Double(milliseconds(*change.afterNs, originNs)); else writer.Null();
    if (change.change == EventChange::Kind::Moved) {
        writer.Key("to");
        writeString(writer, secondsText(*change.afterNs, originNs));
        writer.Key("shift");
        const double shiftMs = (static_cast<double>(*change.afterNs) - static_cast<double>(*change.beforeNs)) / 1e6;
        writeString(writer, format("%+.0f ms", shiftMs));
    }
    writer.EndObject();
}

}  // namespace

std::string comparisonJSON(std::string_view title, const InspectTrace& first, const InspectTrace& second,
                           const RunDifference& difference, uint64_t originNs) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("title");
    writeString(writer, title);

    writer.Key("events");
    writer.StartArray();
    for (const InspectTrace::Event& event : second.events()) {
        writer.StartObject();
        writer.Key("t");
        writer.Double(milliseconds(event.timestampNs, originNs));
        writer.Key("kind");
        writeString(writer, event.kind);
        if (event.digitizer) {
            writer.Key("regionName");
            writeString(writer, regionName(event.region));
        }
        writer.Key("why");
        writeString(writer, event.why);
        writer.EndObject();
    }
    writer.EndArray();

    writer.Key("traces");  // the second run's frame times and its columns that differ
    writer.StartObject();
    writer.Key("t");
    writer.StartArray();
    for (const Frame& frame : second.images()) writer.Double(milliseconds(frame.timestampNs, originNs));
    writer.EndArray();
    for (const TraceColumn& column : kTraceColumns) {
        if (!columnDiffers(column, first.images(), second.images())) continue;
        writer.Key(column.name);
        writer.StartArray();
        for (const Frame& frame : second.images()) writeNumber(writer, column.value(frame));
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
        writer.Double(milliseconds(divergence->timestampNs, originNs));
        writer.Key("at");
        writeString(writer, secondsText(divergence->timestampNs, originNs));
        writer.EndObject();
    } else {
        writer.Null();
    }
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace ZeltoTouch::Tools
