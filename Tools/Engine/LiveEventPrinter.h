#pragma once

#include <cstdint>
#include <cstdio>

#include "Tools/Engine/LiveSession.h"

namespace ZeltoTouch::Tools {

// Prints each event of a live session to stdout as it lands, flushed at once for a reader on a
// pipe. Text lines count from the session's start; jsonl lines carry the report's arrival time.
class LiveEventPrinter final : public LiveObserver {
public:
    enum class Style {
        Text,     // `run`'s text lines
        JSONL,    // `run --format jsonl`
        Session,  // `demo`'s columns
    };
    explicit LiveEventPrinter(Style style) : _style(style) {}

    void started(const LiveStart& start) override { _originMach = start.originMach; }
    void event(const HIDEvent& event) override;

    // How many events were printed; read once the session's events are finished.
    uint64_t count() const noexcept { return _count; }

private:
    const Style _style;
    uint64_t _originMach = 0;
    uint64_t _count = 0;  // the host's queue only
};

}  // namespace ZeltoTouch::Tools
