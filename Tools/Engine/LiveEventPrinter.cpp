/*
 * Prints live events with their times counted from the session's first report. report() stores the
 * first report's mach time once, using a compare-exchange from zero. event() formats each event in
 * the chosen style, writes it to stdout and flushes.
 */
#include "Tools/Engine/LiveEventPrinter.h"

#include <algorithm>

#include "Shared/Util/MachTime.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {

void LiveEventPrinter::report(const uint8_t*, uint64_t, uint64_t timestampMach) noexcept {
    uint64_t none = 0;
    // Only the first report's stamp is kept; later exchanges fail and change nothing.
    _firstReportMach.compare_exchange_strong(none, timestampMach);
}

void LiveEventPrinter::event(const HIDEvent& event) {
    const uint64_t timeNs = Util::nanosecondsFromMachTime(event.timestamp());
    // An event of the first report may land before the tap has seen that report: its time is the report's.
    uint64_t firstReportMach = 0;
    // When no report has been seen yet, this event's own time becomes the origin, so it prints as
    // 0. When the exchange fails, it loads the stored origin instead.
    if (_firstReportMach.compare_exchange_strong(firstReportMach, event.timestamp())) firstReportMach = event.timestamp();
    const uint64_t originNs = Util::nanosecondsFromMachTime(firstReportMach);
    // The min clamp prints an event stamped before the origin as 0 instead of a wrapped huge
    // value.
    const uint64_t sinceStartNs = timeNs - std::min(timeNs, originNs);
    switch (_style) {
        case Style::Text: printText(stdout, "%s\n", eventTextLine(event, sinceStartNs)); break;
        // JSONL prints the absolute time, which is why this style does not ask for reports.
        case Style::JSONL: printText(stdout, "%s\n", eventJSONLine(event, timeNs)); break;
        case Style::Session: printText(stdout, "%s\n", eventSessionLine(event, sinceStartNs)); break;
    }
    std::fflush(stdout);
    // _count is a plain field, changed only here on the event path.
    ++_count;
}

}  // namespace ZeltoTouch::Tools
