#pragma once

#include "Host/HIDEvent.h"
#include "Tools/Formats/EventLines.h"

namespace ZeltoTouch::Tools {

// The event an Event signal stands for: its fields are the members of the event's
// `replay --format jsonl` line (eventJSONFields), from which every member of that line is rebuilt,
// so a follower prints and shows the event exactly as the service's own tools would. Its time is
// the line's "t" on the host's clock. None for an event of another type, or fields that are not
// such a line.
HIDEventRef eventFromFields(const EventFields& fields);

}  // namespace ZeltoTouch::Tools
