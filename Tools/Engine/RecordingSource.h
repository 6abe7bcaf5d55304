#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/HostClock.h"
#include "Tools/Engine/Source.h"

namespace ZeltoTouch::Tools {

// How a recording is played: at its recorded pace (scaled by speed), or as fast as it goes.
struct Pacing {
    float speed = 1.0f;  // 2 plays twice as fast
    bool fast = false;   // deliver every frame without waiting
    // The longest wait between two frames, so that a recording with a long pause (or a trimmed
    // one, whose oldest state writes keep their old times) does not stall the replay.
    uint64_t maxWaitMicroseconds = 10'000'000;

    static Pacing asFastAsItGoes() { return {1.0f, true}; }
};

// A recording as a source: its frames in timestamp order (stable), each delivered with its
// recorded spacing as the pacing says, waiting through the clock it is given. A fast source never
// asks the clock to sleep, so sources on several threads share nothing but the clock's time.
class RecordingSource final : public Source {
public:
    RecordingSource(PipelineRecording recording, Pacing pacing, const Util::HostClock& clock);

    void play(const std::shared_ptr<PipelineInput>& input,
              const std::function<void(const SourcedFrame&)>& delivered) override;
    size_t frameCount() const noexcept override { return _recording.frames().size(); }
    // Ends play() after the frame being delivered; for an observer that ends a session early.
    void stop() noexcept { _stopped = true; }
    uint64_t machTimeNow() const noexcept override { return _clock.machTimeNow(); }

private:
    PipelineRecording _recording;
    Pacing _pacing;
    const Util::HostClock& _clock;
    bool _stopped = false;
};

}  // namespace ZeltoTouch::Tools
