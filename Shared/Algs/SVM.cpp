#include "Shared/Algs/SVM.h"

#include <array>
#include <limits>

#include "Shared/Algs/LaneKernels.h"
#include "Shared/Algs/Lanes.h"
#include "Shared/Algs/SortingNetwork.h"

namespace ZeltoTouch {

namespace {

using namespace Lanes;

// The model, rank 1 (largest channel value) first, one lane per rank. The two lanes past the 38
// ranks are never added.
struct RankTerms {
    alignas(16) ChannelState::Lanes<float> mean;
    alignas(16) ChannelState::Lanes<float> scale;
    alignas(16) ChannelState::Lanes<float> weight;
};

constexpr RankTerms kRankTerms = {
    {559.2485f, 458.1396f, 409.6764f, 376.5288f, 339.7854f, 302.5308f, 281.1469f, 258.9062f, 234.2004f, 215.7817f,
     199.7768f, 184.8617f, 172.0251f, 160.0365f, 148.0888f, 135.208f,  124.4527f, 114.4343f, 104.0568f, 93.4508f,
     83.6343f,  74.3161f,  65.3713f,  57.6177f,  50.8842f,  43.4918f,  37.2454f,  31.5491f,  26.5578f,  22.2556f,
     18.6728f,  15.4697f,  12.7815f,  10.1925f,  7.6475f,   5.3422f,   3.7211f,   2.1581f,   0.0f,      0.0f},
    {319.631f,  264.2479f, 238.355f,  222.3886f, 211.1872f, 206.0873f, 198.0056f, 189.2092f, 182.5528f, 177.034f,
     170.0103f, 163.5788f, 157.3571f, 151.1289f, 144.6578f, 138.2757f, 131.4855f, 124.7151f, 116.673f,  107.0524f,
     98.8414f,  91.5114f,  84.5376f,  78.8144f,  72.6408f,  64.3881f,  58.6809f,  51.8691f,  45.1187f,  39.4927f,
     35.9957f,  32.8257f,  29.4461f,  25.6704f,  20.1275f,  15.8161f,  11.7617f,  10.0508f,  1.0f,      1.0f},
    {2.0791f,  0.577f,   -0.0003f, 1.7971f,  0.8896f,  -0.194f,  -1.7877f, 1.9933f,  0.5968f,  -0.6801f,
     -0.1372f, -0.4558f, 0.3444f,  0.1195f,  0.2427f,  0.2738f,  -0.7458f, -0.2226f, -0.95f,   -0.238f,
     0.0785f,  -1.6108f, -0.4774f, 0.3914f,  -0.0379f, -0.5014f, 0.2391f,  0.5287f,  -0.3405f, 0.2821f,
     0.8225f,  -0.5142f, -1.1009f, 0.3262f,  -1.7422f, 0.4487f,  0.0877f,  -0.2101f, 0.0f,      0.0f},
};

constexpr size_t kRankCount = kChannelCount;

// The frame's score into `score`, 0 when the frame is not evaluated.
[[gnu::always_inline]] inline void scoreFrame(float& score, float bias, const ChannelState& channels,
                                              float activationThreshold) noexcept {
    score = 0;
    // The values as floats: exact for every channel value, and the conversion keeps their order,
    // so ranking the floats ranks the values. The two unused lanes rank last and are never read.
    std::array<Floats, kVectorCount> ranked;
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) ranked[v] = toFloats(load(channels.value, v));
    constexpr float kUnused = -std::numeric_limits<float>::infinity();
    ranked[kFirstVirtualLane / kWidth - 1][kWidth - 1] = kUnused;
    ranked[kVectorCount - 1][kWidth - 1] = kUnused;

    // Most frames are idle: the ranking is paid for only when the leader is above the
    // threshold or the runner-up above noise, that is when any value is above the
    // threshold or two are above noise.
    const Floats threshold = splat(activationThreshold);
    const Floats noise = splat(static_cast<float>(kNoiseLevel));  // above it as a float: above it as a value
    Ints aboveThreshold{};
    Ints aboveNoise{};
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) {
        aboveThreshold |= ranked[v] > threshold;
        aboveNoise -= ranked[v] > noise;  // a true lane is -1
    }
    if (anyLane(aboveThreshold)[0] == 0 && sumOfLanes(aboveNoise) < 2) return;

    SortingNetwork::sortDescendingStep(ranked);
    // Each term is computed on its own; only the sum's order matters for exactness, and it adds
    // them in rank order.
    alignas(16) ChannelState::Lanes<float> terms;
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) {
        const Floats centred = ranked[v] - load(kRankTerms.mean, v);
        store(terms, v, (centred / load(kRankTerms.scale, v)) * load(kRankTerms.weight, v));
    }
#pragma GCC unroll 38
    for (size_t k = 0; k < kRankCount; ++k) score += terms[k];
    score = bias + score;
}

}  // namespace

void SVM::updateSVMScore(const ChannelState& channels, float activationThreshold, uint32_t) noexcept {
    runKernel<scoreFrame>(score, bias, channels, activationThreshold);
}

}  // namespace ZeltoTouch
