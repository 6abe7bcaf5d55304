/*
 * Turns each frame's physical readings and virtual-channel sums into scaled and normalised values,
 * and runs every channel's hysteresis and gesture statistics four lanes per vector operation. Each
 * public method hands one step function to runKernel. updateFrame does the whole frame in one
 * pass: physical lanes are scaled and judged first, the image's updateValuesStep then runs on
 * them, the image's sums are scaled into the virtual lanes, and the virtual lanes' indices are
 * replaced by the image's strongest members. The ChannelView specialisations read lanes back as
 * Pixel or VirtualPixel records.
 */
#include "Shared/Algs/ChannelState.h"

#include <cstring>
#include <string>

#include "Shared/Algs/LaneKernels.h"
#include "Shared/Algs/Lanes.h"
#include "Shared/Algs/VirtualImage.h"
#include "Shared/Algs/VirtualImageStep.h"

namespace ZeltoTouch {

namespace {

using namespace Lanes;

// Vectors covering lanes 0 to 15; with four lanes a vector, 4.
constexpr size_t kPhysicalVectors = kFirstVirtualLane / Lanes::kWidth;

// Hysteresis: an active channel drops out at this fraction of its peak, an inactive one comes
// back above its trough divided by it (and in any case above 1.0).
constexpr float kHysteresis = 0.6f;

// The constants of the activity step, made once per pass.
struct ActivityConstants {
    Floats hysteresis = splat(kHysteresis);
    Floats one = splat(1.0f);
    Ints noise = splat(kNoiseLevel);
};

// Hysteresis and statistics of vector v from this frame's value and normalizedValue and the state
// of the previous frame.
[[gnu::always_inline]] inline void updateActivityVector(ChannelState& channels, size_t v, Ints value, Floats n,
                                                        const ActivityConstants& constants) noexcept {
    Floats highest = load(channels.peak, v);
    Floats lowest = load(channels.trough, v);
    // The threshold from the previous frame's state. The inactive one is the larger of
    // trough / 0.6 and 1.0, and 1.0 when the quotient is NaN.
    const Floats fromTrough = lowest / constants.hysteresis;
    const Floats inactiveThreshold = select(fromTrough > constants.one, fromTrough, constants.one);
    // Active lanes use peak × 0.6, inactive ones the trough threshold: a peak of 2.0 drops out at
    // 1.2 or below, and a trough of 0.9 needs above 1.5 to return.
    const Floats threshold = select(load(channels.active, v), highest * constants.hysteresis, inactiveThreshold);

    // Strictly greater, so a value equal to the threshold counts as inactive.
    const Ints isActive = n > threshold;
    // While active the peak climbs with n; when inactive it restarts at n, so the next activation
    // begins from the current value.
    highest = select(isActive, max(n, highest), n);
    // Mirrors the peak: reset to n while active, tracking the minimum while inactive. For example,
    // a trough of 0.9 and n = 0.5 give a trough of 0.5 and a threshold of 1.0 next frame, because
    // 0.5 / 0.6 ≈ 0.83 is below 1.0.
    lowest = select(isActive, n, min(n, lowest));
    store(channels.active, v, isActive);
    store(channels.peak, v, highest);
    store(channels.trough, v, lowest);
    // Sticky over the gesture; only resetGlobalStats clears it.
    store(channels.everActive, v, load(channels.everActive, v) | isActive);

    // Noise is judged on the scaled integer value, not on the normalised one.
    const Ints isAboveNoise = value > constants.noise;
    store(channels.aboveNoise, v, isAboveNoise);
    store(channels.everAboveNoise, v, load(channels.everAboveNoise, v) | isAboveNoise);
    const Floats highestAboveNoise = load(channels.maxAboveNoise, v);
    // Changes only on above-noise frames. Starting from 0 after a reset, only a positive n can
    // raise it.
    store(channels.maxAboveNoise, v, select(isAboveNoise & (n > highestAboveNoise), n, highestAboveNoise));
}

// One vector of readings into value and normalizedValue; with `constants`, its activity too.
[[gnu::always_inline]] inline void scaleVector(ChannelState& channels, size_t v, Ints raw, Floats threshold,
                                               const ActivityConstants* constants) noexcept {
    // Gain × raw is computed in float and truncated toward zero: gain 1.5 with raw −3 gives −4.5,
    // stored as −4.
    const Ints scaled = truncateToInt32(load(channels.gain, v) * toFloats(raw));
    const Floats n = toFloats(scaled) / threshold;
    store(channels.value, v, scaled);
    store(channels.normalizedValue, v, n);
    // A null pointer only scales; activity is then left for updateActivity.
    if (constants != nullptr) updateActivityVector(channels, v, scaled, n, *constants);
}

constexpr const ActivityConstants* kScaleOnly = nullptr;

// Readings 0 to 7 and 7 to 14 as two vectors of eight, both within the array; lane 15 reads 0.
[[gnu::always_inline]] inline std::array<Ints, kPhysicalVectors> physicalReadings(
    const std::array<int16_t, kPixelCount>& raw) noexcept {
    using Shorts = int16_t __attribute__((vector_size(16)));
    Shorts first;
    Shorts last;
    std::memcpy(&first, raw.data(), sizeof first);
    // Starts at reading kPixelCount − 8, so this vector overlaps the first one at reading 7. Both
    // copies stay inside the array.
    std::memcpy(&last, raw.data() + kPixelCount - 8, sizeof last);
    // Converts each int16 to int32 with its sign kept.
    const auto widen = [](auto shorts) { return __builtin_convertvector(shorts, Ints); };
    // Elements 1 to 4 of `last` are readings 8 to 11. The last vector takes readings 12 to 14 and
    // element 0 of the zero vector, so lane 15 reads 0.
    return {widen(__builtin_shufflevector(first, first, 0, 1, 2, 3)),
            widen(__builtin_shufflevector(first, first, 4, 5, 6, 7)),
            widen(__builtin_shufflevector(last, last, 1, 2, 3, 4)),
            widen(__builtin_shufflevector(last, Shorts{}, 5, 6, 7, 8))};
}

[[gnu::always_inline]] inline void scalePhysicalStep(ChannelState& channels,
                                                     const std::array<int16_t, kPixelCount>& raw,
                                                     float activationThreshold,
                                                     const ActivityConstants* constants) noexcept {
    const std::array<Ints, kPhysicalVectors> readings = physicalReadings(raw);
    const Floats threshold = splat(activationThreshold);
#pragma GCC unroll 4
    for (size_t v = 0; v < kPhysicalVectors; ++v) scaleVector(channels, v, readings[v], threshold, constants);
}

[[gnu::always_inline]] inline void scaleVirtualStep(ChannelState& channels, const VirtualLanes& sums,
                                                    float activationThreshold,
                                                    const ActivityConstants* constants) noexcept {
    const Floats threshold = splat(activationThreshold);
#pragma GCC unroll 6
    for (size_t v = 0; v < kVirtualLaneCount / kWidth; ++v) {
        // Virtual vectors are stored after the physical ones, from lane kFirstVirtualLane on.
        scaleVector(channels, kPhysicalVectors + v, low16Signed(load(sums, v)), threshold, constants);
    }
}

[[gnu::always_inline]] inline void takeStrongestMembers(ChannelState& channels,
                                                        const VirtualLanes& strongestMembers) noexcept {
#pragma GCC unroll 6
    for (size_t v = 0; v < kVirtualLaneCount / kWidth; ++v) {
        // Only virtual lanes are overwritten; each physical lane keeps its own index.
        store(channels.index, kPhysicalVectors + v, load(strongestMembers, v));
    }
}

[[gnu::always_inline]] inline void updateActivityStep(ChannelState& channels,
                                                      const VirtualLanes& strongestMembers) noexcept {
    const ActivityConstants constants;
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) {
        // Reads the stored value and normalizedValue, so scalePhysical and scaleVirtual must have
        // run for this frame first.
        updateActivityVector(channels, v, load(channels.value, v), load(channels.normalizedValue, v), constants);
    }
    takeStrongestMembers(channels, strongestMembers);
}

// The frame's one pass: each channel's activity is decided while its reading is at hand, the
// virtual channels' sums once the physical values are in.
[[gnu::always_inline]] inline void updateFrameStep(ChannelState& channels, const std::array<int16_t, kPixelCount>& raw,
                                                   float activationThreshold, VirtualImage& image) noexcept {
    const ActivityConstants constants;
    scalePhysicalStep(channels, raw, activationThreshold, &constants);
    // Must follow scalePhysicalStep, since it works on this frame's physical values.
    VirtualImageStep::updateValuesStep(image, channels);
    scaleVirtualStep(channels, image.values, activationThreshold, &constants);
    // Done last, after the virtual sums are scaled, as in updateActivityStep.
    takeStrongestMembers(channels, image.maxPixelIndices);
}

}  // namespace

ChannelState::ChannelState(const VirtualImage& image) {
    for (size_t p = 0; p < kPixelCount; ++p) {
        gain[p] = channelGain(static_cast<int>(p));
        // A physical channel's index is its own lane number.
        index[p] = static_cast<int32_t>(p);
    }
    for (size_t v = 0; v < kVirtualPixelCount; ++v) {
        gain[virtualLane(v)] = image.normalizationFactors.at(v);
        // The name's first character as an unsigned code, so values are 0 to 255. updateFrame or
        // updateActivity replaces it.
        index[virtualLane(v)] = static_cast<unsigned char>(image.names.at(v).at(0));
    }
}

void ChannelState::scalePhysical(const std::array<int16_t, kPixelCount>& raw, float activationThreshold) noexcept {
    // Only scales; active, peak, trough and the statistics stay untouched until updateActivity.
    runKernel<scalePhysicalStep>(*this, raw, activationThreshold, kScaleOnly);
}

void ChannelState::scaleVirtual(const VirtualLanes& sums, float activationThreshold) noexcept {
    runKernel<scaleVirtualStep>(*this, sums, activationThreshold, kScaleOnly);
}

void ChannelState::updateActivity(const VirtualLanes& strongestMembers) noexcept {
    runKernel<updateActivityStep>(*this, strongestMembers);
}

void ChannelState::updateFrame(const std::array<int16_t, kPixelCount>& raw, float activationThreshold,
                               VirtualImage& image) noexcept {
    runKernel<updateFrameStep>(*this, raw, activationThreshold, image);
}

void ChannelState::resetGlobalStats() noexcept {
    everAboveNoise.fill(0);
    everActive.fill(0);
    // Back to 0, so afterwards only a positive normalised value can raise maxAboveNoise again.
    maxAboveNoise.fill(0);
}

Pixel ChannelState::pixel(size_t lane) const noexcept {
    // Flags turn from lane masks into bool by testing for nonzero.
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
    // Virtual channel i lives at lane kFirstVirtualLane + i; its name is copied into the record.
    return VirtualPixel{state.pixel(virtualLane(i)), std::string(virtualChannelName(i))};
}

}  // namespace ZeltoTouch
