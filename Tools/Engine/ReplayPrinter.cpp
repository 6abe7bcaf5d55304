/*
 * Turns delivered frames into output: each event, then a description of image frames when describe
 * is on, and the final statistics from finished when stats is on. Every piece goes through the
 * write function given at construction.
 */
#include "Tools/Engine/ReplayPrinter.h"

#include <string>
#include <utility>

#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/ReplayDetails.h"

namespace ZeltoTouch::Tools {

ReplayPrinter::ReplayPrinter(Options options, std::function<void(std::string_view)> write)
    : _options(options), _write(std::move(write)) {}

void ReplayPrinter::line(std::string_view text) { _write(std::string(text) + "\n"); }

// Follows frame()'s conditions: a non-empty event list, or an image while describe is on.
bool ReplayPrinter::prints(const DeliveredFrame& delivered) const noexcept {
    return !delivered.events.empty() || (_options.describe && delivered.image);
}

void ReplayPrinter::frame(const DeliveredFrame& delivered) {
    const bool json = _options.format == Format::JSONL;
    // Text times count from the first frame; jsonl lines keep the recorded ones.
    if (delivered.index == 0) _firstTimestampNs = delivered.frame.timestamp;
    for (const HIDEventRef& event : delivered.events) {
        if (!event) continue;
        line(json ? eventJSONLine(*event, delivered.frame.timestamp)
                  : eventTextLine(*event, delivered.frame.timestamp - _firstTimestampNs));
    }
    if (!_options.describe || !delivered.image) return;
    const FrameDescription description = FrameDescription::of(delivered.algs, *delivered.image);
    if (json) {
        line(description.jsonLine());
    } else {
        // Written directly, without line() adding a newline.
        _write(description.text());
    }
}

void ReplayPrinter::finished(Pipeline& pipeline) {
    if (!_options.stats) return;
    const FinalStats stats = FinalStats::of(pipeline);
    if (_options.format == Format::JSONL) {
        line(stats.jsonLine());
    } else {
        _write(stats.text());
    }
}

}  // namespace ZeltoTouch::Tools
