#include "Tools/Engine/LiveEventPrinter.h"

#include <algorithm>

#include "Shared/Util/MachTime.h"
#include "Tools/Output/EventLines.h"
#include "Tools/Support/CommandSupport.h"

namespace ZeltoTouch::Tools {

void LiveEventPrinter::event(const HIDEvent& event) {
    const uint64_t timeNs = Util::nanosecondsFromMachTime(event.timestamp());
    const uint64_t sinceStartNs = timeNs - std::min(timeNs, Util::nanosecondsFromMachTime(_originMach));
    switch (_style) {
        case Style::Text: printText(stdout, "%s\n", eventTextLine(event, sinceStartNs)); break;
        case Style::JSONL: printText(stdout, "%s\n", eventJSONLine(event, timeNs)); break;
        case Style::Session: printText(stdout, "%s\n", eventSessionLine(event, sinceStartNs)); break;
    }
    std::fflush(stdout);
    ++_count;
}

}  // namespace ZeltoTouch::Tools
