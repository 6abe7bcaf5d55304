#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/Recording/RecordingFrame.h"
#include "Shared/Recording/StateBacklog.h"

namespace ZeltoTouch {

// The recorded frames, kept within a limit of report and metadata frames together with the
// state needed to interpret them. Bounded whatever the state traffic: State values over
// kMaxRecordedStateValueBytes are recorded as a placeholder, and the State frames before
// the oldest report are capped by StateBacklogCap; both are logged, and the frames the cap
// dropped are counted.
class FrameWindow {
public:
    // Appends, and trims once the list holds twice the limit and has grown, since the last
    // trim, by half of what that trim kept beyond the limit.
    void append(RecordingFrame frame);
    // 0 removes the limit; any other limit trims at once.
    void setLimit(uint64_t count);
    uint64_t limit() const noexcept { return _limit; }
    // Trims with the limit, and caps the state before the oldest report, if there is a limit.
    void trim();
    void sort() { sortFrames(_frames); }

    // What the downstream stage makes of a state key; without it every key matters.
    void setStateTargetOf(StateTargetOf targetOf) { _stateTargetOf = std::move(targetOf); }
    // State frames the cap has dropped from this recording (and the recordings it came from).
    uint64_t droppedStateFrames() const noexcept { return _droppedStateFrames; }
    void setDroppedStateFrames(uint64_t count) noexcept { _droppedStateFrames = count; }

    RecordingFrameList& frames() noexcept { return _frames; }
    const RecordingFrameList& frames() const noexcept { return _frames; }
    // Room for `count` frames in memory that is already paged in.
    void reserve(size_t count);

    // Keeps the newest maxFrameCount InputReport and Metadata frames and, of the State frames
    // between two kept ones (and before the oldest), the newest of each key. The rule alone:
    // a window also caps the state before the oldest report.
    static void trimFrames(RecordingFrameList& frames, uint64_t maxFrameCount);
    // Stable, by ascending timestamp.
    static void sortFrames(RecordingFrameList& frames);

private:
    void boundStateValue(RecordingFrame& frame);
    void countDropped(size_t dropped);

    RecordingFrameList _frames;
    uint64_t _limit = 0;
    size_t _sizeAfterTrim = 0;
    StateTargetOf _stateTargetOf;
    uint64_t _droppedStateFrames = 0;
    uint64_t _placeholderValues = 0;
};

}  // namespace ZeltoTouch
