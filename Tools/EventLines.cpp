/*
 * Names HID events by kind and formats each as one line, either a JSON object or fixed-width text.
 * eventKind finds digitizer kinds in a first-match table of phase and optional event mask, singles
 * out the Zelto firmware-reset vendor event, and otherwise falls back to generic names. Both
 * formatters print that kind plus fields chosen by the event's type.
 */
#include "Tools/EventLines.h"

#include <array>
#include <cstdio>
#include <optional>

#include "Tools/RegionNames.h"

namespace ZeltoTouch::Tools {
namespace {


// Digitizer events by phase and, where it matters, event mask; the first match decides.
struct DigitizerKind {
    std::string_view kind;
    uint32_t phase;
    std::optional<uint32_t> eventMask;
};
// An entry without a mask matches any mask, so a cancelled event with the hold mask is still
// "cancel"; a digitizer event matching no entry is named "digitizer".
constexpr std::array<DigitizerKind, 6> kDigitizerKinds = {{
    {"may-begin", kHIDEventPhaseMayBegin, std::nullopt},
    {"hold-start", kHIDEventPhaseBegan, kHIDDigitizerEventMaskHold},
    {"hold-change", kHIDEventPhaseChanged, kHIDDigitizerEventMaskHold},
    {"hold-end", kHIDEventPhaseEnded, kHIDDigitizerEventMaskHold},
    {"tap", kHIDEventPhaseUndefined, kHIDDigitizerEventMaskTap},
    {"cancel", kHIDEventPhaseCancelled, std::nullopt},
}};

bool isDigitizer(const HIDEvent& event) { return event.type() == kHIDEventTypeDigitizer; }
bool isVendorDefined(const HIDEvent& event) { return event.type() == kHIDEventTypeVendorDefined; }

// The region is carried in the event's y value, converted to an integer.
int64_t regionOf(const HIDEvent& event) { return static_cast<int64_t>(event.y()); }
int64_t frameNumberOf(const HIDEvent& event) {
    return event.integerValue(kHIDEventFieldDigitizerFrameNumber);
}

}  // namespace

std::string_view eventKind(const HIDEvent& event) {
    if (isDigitizer(event)) {
        for (const DigitizerKind& entry : kDigitizerKinds) {
            // Example: phase Began with the tap mask matches no entry, since hold-start needs the
            // hold mask, and falls through to "digitizer".
            if (event.phase() == entry.phase && (!entry.eventMask || event.eventMask() == *entry.eventMask)) {
                return entry.kind;
            }
        }
        return "digitizer";
    }
    if (isVendorDefined(event)) {
        // Any other usage, or the reset usage on another page, stays "vendor-defined".
        const bool reset = event.usagePage() == kHIDUsagePageZeltoVendor && event.usage() == kHIDUsageZeltoFirmwareReset;
        return reset ? "firmware-reset" : "vendor-defined";
    }
    return "other";
}

std::string eventJSONLine(const HIDEvent& event, uint64_t timestampNs) {
    const std::string_view kind = eventKind(event);
    char line[256];
    if (isDigitizer(event)) {
        std::snprintf(line, sizeof line,
                      "{\"event\": \"%.*s\", \"region\": %lld, \"phase\": %u, \"eventMask\": %u, "
                      "\"frameNumber\": %lld, \"t\": %llu}",
                      static_cast<int>(kind.size()), kind.data(), static_cast<long long>(regionOf(event)),
                      event.phase(), event.eventMask(), static_cast<long long>(frameNumberOf(event)),
                      static_cast<unsigned long long>(timestampNs));
    } else if (isVendorDefined(event)) {
        std::snprintf(line, sizeof line, "{\"event\": \"%.*s\", \"usagePage\": %u, \"usage\": %u, \"t\": %llu}",
                      static_cast<int>(kind.size()), kind.data(), static_cast<unsigned>(event.usagePage()),
                      static_cast<unsigned>(event.usage()), static_cast<unsigned long long>(timestampNs));
    } else {
        std::snprintf(line, sizeof line, "{\"event\": \"%.*s\", \"type\": %u, \"t\": %llu}",
                      static_cast<int>(kind.size()), kind.data(), event.type(),
                      static_cast<unsigned long long>(timestampNs));
    }
    // snprintf terminates within the 256-byte buffer, so a longer line is cut to 255 characters.
    return line;
}

std::string eventTextLine(const HIDEvent& event, uint64_t timeNs) {
    const std::string_view kind = eventKind(event);
    char line[256];
    // Nanoseconds to seconds for display: 1234567890 ns prints as "     1.235 s".
    const double seconds = static_cast<double>(timeNs) / 1e9;
    if (isDigitizer(event)) {
        // Kind and region are left-justified in 12-column fields so lines align; longer values
        // push the rest right.
        std::snprintf(line, sizeof line, "%10.3f s  %-12.*s %-12s  frame %lld", seconds,
                      static_cast<int>(kind.size()), kind.data(), regionName(regionOf(event)).c_str(),
                      static_cast<long long>(frameNumberOf(event)));
    } else {
        std::snprintf(line, sizeof line, "%10.3f s  %.*s", seconds, static_cast<int>(kind.size()), kind.data());
    }
    return line;
}

}  // namespace ZeltoTouch::Tools
