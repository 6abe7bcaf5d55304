#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Engine/PinnedState.h"
#include "Tools/Engine/SessionObserver.h"
#include "Tools/Engine/Source.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

class FrameStore;

// A source played through a fresh Pipeline of its own, as the service would have processed it,
// with observers told of every frame in the order they were attached. What a tool does with a
// replay (print it, trace it, score it, compare it) is an observer; where the frames come from is
// the source.
class OfflineSession {
public:
    // `writes` are made before the first frame, at the source's time, as a recording's own would be,
    // and hold for the whole run: the source's own writes to the same parameters are skipped.
    OfflineSession(std::unique_ptr<Source> source, std::vector<StateWrite> writes);

    // The observer must outlive run(). Observers that are told only of frames with events
    // (SessionObserver::eventsOnly) still hear of them in attach order among the others.
    void attach(SessionObserver& observer);
    // A function told of each frame, for what needs no state of its own (progress, notices).
    void attach(std::function<void(const DeliveredFrame&)> onFrame);

    // Makes the writes, plays every frame, then tells the observers the run is finished. Not
    // reentrant; sessions on other threads, each with its own source, may run at the same time.
    void run();

    Pipeline& pipeline() noexcept { return *_pipeline; }
    size_t frameCount() const noexcept { return _source->frameCount(); }
    // After run(): the source's writes that the session's writes overruled.
    const SkippedWrites& skippedWrites() const noexcept { return _skipped; }

private:
    std::unique_ptr<Source> _source;
    std::vector<StateWrite> _writes;
    std::shared_ptr<Pipeline> _pipeline;
    std::vector<SessionObserver*> _observers;
    std::vector<SessionObserver*> _everyFrame;  // those of _observers told of frames without events too
    std::vector<std::unique_ptr<SessionObserver>> _functions;  // the attached functions, wrapped
    SkippedWrites _skipped;
};

// The session most tools want: a recording played as fast as it goes, with the writes made first.
OfflineSession fastReplay(PipelineRecording recording, std::vector<StateWrite> writes);
// The same for a recording replayed many times: the store is neither copied nor changed, and must
// outlive the session.
OfflineSession fastReplay(const FrameStore& store, std::vector<StateWrite> writes);

}  // namespace ZeltoTouch::Tools
