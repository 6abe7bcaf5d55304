#include "Tools/Engine/OfflineSession.h"

#include <span>
#include <utility>

#include "Tools/Engine/FrameStore.h"
#include "Tools/Engine/RecordingSource.h"

namespace ZeltoTouch::Tools {
namespace {

class FunctionObserver final : public SessionObserver {
public:
    explicit FunctionObserver(std::function<void(const DeliveredFrame&)> onFrame) : _onFrame(std::move(onFrame)) {}
    void frame(const DeliveredFrame& delivered) override { _onFrame(delivered); }

private:
    std::function<void(const DeliveredFrame&)> _onFrame;
};

// Tells the observers of a frame, then lets its events go; out of line, so that the quiet frames'
// path through the session stays a few instructions.
[[gnu::noinline]] void tellObservers(const SourcedFrame& sourced, size_t index,
                                     std::span<SessionObserver* const> observers, HIDEventList& events,
                                     const Algs& algs, std::optional<InputReport::Image>& parsed) {
    const std::optional<InputReport::Image>* image = sourced.image;
    if (!image) {
        parsed = sourced.frame.type == RecordingFrame::Type::InputReport
                     ? InputReport::Image::parse(sourced.frame.data.data(), sourced.frame.data.size())
                     : std::nullopt;
        image = &parsed;
    }
    const DeliveredFrame delivered{sourced.frame, index, *image, events, sourced.waitShortened, algs};
    for (SessionObserver* observer : observers) observer->frame(delivered);
    events.clear();
}

}  // namespace

OfflineSession::OfflineSession(std::unique_ptr<Source> source, std::vector<StateWrite> writes)
    : _source(std::move(source)), _writes(std::move(writes)), _pipeline(std::make_shared<Pipeline>()) {}

void OfflineSession::attach(SessionObserver& observer) {
    _observers.push_back(&observer);
    if (!observer.eventsOnly()) _everyFrame.push_back(&observer);
}

void OfflineSession::attach(std::function<void(const DeliveredFrame&)> onFrame) {
    attach(*_functions.emplace_back(std::make_unique<FunctionObserver>(std::move(onFrame))));
}

void OfflineSession::run() {
    // Events are collected while the pipeline runs and reported after it returns, so that
    // nothing an observer does can reach back into the pipeline.
    HIDEventList events;
    _pipeline->hidEventsProbe = std::make_shared<std::function<void(uint64_t, const HIDEventList&)>>(
        [&events](uint64_t, const HIDEventList& list) { events.insert(events.end(), list.begin(), list.end()); });
    for (const StateWrite& write : _writes) _pipeline->setState(_source->machTimeNow(), write.key, write.value);
    events.clear();  // the first frame's events are its own

    // Without writes nothing is pinned, and the recording plays straight into the pipeline.
    const auto pinned = _writes.empty() ? nullptr : std::make_shared<PinnedState>(_pipeline, _writes);
    const std::shared_ptr<PipelineInput> input = pinned ? std::shared_ptr<PipelineInput>(pinned) : _pipeline;
    size_t index = 0;
    std::optional<InputReport::Image> parsed;  // the image of a report its source did not parse
    _source->play(input, [&](const SourcedFrame& sourced) {
        const size_t at = index++;
        // Most frames of a sweep are quiet and its scorer looks only at events: no one to tell.
        if (events.empty() && _everyFrame.empty()) return;
        tellObservers(sourced, at, events.empty() ? _everyFrame : _observers, events, _pipeline->algs(), parsed);
    });
    _pipeline->hidEventsProbe.reset();
    if (pinned) _skipped = pinned->skipped();
    for (SessionObserver* observer : _observers) observer->finished(*_pipeline);
}

OfflineSession fastReplay(PipelineRecording recording, std::vector<StateWrite> writes) {
    return OfflineSession(
        std::make_unique<RecordingSource>(std::move(recording), Pacing::asFastAsItGoes(), Util::hostClock()),
        std::move(writes));
}

OfflineSession fastReplay(const FrameStore& store, std::vector<StateWrite> writes) {
    return OfflineSession(std::make_unique<FrameStoreSource>(store, Util::hostClock()), std::move(writes));
}

}  // namespace ZeltoTouch::Tools
