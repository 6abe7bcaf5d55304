#include "Shared/Recording/StateBacklog.h"

#include <unordered_set>
#include <vector>

#include "Shared/Recording/RecordedStateValue.h"

namespace ZeltoTouch {

namespace {

using Backlog = std::vector<RecordingFrameList::iterator>;

struct BacklogSize {
    size_t frames = 0;
    size_t bytes = 0;
};

// What a State frame counts for against the cap, measured no further than just past `enough`.
size_t frameBytes(const RecordingFrame& frame, size_t enough) {
    if (frame.key.size() > enough) return frame.key.size();
    return frame.key.size() + stateValueBytes(frame.value, enough - frame.key.size());
}

}  // namespace

size_t StateBacklogCap::apply(RecordingFrameList& frames, const StateTargetOf& targetOf) const {
    // Measuring first keeps the usual case (a few frames, far within the cap) free of any
    // allocation: trimming runs on the report path.
    BacklogSize size;
    auto end = frames.begin();
    for (; end != frames.end() && end->type == RecordingFrame::Type::State; ++end) {
        ++size.frames;
        size.bytes += frameBytes(*end, maxBytes + 1);
    }
    const auto within = [this](const BacklogSize& s) { return s.frames <= maxFrames && s.bytes <= maxBytes; };
    if (within(size)) return 0;

    // Oldest first; a frame is inert when replaying it cannot change the downstream state.
    Backlog inert, rest;
    std::unordered_set<std::string> newerTargets;
    std::vector<bool> isInert(size.frames);
    size_t index = size.frames;
    for (auto frame = end; frame != frames.begin();) {
        --frame;
        --index;
        const std::optional<std::string> target = targetOf ? targetOf(frame->key) : std::optional(frame->key);
        isInert[index] = !target || !newerTargets.insert(*target).second;
    }
    index = 0;
    for (auto frame = frames.begin(); frame != end; ++frame, ++index) (isInert[index] ? inert : rest).push_back(frame);

    size_t dropped = 0;
    for (const Backlog* group : {&inert, &rest}) {
        for (const RecordingFrameList::iterator frame : *group) {
            if (within(size)) return dropped;
            --size.frames;
            size.bytes -= frameBytes(*frame, maxBytes + 1);
            frames.erase(frame);
            ++dropped;
        }
    }
    return dropped;
}

}  // namespace ZeltoTouch
