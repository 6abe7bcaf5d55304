#include "Shared/Algs/ChannelState.h"

#include <cstring>
#include <string>

#include "Shared/Algs/LaneKernels.h"
#include "Shared/Algs/Lanes.h"
#include "Shared/Algs/VirtualImage.h"

namespace ZeltoTouch {

namespace {

using namespace Lanes;

constexpr size_t kPhysicalVectors = kFirstVirtualLane / Lanes::kWidth;

// Hysteresis: an active channel drops out at this fraction of its peak, an inactive one comes
// back above its trough divided by it (and in any case above 1.0).
constexpr float kHysteresis = 0.6f;

// One vector of readings into value and normalizedValue.
void scaleVector(ChannelState& channels, size_t v, Ints raw, Floats threshold) noexcept {
    const Ints scaled = truncateToInt32(load(channels.gain, v) * toFloats(raw));
    store(channels.value, v, scaled);
    store(channels.normalizedValue, v, toFloats(scaled) / threshold);
}

[[gnu::always_inline]] inline void scalePhysicalStep(ChannelState& channels,
                                                     const std::array<int16_t, kPixelCount>& raw,
                                                     float activationThreshold) noexcept {
    // Readings 0 to 7 and 7 to 14 as two vectors of eight, both within the array; lane 15 reads 0.
    using Shorts = int16_t __attribute__((vector_size(16)));
    Shorts first;
    Shorts last;
    std::memcpy(&first, raw.data(), sizeof first);
    std::memcpy(&last, raw.data() + kPixelCount - 8, sizeof last);
    const auto widen = [](auto shorts) { return __builtin_convertvector(shorts, Ints); };
    const Floats threshold = splat(activationThreshold);
    scaleVector(channels, 0, widen(__builtin_shufflevector(first, first, 0, 1, 2, 3)), threshold);
    scaleVector(channels, 1, widen(__builtin_shufflevector(first, first, 4, 5, 6, 7)), threshold);
    scaleVector(channels, 2, widen(__builtin_shufflevector(last, last, 1, 2, 3, 4)), threshold);
    scaleVector(channels, 3, widen(__builtin_shufflevector(last, Shorts{}, 5, 6, 7, 8)), threshold);
}

[[gnu::always_inline]] inline void scaleVirtualStep(ChannelState& channels, const VirtualLanes& sums,
                                                    float activationThreshold) noexcept {
    const Floats threshold = splat(activationThreshold);
#pragma GCC unroll 6
    for (size_t v = 0; v < kVirtualLaneCount / kWidth; ++v) {
        scaleVector(channels, kPhysicalVectors + v, low16Signed(load(sums, v)), threshold);
    }
}

[[gnu::always_inline]] inline void updateActivityStep(ChannelState& channels,
                                                      const VirtualLanes& strongestMembers) noexcept {
    const Floats hysteresis = splat(kHysteresis);
    const Floats one = splat(1.0f);
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) {
        const Floats n = load(channels.normalizedValue, v);
        Floats highest = load(channels.peak, v);
        Floats lowest = load(channels.trough, v);
        // The threshold from the previous frame's state. The inactive one is the larger of
        // trough / 0.6 and 1.0, and 1.0 when the quotient is NaN.
        const Floats fromTrough = lowest / hysteresis;
        const Floats inactiveThreshold = select(fromTrough > one, fromTrough, one);
        const Floats threshold = select(load(channels.active, v), highest * hysteresis, inactiveThreshold);

        const Ints isActive = n > threshold;
        highest = select(isActive, max(n, highest), n);
        lowest = select(isActive, n, min(n, lowest));
        store(channels.active, v, isActive);
        store(channels.peak, v, highest);
        store(channels.trough, v, lowest);
        store(channels.everActive, v, load(channels.everActive, v) | isActive);

        const Ints isAboveNoise = load(channels.value, v) > splat(kNoiseLevel);
        store(channels.aboveNoise, v, isAboveNoise);
        store(channels.everAboveNoise, v, load(channels.everAboveNoise, v) | isAboveNoise);
        const Floats highestAboveNoise = load(channels.maxAboveNoise, v);
        store(channels.maxAboveNoise, v, select(isAboveNoise & (n > highestAboveNoise), n, highestAboveNoise));
    }
#pragma GCC unroll 6
    for (size_t v = 0; v < kVirtualLaneCount / kWidth; ++v) {
        store(channels.index, kPhysicalVectors + v, load(strongestMembers, v));
    }
}

}  // namespace

ChannelState::ChannelState(const VirtualImage& image) {
    for (size_t p = 0; p < kPixelCount; ++p) {
        gain[p] = channelGain(static_cast<int>(p));
        index[p] = static_cast<int32_t>(p);
    }
    for (size_t v = 0; v < kVirtualPixelCount; ++v) {
        gain[virtualLane(v)] = image.normalizationFactors.at(v);
        index[virtualLane(v)] = static_cast<unsigned char>(image.names.at(v).at(0));
    }
}

void ChannelState::scalePhysical(const std::array<int16_t, kPixelCount>& raw, float activationThreshold) noexcept {
    runKernel<scalePhysicalStep>(*this, raw, activationThreshold);
}

void ChannelState::scaleVirtual(const VirtualLanes& sums, float activationThreshold) noexcept {
    runKernel<scaleVirtualStep>(*this, sums, activationThreshold);
}

void ChannelState::updateActivity(const VirtualLanes& strongestMembers) noexcept {
    runKernel<updateActivityStep>(*this, strongestMembers);
}

void ChannelState::resetGlobalStats() noexcept {
    everAboveNoise.fill(0);
    everActive.fill(0);
    maxAboveNoise.fill(0);
}

Pixel ChannelState::pixel(size_t lane) const noexcept {
    return Pixel{
        .value = value[lane],
        .gain = gain[lane],
        .normalizedValue = normalizedValue[lane],
        .peak = peak[lane],
        .trough = trough[lane],
        .active = active[lane] != 0,
        .aboveNoise = aboveNoise[lane] != 0,
        .everAboveNoise = everAboveNoise[lane] != 0,
        .everActive = everActive[lane] != 0,
        .maxAboveNoise = maxAboveNoise[lane],
        .index = index[lane],
    };
}

template <>
Pixel ChannelView<Pixel>::read(const ChannelState& state, size_t i) {
    return state.pixel(i);
}

template <>
VirtualPixel ChannelView<VirtualPixel>::read(const ChannelState& state, size_t i) {
    return VirtualPixel{state.pixel(virtualLane(i)), std::string(virtualChannelName(i))};
}

}  // namespace ZeltoTouch
