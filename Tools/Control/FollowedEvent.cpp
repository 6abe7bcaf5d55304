/*
 * Rebuilds a host event from the named fields of an event line. When region, phase, event mask and
 * frame number are all numbers, it builds a digitizer event. Otherwise, when usage page and usage
 * are numbers, it builds a vendor-defined event. Anything else gives none. The time comes from the
 * line's "t" in nanoseconds, converted to the host's mach time.
 */
#include "Tools/Control/FollowedEvent.h"

#include <optional>
#include <string_view>

#include "Shared/Util/MachTime.h"

namespace ZeltoTouch::Tools {
namespace {

// A number of the line; region and frame number may be negative, and every field fits a double exactly.
std::optional<double> field(const EventFields& fields, std::string_view name) {
    // The first numeric entry with this name wins; an entry of that name that is not a number is
    // passed over.
    for (const auto& [key, value] : fields) {
        if (key == name && value.isNumber()) return value.toDouble();
    }
    return std::nullopt;
}

}  // namespace

HIDEventRef eventFromFields(const EventFields& fields) {
    std::optional<uint64_t> t;
    for (const auto& [key, value] : fields) {
        // The loop does not stop at a match, so the last numeric "t" wins.
        if (key == "t" && value.isNumber()) t = value.toUInt64();  // nanoseconds need all 64 bits
    }
    // Without a numeric "t" there is no time, so no event of either kind is built.
    if (!t) return nullptr;
    const uint64_t timestamp = Util::machTimeFromNanoseconds(*t);
    const auto region = field(fields, "region"), phase = field(fields, "phase"), mask = field(fields, "eventMask"),
               frame = field(fields, "frameNumber");
    // All four digitizer fields must be present; with any one missing, the fields are tried as a
    // vendor event instead.
    if (region && phase && mask && frame) {
        HIDEventRef event =
            HIDEvent::createDigitizerEvent(timestamp, 0, 0, 0, static_cast<uint32_t>(*mask), 0, 0, *region, 0,
                                           0, 0, false, false, 0);
        if (!event) return nullptr;
        event->setPhase(static_cast<uint32_t>(*phase));
        event->setIntegerValue(kHIDEventFieldDigitizerFrameNumber, static_cast<int64_t>(*frame));
        return event;
    }
    const auto usagePage = field(fields, "usagePage"), usage = field(fields, "usage");
    if (usagePage && usage) {
        return HIDEvent::createVendorDefinedEvent(timestamp, static_cast<uint16_t>(*usagePage),
                                                  static_cast<uint16_t>(*usage), 0, nullptr, 0, 0);
    }
    return nullptr;
}

}  // namespace ZeltoTouch::Tools
