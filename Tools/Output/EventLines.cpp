/*
 * Turns a HID event into three kinds of text: a JSON line, an aligned text line and a shorter
 * session line. Each uses eventKind for the name and, for digitizer events alone, the region taken
 * from the event.
 */
#include "Tools/Output/EventLines.h"

#include "Host/Format.h"
#include "Tools/Output/EventNames.h"
#include "Tools/Output/JSONLine.h"

namespace ZeltoTouch::Tools {
namespace {

int64_t frameNumberOf(const HIDEvent& event) { return event.integerValue(kHIDEventFieldDigitizerFrameNumber); }

double seconds(uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

}  // namespace

std::string eventJSONLine(const HIDEvent& event, uint64_t timestampNs) {
    JSONLine line;
    line.add("event", eventKind(event));
    // Digitizer events carry region, phase, mask and frame, and vendor-defined events carry usage
    // page and usage. Any other event gets only its numeric type.
    if (event.type() == kHIDEventTypeDigitizer) {
        line.add("region", regionOf(event))
            .add("phase", event.phase())
            .add("eventMask", event.eventMask())
            .add("frameNumber", frameNumberOf(event));
    } else if (event.type() == kHIDEventTypeVendorDefined) {
        line.add("usagePage", event.usagePage()).add("usage", event.usage());
    } else {
        line.add("type", event.type());
    }
    // "t" is always added last, after the kind-specific members.
    return line.add("t", timestampNs).text();
}

std::string eventTextLine(const HIDEvent& event, uint64_t timeNs) {
    // A time of 1'500'000'000 ns prints as "     1.500 s  " followed by the kind.
    if (!hasRegion(event)) return format("%10.3f s  %s", seconds(timeNs), eventKind(event));
    return format("%10.3f s  %-12s %-12s  frame %lld", seconds(timeNs), eventKind(event), regionName(regionOf(event)),
                  frameNumberOf(event));
}

std::string eventSessionLine(const HIDEvent& event, uint64_t sinceStartNs) {
    // An event without a region gets an empty region column.
    return format("  %6.3f s  %-12s %s", seconds(sinceStartNs), eventKind(event),
                  hasRegion(event) ? regionName(regionOf(event)) : std::string());
}

}  // namespace ZeltoTouch::Tools
