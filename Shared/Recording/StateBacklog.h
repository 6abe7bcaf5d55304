#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch {

// Which piece of downstream state a write to `key` changes. Writes with the same target
// replace one another; a key without a target changes nothing, so replaying it cannot matter.
// The recording's owner supplies it, since only the downstream stage knows its keys.
using StateTargetOf = std::function<std::optional<std::string>(const std::string& key)>;

// The State frames before the oldest report or metadata frame of a trimmed list (the
// backlog) carry the state in force when the kept reports begin. Trimming keeps the newest
// of each key there, so every distinct key ever written would stay; the backlog is capped
// instead at kMaxFrames frames and kMaxBytes bytes of keys and values (values measured by
// stateValueBytes). Both are far above what real use writes (the algorithm takes 28 keys),
// so a recording of normal use never meets them, while a flood of keys costs at most about
// 1 MB and a thousand list nodes here.
struct StateBacklogCap {
    static constexpr size_t kMaxFrames = 1024;
    static constexpr size_t kMaxBytes = size_t{1} << 20;

    size_t maxFrames = kMaxFrames;
    size_t maxBytes = kMaxBytes;

    // Drops backlog frames until the backlog is within the cap and says how many went.
    // Frames whose replay cannot change the downstream state go first, oldest first: a key
    // without target, or a target that a newer backlog frame writes again. Then the oldest
    // of the rest. Without `targetOf` every key is its own target.
    size_t apply(RecordingFrameList& frames, const StateTargetOf& targetOf) const;
};

}  // namespace ZeltoTouch
