#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Shared/Pipeline/InputReport.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/HostClock.h"
#include "Tools/Engine/Source.h"

namespace ZeltoTouch::Tools {

// A recording made ready to be replayed many times (once per setting of a sweep): its frames in
// playing order in one array, each image report parsed once and each frame's time from the first
// converted to mach ticks once. Nothing a replay does changes it, so any number of sessions, on
// any threads, play the same store without copying it.
class FrameStore {
public:
    // The frames, sorted as a recording's player would sort them (by timestamp, stable).
    explicit FrameStore(RecordingFrameList frames);
    explicit FrameStore(const PipelineRecording& recording) : FrameStore(recording.frames()) {}

    std::span<const RecordingFrame> frames() const noexcept { return _frames; }
    // The image frame `index` holds, as a session hands it to its observers; none for a frame
    // that is not an image report.
    const std::optional<InputReport::Image>& image(size_t index) const noexcept { return _images[index]; }
    // Frame `index`'s time after the first frame's, in mach ticks of the process's timebase.
    uint64_t machOffset(size_t index) const noexcept { return _machOffsets[index]; }
    uint64_t durationNs() const noexcept;  // first to last frame

private:
    std::vector<RecordingFrame> _frames;
    std::vector<std::optional<InputReport::Image>> _images;  // one per frame
    std::vector<uint64_t> _machOffsets;                      // one per frame
};

// A store played as fast as it goes, with the spacing and times a fast RecordingSource of the same
// recording gives; the store must outlive the source.
class FrameStoreSource final : public Source {
public:
    FrameStoreSource(const FrameStore& store, const Util::HostClock& clock) : _store(store), _clock(clock) {}

    void play(const std::shared_ptr<PipelineInput>& input,
              const std::function<void(const SourcedFrame&)>& delivered) override;
    size_t frameCount() const noexcept override { return _store.frames().size(); }
    uint64_t machTimeNow() const noexcept override { return _clock.machTimeNow(); }

private:
    const FrameStore& _store;
    const Util::HostClock& _clock;
};

}  // namespace ZeltoTouch::Tools
