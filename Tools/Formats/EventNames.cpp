/*
 * Maps HID events and region numbers to the names the tools print, and checks names read back
 * against the same tables, so printing and parsing share one vocabulary.
 */
#include "Tools/Formats/EventNames.h"

#include <algorithm>
#include <array>
#include <optional>

#include "Shared/Algs/RegionNames.h"

namespace ZeltoTouch::Tools {
namespace {

// Digitizer events by phase and, where it matters, event mask; the first match decides.
struct DigitizerKind {
    std::string_view kind;
    uint32_t phase;
    std::optional<uint32_t> eventMask;
};
// Order matters: the scan returns the first entry whose phase equals the event's phase and whose
// mask, when given, equals the event's mask exactly.
constexpr std::array<DigitizerKind, 6> kDigitizerKinds = {{
    {"may-begin", kHIDEventPhaseMayBegin, std::nullopt},
    {"hold-start", kHIDEventPhaseBegan, kHIDDigitizerEventMaskHold},
    {"hold-change", kHIDEventPhaseChanged, kHIDDigitizerEventMaskHold},
    {"hold-end", kHIDEventPhaseEnded, kHIDDigitizerEventMaskHold},
    {"tap", kHIDEventPhaseUndefined, kHIDDigitizerEventMaskTap},
    {"cancel", kHIDEventPhaseCancelled, std::nullopt},
}};

// The kinds of a digitizer event that matches no entry above and of the events that are not digitizer events.
constexpr std::string_view kOtherDigitizer = "digitizer", kFirmwareReset = "firmware-reset",
                           kVendorDefined = "vendor-defined", kOther = "other";
// Only isEventKindName reads this list; eventKind returns the constants directly.
constexpr std::array<std::string_view, 4> kOtherKinds = {kOtherDigitizer, kFirmwareReset, kVendorDefined, kOther};

}  // namespace

std::string_view eventKind(const HIDEvent& event) {
    if (event.type() == kHIDEventTypeDigitizer) {
        for (const DigitizerKind& entry : kDigitizerKinds) {
            // The mask is compared whole, not bit by bit: a Began event whose mask is Hold plus
            // any other bit matches no entry and is named "digitizer".
            if (event.phase() == entry.phase && (!entry.eventMask || event.eventMask() == *entry.eventMask)) {
                return entry.kind;
            }
        }
        return kOtherDigitizer;
    }
    if (event.type() == kHIDEventTypeVendorDefined) {
        // Only the vendor page together with the firmware-reset usage counts as a reset; any other
        // vendor-defined event keeps the generic name.
        const bool reset = event.usagePage() == kHIDUsagePageZeltoVendor && event.usage() == kHIDUsageZeltoFirmwareReset;
        return reset ? kFirmwareReset : kVendorDefined;
    }
    return kOther;
}

std::string regionName(int64_t region) {
    const std::optional<RegionNames> names = regionNamesOf(region);
    // A number with no entry, say 7, prints as "region 7"; isRegionName does not accept that form.
    return names ? std::string(names->name) : "region " + std::to_string(region);
}

bool isEventKindName(std::string_view name) noexcept {
    for (const DigitizerKind& entry : kDigitizerKinds) {
        if (entry.kind == name) return true;
    }
    return std::find(kOtherKinds.begin(), kOtherKinds.end(), name) != kOtherKinds.end();
}

bool isRegionName(std::string_view name) {
    return std::any_of(kRegionNames.begin(), kRegionNames.end(),
                       [name](const RegionNames& names) { return names.name == name; });
}

bool hasRegion(const HIDEvent& event) { return event.type() == kHIDEventTypeDigitizer; }

// The region travels in the event's y value.
int64_t regionOf(const HIDEvent& event) { return static_cast<int64_t>(event.y()); }

}  // namespace ZeltoTouch::Tools
