#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// The lines the commands print per event, all naming events and regions as Tools/Formats/EventNames.h
// does. None ends in a newline.

// The contract for scripts:
//   {"event": E, "region": R, "phase": P, "eventMask": M, "frameNumber": F, "t": T}  (digitizer)
//   {"event": E, "usagePage": U, "usage": V, "t": T}                                 (vendor-defined)
//   {"event": E, "type": Y, "t": T}                                                  (any other)
// T is timestampNs: the recorded time of the frame that produced the event.
std::string eventJSONLine(const HIDEvent& event, uint64_t timestampNs);

// The members of that line, in order: what the Python module's event records hold, so that they
// cannot drift apart from the line.
using EventFields = std::vector<std::pair<std::string_view, PropertyValue>>;
EventFields eventJSONFields(const HIDEvent& event, uint64_t timestampNs);

// For a person: seconds with millisecond precision, the kind, the region's name and the frame
// number, e.g. "    12.345 s  tap          volume up     frame 1234".
std::string eventTextLine(const HIDEvent& event, uint64_t timeNs);

// For a person watching a live session: seconds since it began, the kind and the region's name
// (none for an event without a region), e.g. "   2.345 s  tap            volume up", in columns
// under eventSessionHeader().
std::string eventSessionLine(const HIDEvent& event, uint64_t sinceStartNs);
std::string eventSessionHeader();

}  // namespace ZeltoTouch::Tools
