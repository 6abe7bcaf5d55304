#include "Shared/Recording/FramePlayer.h"

#include <iterator>
#include <stdexcept>

#include "Shared/Recording/FrameWindow.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch {

namespace {

// The wait between two frames (difference in ns, single precision throughout), truncated to
// whole microseconds. A NaN speed waits 0; a wait beyond 64 bits saturates.
uint64_t waitMicroseconds(uint64_t differenceNs, float speed) noexcept {
    const float microseconds = static_cast<float>(differenceNs) / speed / 1000.0f;
    if (!(microseconds >= 1.0f)) return 0;
    if (microseconds >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<uint64_t>(microseconds);
}

}  // namespace

// Sorting first keeps every delivery time at or after the start: a frame older than the first
// one would otherwise make its offset wrap. The sort is stable, so frames with equal
// timestamps keep their recorded order, and a list in order is left as it is.
void FramePlayer::reset(RecordingFrameList& frames, const Util::HostClock& clock) {
    FrameWindow::sortFrames(frames);
    _valid = true;
    _clock = &clock;
    _next = frames.begin();
    _startTimeMach = clock.machTimeNow();
    _lastFrameTimeNs.reset();
}

bool FramePlayer::playNext(const RecordingFrameList& frames, PipelineInput* target, float speed,
                           uint64_t maxWaitMicroseconds) {
    if (!canContinue(frames)) throw std::runtime_error("playback finished");
    if (speed <= 0.0f) speed = 1.0f;
    const RecordingFrame& frame = *_next++;

    bool shortened = false;
    if (_lastFrameTimeNs && frame.timestamp > *_lastFrameTimeNs) {
        const uint64_t wait = waitMicroseconds(frame.timestamp - *_lastFrameTimeNs, speed);
        shortened = wait > maxWaitMicroseconds;
        const uint64_t sleep = shortened ? maxWaitMicroseconds : wait;
        if (sleep > 0) _clock->sleepMicroseconds(sleep);
    }
    _lastFrameTimeNs = frame.timestamp;
    if (!target) return shortened;

    const uint64_t deliveryTime =
        _startTimeMach + Util::machTimeFromNanoseconds(frame.timestamp - frames.front().timestamp);
    switch (frame.type) {
        case RecordingFrame::Type::State:
            target->setState(deliveryTime, frame.key, frame.value);
            break;
        case RecordingFrame::Type::InputReport:
            target->handleInputReport(deliveryTime, frame.data.data(), frame.data.size());
            break;
        case RecordingFrame::Type::Metadata:
            target->handleMetadata(deliveryTime, frame.key, frame.value);
            break;
    }
    return shortened;
}

// A position in the other list would be meaningless here, so the cursor moves to the same
// index in this one.
void FramePlayer::copyPosition(const FramePlayer& other, const RecordingFrameList& otherFrames,
                               RecordingFrameList& frames) {
    *this = other;
    _next = frames.begin();
    if (other._valid) {
        const RecordingFrameList::const_iterator position = other._next;
        std::advance(_next, std::distance(otherFrames.begin(), position));
    }
}

// Moving a list keeps its nodes, so the cursor stays valid, except at the end: that position
// belongs to the list object, not to a node.
void FramePlayer::takeOver(FramePlayer& other, bool wasAtEnd, RecordingFrameList& frames) noexcept {
    *this = other;
    if (!_valid || wasAtEnd) _next = frames.end();
    other.stop();
}

}  // namespace ZeltoTouch
