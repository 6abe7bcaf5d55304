/*
 * Builds what `replay` prints besides its events: FrameDescription pairs an image's frame number
 * and device time with the algorithm's two state descriptions, and FinalStats copies two state
 * values out of the pipeline. Each renders as one jsonl line through JSONLine or as readable text.
 */
#include "Tools/Formats/ReplayDetails.h"

#include "Host/Format.h"
#include "Tools/Formats/JSONLine.h"

namespace ZeltoTouch::Tools {
namespace {

// A counter's value; a number JSON cannot hold (NaN, infinity) reads null.
std::string jsonText(const PropertyValue& value) {
    std::string json;
    // toJSON reports whether the value could be written, and on failure the partial text is
    // dropped in favour of "null".
    return value.toJSON(json) ? json : "null";
}

// "key value, key value" for a dictionary of numbers; nested dictionaries as "key: {...}".
std::string readableCounters(const PropertyValue& dictionary) {
    std::string text;
    for (const std::string& key : dictionary.keys()) {
        const PropertyValue value = dictionary.get(key);
        if (!text.empty()) text += ", ";
        // Recursion handles nested dictionaries at any depth: {"a": 1, "b": {"c": 2}} reads "a 1,
        // b: {c 2}", with keys in the order keys() returns.
        text += key + (value.isDictionary() ? ": {" + readableCounters(value) + "}" : " " + jsonText(value));
    }
    return text;
}

}  // namespace

FrameDescription FrameDescription::of(const Algs& algs, const InputReport::Image& image) {
    return {image.frameNumber, image.timestampMs, algs.touchStateDescription(image.signedPixels, image.timestampMs),
            algs.virtualStateDescription(image.signedPixels, image.timestampMs)};
}

std::string FrameDescription::jsonLine() const {
    return JSONLine()
        .open("describe")
        .add("frame", frameNumber)
        .add("timeMs", timeMs)
        .add("touch", touch)
        .add("virtual", virtualState)
        .text();
}

std::string FrameDescription::text() const {
    return format("frame %u @%ums touch:   %s\nframe %u @%ums virtual: %s\n", frameNumber, timeMs, touch, frameNumber,
                  timeMs, virtualState);
}

FinalStats FinalStats::of(Pipeline& pipeline) {
    // Both values are read by name from the pipeline's state as it stands at the call.
    return {pipeline.getState("Algs.EventStats"), pipeline.getState("DebugInfo")};
}

std::string FinalStats::jsonLine() const {
    return JSONLine().open("stats").add("EventStats", eventStats).add("DebugInfo", debugInfo).text();
}

std::string FinalStats::text() const {
    return "Event statistics: " + readableCounters(eventStats) + "\nDebug info: " + readableCounters(debugInfo) + "\n";
}

}  // namespace ZeltoTouch::Tools
