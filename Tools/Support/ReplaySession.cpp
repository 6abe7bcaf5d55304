#include "Tools/Support/ReplaySession.h"

#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Tools {

ReplaySession::ReplaySession(PipelineRecording recording, ReplayOptions options)
    : _pipeline(std::make_shared<Pipeline>()), _recording(std::move(recording)), _options(std::move(options)) {
    _recording.pipeline = _pipeline;
}

void ReplaySession::run(const std::function<void(const DeliveredFrame&)>& onFrame) {
    // Events are collected while the pipeline runs and reported after it returns, so that
    // nothing the observer does can reach back into the pipeline.
    HIDEventList events;
    _pipeline->hidEventsProbe = std::make_shared<std::function<void(uint64_t, const HIDEventList&)>>(
        [&events](uint64_t, const HIDEventList& list) { events.insert(events.end(), list.begin(), list.end()); });

    for (const StateWrite& write : _options.stateWrites) {
        _pipeline->setState(Util::hostClock().machTimeNow(), write.key, write.value);
    }

    _recording.playReset(Util::hostClock());  // sorts the frames by timestamp
    // Fast playback waits for nothing and so touches no shared state: sessions may run on
    // several threads at once.
    const uint64_t maxWait = _options.fast ? 0 : _options.maxWaitMicroseconds;
    auto next = _recording.frames().begin();
    for (size_t index = 0; _recording.playCanContinue(); ++index, ++next) {
        events.clear();
        const bool waitShortened = _recording.playNextFrame(_options.speed, maxWait) && !_options.fast;
        const PipelineRecording::Frame& frame = *next;
        std::optional<InputReport::Image> image;
        if (frame.type == PipelineRecording::Frame::Type::InputReport) {
            image = InputReport::Image::parse(frame.data.data(), frame.data.size());
        }
        onFrame(DeliveredFrame{frame, index, image, events, waitShortened});
    }
    _pipeline->hidEventsProbe.reset();
}

}  // namespace ZeltoTouch::Tools
