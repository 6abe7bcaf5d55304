#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {

// One side of a comparison: a recording and the writes made before it is replayed, as typed.
struct Run {
    std::string path;
    std::vector<std::string> assignments;  // KEY=VALUE

    std::vector<StateWrite> writes() const;
    // "NAME with KEY=VALUE KEY=VALUE" or "NAME with the defaults".
    std::string description(std::string_view name) const;
    // "Algs.X, Algs.Y held for the whole replay (2 recorded writes skipped)", or empty without writes.
    std::string pinnedText(const SkippedWrites& skipped) const;
};

// A time as a diff prints it: seconds from originNs, the first run's first frame ("1.234 s").
std::string diffTimeText(uint64_t timestampNs, uint64_t originNs);

// One replay as a diff compares it: its gesture events and, per frame, a digest of the algorithm's
// state after it as the per-frame descriptions print it (the trace's described columns, floats at
// the descriptions' precision). A digest rather than the state keeps an hour's trace within a few
// megabytes.
struct ReplayTrace {
    struct Frame {
        uint64_t timestampNs = 0;
        uint64_t stateDigest = 0;  // 0 for frames that are not images
    };
    std::vector<ScoredEvent> events;
    std::vector<Frame> frames;
    uint64_t moveToleranceNs = 0;  // how far an event may move and still be the same one
    SkippedWrites skippedWrites;   // the recorded writes the run's writes overruled
};

// How far the second run's times must move for the two to be compared: when the runs' times do not
// overlap (two recordings of one script on two clocks), the difference between their first image
// frames' times, else nothing.
std::optional<int64_t> alignmentShiftNs(const ReplayTrace& before, const ReplayTrace& after);
// Moves every time of the trace by shiftNs (a time that would fall before 0 becomes 0).
void shiftTimes(ReplayTrace& trace, int64_t shiftNs);

// The digest of the state after a frame: the same for two frames exactly when their descriptions
// read the same (up to the chance of two 64-bit hashes meeting), and never 0.
uint64_t stateDigest(const TraceFrame& frame);

// Replays the recording with the writes made first, keeping its events and per-frame states.
ReplayTrace traceReplay(PipelineRecording recording, const std::vector<StateWrite>& writes);

// The algorithm's state after the frame at `index` (in timestamp order) of a replay with the writes
// made first: the touch and the virtual description, a line each. Empty when the frame is not an
// image or there is no such frame.
std::string stateAfterFrame(PipelineRecording recording, const std::vector<StateWrite>& writes, size_t index);

// An event present in one run only, or in both at different times.
struct EventChange {
    enum class Kind { Appeared, Disappeared, Moved };
    Kind change;
    std::string kind;  // the event's kind, as printed
    int64_t region = 0;
    std::optional<uint64_t> beforeNs;  // in the first run; none when it appeared
    std::optional<uint64_t> afterNs;   // in the second run; none when it disappeared

    friend bool operator==(const EventChange&, const EventChange&) = default;
};
// "appeared", "disappeared", "moved".
std::string_view changeName(EventChange::Kind change) noexcept;
// How far a moved event moved, "+8 ms".
std::string shiftText(const EventChange& moved);

// The first frame whose state differs between the runs.
struct StateDivergence {
    size_t frame = 0;  // index in timestamp order
    uint64_t timestampNs = 0;

    friend bool operator==(const StateDivergence&, const StateDivergence&) = default;
};

struct RunDifference {
    std::vector<EventChange> changes;  // by time in the run that has the event (the first run's when both do)
    std::optional<StateDivergence> divergence;

    bool empty() const noexcept { return changes.empty() && !divergence; }
};

// Aligns the two runs' events kind by kind and region by region in time order: an event of the
// second run within the larger of the runs' move tolerances of the first run's next one of the same
// kind and region is the same event (moved when its time differs); any other is one that appeared
// or disappeared. Frames are compared in order, and a frame past the end of the shorter run differs.
RunDifference diffRuns(const ReplayTrace& before, const ReplayTrace& after);

}  // namespace ZeltoTouch::Tools
