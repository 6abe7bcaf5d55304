// Region tracking of HandStats: which region of the sensor a touch belongs to.
#include <algorithm>
#include <array>
#include <limits>

#include "Shared/Algs/HandStats.h"
#include "Shared/Algs/Lanes.h"

namespace ZeltoTouch {

namespace {

constexpr size_t kChannelI = 8;
constexpr size_t kChannelK = 10;
constexpr size_t kChannelM = 12;
// Virtual pixels combining K with its neighbours towards the volume regions.
constexpr size_t kVirtualIJK = 18;
constexpr size_t kVirtualKLM = 19;
// How strong K's combination towards a volume region must be, relative to K alone.
constexpr float kChannelKShare = 0.7f;

using namespace Lanes;

constexpr size_t kPhysicalVectors = kFirstVirtualLane / kWidth;
using PhysicalVectors = std::array<Floats, kPhysicalVectors>;

// Per region, which physical lanes hold its channels (lane masks); the lane left over has none.
constexpr std::array<std::array<int32_t, kFirstVirtualLane>, kRegionCount> kRegionLanes = [] {
    std::array<std::array<int32_t, kFirstVirtualLane>, kRegionCount> lanes{};
    for (size_t p = 0; p < kPixelCount; ++p) {
        lanes[static_cast<size_t>(regionOfChannel(static_cast<int32_t>(p)))][p] = laneFlag(true);
    }
    return lanes;
}();

// The first lane holding the largest value of `vectors`, none of them NaN.
size_t firstLaneOfLargest(const PhysicalVectors& vectors) noexcept {
    const Floats largest = maxOfLanes(max(max(vectors[0], vectors[1]), max(vectors[2], vectors[3])));
    return firstLane<kPhysicalVectors>([&](size_t v) { return vectors[v] == largest; });
}

// The first two physical channels by maxAboveNoise, descending, in the order a stable sort would
// give: on ties the lower channel first. maxAboveNoise is never NaN (it only ever takes a value
// that compared greater), so the first is the first lane of the largest value and the second the
// same once the first is out of the running.
struct LeadingChannels {
    size_t first;
    size_t second;
};

LeadingChannels leadingByMaxAboveNoise(const ChannelState& channels) noexcept {
    const Floats outOfTheRunning = splat(-std::numeric_limits<float>::infinity());
    PhysicalVectors strength;
#pragma GCC unroll 4
    for (size_t v = 0; v < kPhysicalVectors; ++v) strength[v] = load(channels.maxAboveNoise, v);
    strength[kPhysicalVectors - 1][kWidth - 1] = outOfTheRunning[0];  // the lane of no channel
    const size_t first = firstLaneOfLargest(strength);
    const Ints firstNumber = splat(static_cast<int32_t>(first));
#pragma GCC unroll 4
    for (size_t v = 0; v < kPhysicalVectors; ++v) {
        strength[v] = select(laneNumbers(v) == firstNumber, outOfTheRunning, strength[v]);
    }
    return LeadingChannels{first, firstLaneOfLargest(strength)};
}

float regionMaxOf(const std::array<float, kRegionCount>& regionMax, PixelRegion region) noexcept {
    return regionMax[static_cast<size_t>(region)];  // regions are 0 to 3 by construction
}

}  // namespace

float HandStats::fuzzify(float x, float x0, float x1, float y0, float y1) noexcept {
    const float r = (x - x0) / (x1 - x0);
    return r * y1 + (1 - r) * y0;
}

float HandStats::fuzzifyAndClip(float x, float x0, float x1, float y0, float y1) noexcept {
    if (x <= x0) return y0;
    if (x >= x1) return y1;
    return fuzzify(x, x0, x1, y0, y1);
}

float HandStats::updateTimeBiasFactor(uint32_t timeMs) const noexcept {
    const float secondsSinceGesture =
        static_cast<float>(static_cast<double>(static_cast<uint32_t>(timeMs - lastGestureMs)) * 0.001);
    return fuzzifyAndClip(secondsSinceGesture, 0.3f, 1.0f, 0.65f, 1.0f);
}

void HandStats::updateRegionMax(const ChannelState& channels) noexcept {
    // The excess is never NaN and never -0 (a value of 75 gives +0), so the largest in any order
    // is the largest in channel order.
    PhysicalVectors excess;
#pragma GCC unroll 4
    for (size_t v = 0; v < kPhysicalVectors; ++v) {
        excess[v] = toFloats(load(channels.value, v)) - splat(static_cast<float>(kNoiseLevel));
    }
    for (size_t region = 0; region < kRegionCount; ++region) {  // no channel lacks a region: None stays 0
        Floats largest{};  // starts at 0: only an excess above 0 counts
#pragma GCC unroll 4
        for (size_t v = 0; v < kPhysicalVectors; ++v) {
            largest = max(select(load(kRegionLanes[region], v), excess[v], Floats{}), largest);
        }
        regionMax[region] = maxOfLanes(largest)[0];
    }
}

PixelRegion HandStats::updateActiveRegion(const ChannelState& channels, uint32_t timeMs) noexcept {
    PixelRegion region = regionOfChannel(peakActiveIndex);
    const auto [first, second] = leadingByMaxAboveNoise(channels);
    const float firstMax = channels.maxAboveNoise[first];
    const float secondMax = channels.maxAboveNoise[second];
    const PixelRegion firstRegion = regionOfChannel(static_cast<int32_t>(first));
    const PixelRegion secondRegion = regionOfChannel(static_cast<int32_t>(second));
    const float bias = updateTimeBiasFactor(timeMs);
    const float noise = static_cast<float>(kNoiseLevel) / activationThreshold;

    // Soon after a gesture, a runner-up in that gesture's region keeps the touch there.
    if (region != lastGestureRegion && secondMax > noise && firstRegion == region) {
        if (secondRegion == lastGestureRegion && secondMax > firstMax * bias) region = lastGestureRegion;
    }

    // K neighbours all three regions: a touch centred on it goes to a volume region when
    // K's combination towards that region is strong enough.
    if (peakActiveIndex == static_cast<int32_t>(kChannelK) && first == kChannelK && secondMax > noise) {
        const auto share = [&](PixelRegion volumeRegion) {
            return lastGestureRegion == volumeRegion && bias < kChannelKShare ? bias : kChannelKShare;
        };
        if (second == kChannelM) {
            if (channels.maxAboveNoise[virtualLane(kVirtualKLM)] > share(PixelRegion::VolumeDown) * firstMax) {
                region = PixelRegion::VolumeDown;
            }
        } else if (second == kChannelI) {
            if (channels.maxAboveNoise[virtualLane(kVirtualIJK)] > share(PixelRegion::VolumeUp) * firstMax) {
                region = PixelRegion::VolumeUp;
            }
        }
    }

    updateRegionMax(channels);
    return region;
}

PixelRegion HandStats::changeActiveRegion(const ChannelState& channels, int32_t strongestIndex) noexcept {
    const PixelRegion current = activeRegion;
    previousRegion = current;
    const PixelRegion candidate = regionOfChannel(strongestIndex);
    if (candidate == current) return current;
    if (current == PixelRegion::None || candidate == PixelRegion::None) return candidate;

    const float before = regionMaxOf(regionMax, current);
    const float ratioBefore = before > 0 ? regionMaxOf(regionMax, candidate) / before : 0.0f;
    updateRegionMax(channels);
    const float now = regionMaxOf(regionMax, current);
    const float drop =
        before > 0 ? static_cast<float>(std::max(static_cast<double>(before - now), 0.0) / before) : 0.0f;
    if (!(now > 0)) return candidate;

    // A falling current region (a lifting finger) needs up to five times the growth.
    regionSwitchGain = fuzzifyAndClip(drop, 0.2f, 0.5f, 1.3f, 5.0f);
    const float ratioNow = regionMaxOf(regionMax, candidate) / now;
    return ratioNow < ratioBefore * regionSwitchGain ? current : candidate;
}

}  // namespace ZeltoTouch
