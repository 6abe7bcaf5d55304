#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Support/Tunables.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {

// One replay as a diff compares it: its gesture events and, per frame, the algorithm's state
// after it as the per-frame descriptions put it (touch and virtual lines).
struct ReplayTrace {
    struct Frame {
        uint64_t timestampNs = 0;
        std::string state;  // empty for frames that are not images
    };
    std::vector<ScoredEvent> events;
    std::vector<Frame> frames;
};

// Replays the recording with the writes made first, keeping its events and per-frame states.
ReplayTrace traceReplay(PipelineRecording recording, const std::vector<StateWrite>& writes);

// An event present in one run only, or in both at different times.
struct EventChange {
    enum class Kind { Appeared, Disappeared, Moved };
    Kind change;
    std::string kind;  // the event's kind, as printed
    int64_t region = 0;
    std::optional<uint64_t> beforeNs;  // in the first run; none when it appeared
    std::optional<uint64_t> afterNs;   // in the second run; none when it disappeared
};

// The first frame whose state differs between the runs, with both states.
struct StateDivergence {
    size_t frame = 0;  // index in timestamp order
    uint64_t timestampNs = 0;
    std::string before;
    std::string after;
};

struct RunDifference {
    std::vector<EventChange> changes;  // by time in the run that has the event (the first run's when both do)
    std::optional<StateDivergence> divergence;

    bool empty() const noexcept { return changes.empty() && !divergence; }
};

// Aligns the two runs' events kind by kind and region by region in time order: an event of the
// second run within moveToleranceNs of the first run's next one of the same kind and region is
// the same event (moved when its time differs); any other is one that appeared or disappeared.
// Frames are compared in order, and frames past the end of the shorter run differ.
RunDifference diffRuns(const ReplayTrace& before, const ReplayTrace& after, uint64_t moveToleranceNs);

}  // namespace ZeltoTouch::Tools
