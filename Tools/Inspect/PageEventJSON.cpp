/*
 * Writes times and events for the page in the form replay's jsonl lines use, with times as
 * milliseconds from an origin.
 */
#include "Tools/Inspect/PageEventJSON.h"

#include "Host/Format.h"
#include "Host/JSONWriter.h"

namespace ZeltoTouch::Tools {

void writeMilliseconds(PageWriter& writer, int64_t nanoseconds) {
    // Through the magnitude: a live event may come a moment before the session's origin.
    const uint64_t magnitude =
        nanoseconds < 0 ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);
    // The sign is written only from -1 µs down, so -500 ns prints as 0 rather than -0. For
    // -1'500'000 ns the text is "1.500", which becomes -1.5.
    std::string text = format("%s%llu.%03llu", nanoseconds <= -1'000 ? "-" : "",
                              static_cast<unsigned long long>(magnitude / 1'000'000),
                              static_cast<unsigned long long>(magnitude / 1'000 % 1'000));
    // "1234.500" becomes "1234.5". "5.000" becomes "5.", and the next line turns it into "5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

void startEventObject(PageWriter& writer, const EventFields& fields, uint64_t originNs) {
    writer.StartObject();
    uint64_t timestampNs = 0;
    for (const auto& [key, value] : fields) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        static_cast<void>(writeJSON(writer, value, 1));  // a kind's name or an integer: never refused
        // The "t" field supplies the event's time in ns; without one, the time counts as 0.
        if (key == "t") timestampNs = value.toUInt64();
    }
    writer.Key("ms");
    // The unsigned difference is cast back to signed, so an event before the origin gets a
    // negative "ms".
    writeMilliseconds(writer, static_cast<int64_t>(timestampNs - originNs));
}

}  // namespace ZeltoTouch::Tools
