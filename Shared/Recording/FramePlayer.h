#pragma once

#include <cstdint>
#include <optional>

#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/RecordingFrame.h"
#include "Shared/Util/HostClock.h"

namespace ZeltoTouch {

// Plays a frame list into a stage, one call at a time, paced by the frames' timestamps on the
// clock it is given (never the process-wide one unless that is what it is given). The player
// holds a position in a list it does not own, so every call names that list.
class FramePlayer {
public:
    // Sorts the list by timestamp (stable) so that every delivery time lies at or after the
    // start, which is the clock's time now, and starts at its first frame. The clock waits
    // between frames and must outlive the playback.
    void reset(RecordingFrameList& frames, const Util::HostClock& clock);
    bool canContinue(const RecordingFrameList& frames) const noexcept { return _valid && _next != frames.end(); }
    // Waits for the next frame's turn, but at most maxWaitMicroseconds, and delivers it to
    // `target` (if any); a speed of 0 or less plays at 1. True when the wait was shortened.
    // Delivery times stay as recorded either way. A longest wait of 0 delivers without asking the
    // clock to sleep at all, so that players on several threads share nothing but the clock's
    // time. Throws std::runtime_error("playback finished") when nothing is left.
    bool playNext(const RecordingFrameList& frames, PipelineInput* target, float speed,
                  uint64_t maxWaitMicroseconds = UINT64_MAX);
    void stop() noexcept { _valid = false; }

    // Takes the position `other` has in `otherFrames` to the same place in `frames`, a copy of it.
    void copyPosition(const FramePlayer& other, const RecordingFrameList& otherFrames, RecordingFrameList& frames);
    // Takes over `other` after its list has been moved into `frames`; `wasAtEnd` says whether
    // `other` stood at the end of its list before the move.
    void takeOver(FramePlayer& other, bool wasAtEnd, RecordingFrameList& frames) noexcept;
    bool atEnd(const RecordingFrameList& frames) const noexcept { return _valid && _next == frames.end(); }

private:
    bool _valid = false;
    const Util::HostClock* _clock = nullptr;  // set by reset, as _valid
    RecordingFrameList::iterator _next;
    uint64_t _startTimeMach = 0;
    std::optional<uint64_t> _lastFrameTimeNs;
};

}  // namespace ZeltoTouch
