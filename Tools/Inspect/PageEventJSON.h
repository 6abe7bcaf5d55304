#pragma once

#include <cstdint>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Tools/Formats/EventLines.h"

namespace ZeltoTouch::Tools {

// What the inspect page and the live stream write of times and events, so that both read as
// replay's jsonl lines do.
using PageWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Milliseconds with microsecond precision, without trailing zeros (toward zero): every time on the
// page's axis, e.g. 1234.5 for 1'234'500'999 ns.
void writeMilliseconds(PageWriter& writer, int64_t nanoseconds);

// An event's members as replay's jsonl line has them ("event", "region", ..., "t" in ns), then
// "ms": its time on the page's axis. The caller adds its own members and closes the object.
void startEventObject(PageWriter& writer, const EventFields& fields, uint64_t originNs);

}  // namespace ZeltoTouch::Tools
