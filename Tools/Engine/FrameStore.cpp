/*
 * Prepares a recording once so it can be replayed many times, then feeds it to a pipeline input.
 * The constructor moves the frames into one array and sorts them only when they are out of order.
 * It then parses each input report into an image and converts each frame's offset from the first
 * frame into mach ticks. FrameStoreSource::play walks that array and stamps each frame with one
 * start time plus its offset. It hands the frames over without sleeping, so the recorded spacing
 * survives only in the stamps.
 */
#include "Tools/Engine/FrameStore.h"

#include <algorithm>
#include <iterator>

#include "Shared/Util/MachTime.h"

namespace ZeltoTouch::Tools {

FrameStore::FrameStore(RecordingFrameList frames)
    : _frames(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end())) {
    // Moving a frame is dear (its report bytes are inline), and most recordings are in order.
    const auto earlier = [](const RecordingFrame& a, const RecordingFrame& b) { return a.timestamp < b.timestamp; };
    // A stable sort keeps frames with equal timestamps in their recorded order, as a player would.
    if (!std::is_sorted(_frames.begin(), _frames.end(), earlier)) {
        std::stable_sort(_frames.begin(), _frames.end(), earlier);
    }
    // Reserving ahead means the loop's push_backs never reallocate, and both side arrays stay
    // index-aligned with _frames.
    _images.reserve(_frames.size());
    _machOffsets.reserve(_frames.size());
    for (const RecordingFrame& frame : _frames) {
        // Frames that are not input reports get nullopt, which keeps image(index) valid for every
        // index.
        _images.push_back(frame.type == RecordingFrame::Type::InputReport
                              ? InputReport::Image::parse(frame.data.data(), frame.data.size())
                              : std::nullopt);
        // Frames are sorted, so the subtraction cannot wrap. For example, frames at 1000 ns and
        // 1,501,000 ns get offsets of 0 and the tick count for 1.5 ms.
        _machOffsets.push_back(Util::machTimeFromNanoseconds(frame.timestamp - _frames.front().timestamp));
    }
}

uint64_t FrameStore::durationNs() const noexcept {
    // An empty store reports zero, which avoids calling front() on an empty vector.
    return _frames.empty() ? 0 : _frames.back().timestamp - _frames.front().timestamp;
}

void FrameStoreSource::play(const std::shared_ptr<PipelineInput>& input,
                            const std::function<void(const SourcedFrame&)>& delivered) {
    const std::span<const RecordingFrame> frames = _store.frames();
    const uint64_t startMach = _clock.machTimeNow();
    for (size_t index = 0; index < frames.size(); ++index) {
        const RecordingFrame& frame = frames[index];
        const uint64_t at = startMach + _store.machOffset(index);
        switch (frame.type) {
            case RecordingFrame::Type::State: input->setState(at, frame.key, frame.value); break;
            case RecordingFrame::Type::InputReport:
                // A pre-parsed image spares the input a second parse; otherwise the raw bytes go
                // through the ordinary report path.
                if (const std::optional<InputReport::Image>& image = _store.image(index)) {
                    input->handleImageReport(at, frame.data.data(), frame.data.size(), *image);
                } else {
                    input->handleInputReport(at, frame.data.data(), frame.data.size());
                }
                break;
            case RecordingFrame::Type::Metadata: input->handleMetadata(at, frame.key, frame.value); break;
        }
        // The image pointer refers into the store, which is why the store must outlive the source.
        delivered(SourcedFrame{frame, false, &_store.image(index)});
    }
}

}  // namespace ZeltoTouch::Tools
