/*
 * Builds the per-event output lines: the JSON line from an ordered field list, and two
 * person-readable text layouts, all sharing eventKind and regionName.
 */
#include "Tools/Formats/EventLines.h"

#include "Host/Format.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/JSONLine.h"

namespace ZeltoTouch::Tools {
namespace {

int64_t frameNumberOf(const HIDEvent& event) { return event.integerValue(kHIDEventFieldDigitizerFrameNumber); }

// For example, 12345000000 ns is 12.345 s.
double seconds(uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

}  // namespace

// Every branch puts "event" first and "t" last, as the script contract lists them; only digitizer
// events get the region and frame fields.
EventFields eventJSONFields(const HIDEvent& event, uint64_t timestampNs) {
    EventFields fields{{"event", PropertyValue::string(eventKind(event))}};
    if (event.type() == kHIDEventTypeDigitizer) {
        fields.emplace_back("region", PropertyValue::fromInt64(regionOf(event)));
        fields.emplace_back("phase", PropertyValue::fromUInt64(event.phase()));
        fields.emplace_back("eventMask", PropertyValue::fromUInt64(event.eventMask()));
        fields.emplace_back("frameNumber", PropertyValue::fromInt64(frameNumberOf(event)));
    } else if (event.type() == kHIDEventTypeVendorDefined) {
        fields.emplace_back("usagePage", PropertyValue::fromUInt64(event.usagePage()));
        fields.emplace_back("usage", PropertyValue::fromUInt64(event.usage()));
    } else {
        fields.emplace_back("type", PropertyValue::fromUInt64(event.type()));
    }
    fields.emplace_back("t", PropertyValue::fromUInt64(timestampNs));
    return fields;
}

std::string eventJSONLine(const HIDEvent& event, uint64_t timestampNs) {
    JSONLine line;
    // Built from eventJSONFields, so the line and the field list cannot differ.
    for (const auto& [key, value] : eventJSONFields(event, timestampNs)) line.add(key, value);
    return line.text();
}

std::string eventTextLine(const HIDEvent& event, uint64_t timeNs) {
    // An event without a region gets only the time and the kind, with no padding after the kind.
    if (!hasRegion(event)) return format("%10.3f s  %s", seconds(timeNs), eventKind(event));
    return format("%10.3f s  %-12s %-12s  frame %lld", seconds(timeNs), eventKind(event), regionName(regionOf(event)),
                  frameNumberOf(event));
}

// The kind column is as wide as the widest kind ("firmware-reset", "vendor-defined"), so that no
// line shifts the region column.
std::string eventSessionHeader() { return format("  %8s  %-14s %s", "time", "event", "region"); }

std::string eventSessionLine(const HIDEvent& event, uint64_t sinceStartNs) {
    // The time field is at least 8 characters ("%6.3f" plus " s"), which "%8s" in the header
    // matches for "time"; from 100 s on, the field widens.
    if (!hasRegion(event)) return format("  %6.3f s  %s", seconds(sinceStartNs), eventKind(event));
    return format("  %6.3f s  %-14s %s", seconds(sinceStartNs), eventKind(event), regionName(regionOf(event)));
}

}  // namespace ZeltoTouch::Tools
