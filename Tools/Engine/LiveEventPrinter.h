#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "Tools/Engine/LiveSession.h"

namespace ZeltoTouch::Tools {

// Prints each event of a live session to stdout as it lands, flushed at once for a reader on a
// pipe. jsonl lines carry the report's arrival time. Text lines count from the session's first
// report, as replay's count from a recording's first frame: the wait for the sensor's first frame
// is no part of the session (and the simulated sensor's first frame is its script's time 0).
class LiveEventPrinter final : public LiveObserver {
public:
    enum class Style {
        Text,     // `run`'s text lines
        JSONL,    // `run --format jsonl`
        Session,  // `demo`'s columns
    };
    explicit LiveEventPrinter(Style style) : _style(style) {}

    void event(const HIDEvent& event) override;
    bool wantsReports() const override { return _style != Style::JSONL; }
    void report(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept override;

    // How many events were printed; read once the session's events are finished.
    uint64_t count() const noexcept { return _count; }

private:
    const Style _style;
    std::atomic<uint64_t> _firstReportMach = 0;  // 0: none yet
    uint64_t _count = 0;  // the host's queue only
};

}  // namespace ZeltoTouch::Tools
