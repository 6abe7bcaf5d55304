#pragma once

#include <cstdint>

#include "Shared/Algs/ChannelState.h"

namespace ZeltoTouch {

// Fixed linear frame classifier over the 38 channel values sorted by rank. It separates a
// real touch from accidental contact; its per-frame score feeds the accumulated touch score.
struct SVM {
    // Scores one frame from its channels' values. timeMs is accepted for symmetry with the
    // other frame steps and not used.
    void updateSVMScore(const ChannelState& channels, float activationThreshold, uint32_t timeMs) noexcept;
    float getSVMScore() const noexcept { return score; }

    float score = 0;  // 0 when the frame was not evaluated
    float bias = 2.0083f;
};

}  // namespace ZeltoTouch
