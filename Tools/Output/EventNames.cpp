/*
 * Names HID events and regions for the tools' output. A digitizer event is named from an ordered
 * table of phase and optional mask. A vendor-defined event is named from its usage page and usage,
 * and every other event is "other".
 */
#include "Tools/Output/EventNames.h"

#include <array>
#include <optional>

#include "Shared/Algs/Pixel.h"

namespace ZeltoTouch::Tools {
namespace {

// Digitizer events by phase and, where it matters, event mask; the first match decides.
struct DigitizerKind {
    std::string_view kind;
    uint32_t phase;
    std::optional<uint32_t> eventMask;
};
// Order matters because the first match wins. may-begin and cancel match on phase alone, whatever
// the mask.
constexpr std::array<DigitizerKind, 6> kDigitizerKinds = {{
    {"may-begin", kHIDEventPhaseMayBegin, std::nullopt},
    {"hold-start", kHIDEventPhaseBegan, kHIDDigitizerEventMaskHold},
    {"hold-change", kHIDEventPhaseChanged, kHIDDigitizerEventMaskHold},
    {"hold-end", kHIDEventPhaseEnded, kHIDDigitizerEventMaskHold},
    {"tap", kHIDEventPhaseUndefined, kHIDDigitizerEventMaskTap},
    {"cancel", kHIDEventPhaseCancelled, std::nullopt},
}};

}  // namespace

std::string_view eventKind(const HIDEvent& event) {
    if (event.type() == kHIDEventTypeDigitizer) {
        for (const DigitizerKind& entry : kDigitizerKinds) {
            // An entry without a mask accepts any mask, while an entry with one needs the exact
            // mask value, not just that bit.
            if (event.phase() == entry.phase && (!entry.eventMask || event.eventMask() == *entry.eventMask)) {
                return entry.kind;
            }
        }
        // A digitizer event that matches no entry, such as a began phase with a tap mask, is
        // "digitizer".
        return "digitizer";
    }
    if (event.type() == kHIDEventTypeVendorDefined) {
        const bool reset = event.usagePage() == kHIDUsagePageZeltoVendor && event.usage() == kHIDUsageZeltoFirmwareReset;
        return reset ? "firmware-reset" : "vendor-defined";
    }
    return "other";
}

std::string regionName(int64_t region) {
    switch (region) {
        case static_cast<int64_t>(PixelRegion::None): return "no region";
        case static_cast<int64_t>(PixelRegion::PlayPause): return "play/pause";
        case static_cast<int64_t>(PixelRegion::VolumeDown): return "volume down";
        case static_cast<int64_t>(PixelRegion::VolumeUp): return "volume up";
        // A value outside the known regions, such as 7, is shown as "region 7".
        default: return "region " + std::to_string(region);
    }
}

bool hasRegion(const HIDEvent& event) { return event.type() == kHIDEventTypeDigitizer; }

// The region is read from the event's y value and truncated to an integer.
int64_t regionOf(const HIDEvent& event) { return static_cast<int64_t>(event.y()); }

}  // namespace ZeltoTouch::Tools
