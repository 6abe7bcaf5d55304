#include "Tools/Engine/RecordingSource.h"

#include <utility>

namespace ZeltoTouch::Tools {

RecordingSource::RecordingSource(PipelineRecording recording, Pacing pacing, const Util::HostClock& clock)
    : _recording(std::move(recording)), _pacing(pacing), _clock(clock) {}

void RecordingSource::play(const std::shared_ptr<PipelineInput>& input,
                           const std::function<void(const SourcedFrame&)>& delivered) {
    _recording.pipeline = input;
    _recording.playReset(_clock);  // sorts the frames by timestamp
    const uint64_t maxWait = _pacing.fast ? 0 : _pacing.maxWaitMicroseconds;
    // The player keeps its own cursor; this one walks beside it to name the frame delivered.
    auto next = _recording.frames().begin();
    _stopped = false;
    while (!_stopped && _recording.playCanContinue()) {
        const bool waitShortened = _recording.playNextFrame(_pacing.speed, maxWait) && !_pacing.fast;
        delivered(SourcedFrame{*next++, waitShortened});
    }
    _recording.pipeline.reset();
}

}  // namespace ZeltoTouch::Tools
