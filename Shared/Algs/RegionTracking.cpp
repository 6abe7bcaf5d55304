// Region tracking of HandStats: which region of the sensor a touch belongs to.
#include <algorithm>
#include <array>

#include "Shared/Algs/HandStats.h"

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

// The first two physical channels by maxAboveNoise, descending, in the order a stable sort would
// give: on ties the lower channel first. maxAboveNoise is never NaN (it only ever takes a value
// that compared greater), so one pass finds them.
struct LeadingChannels {
    size_t first;
    size_t second;
};

LeadingChannels leadingByMaxAboveNoise(const ChannelState& channels) noexcept {
    const auto& strength = channels.maxAboveNoise;
    LeadingChannels leading = strength[1] > strength[0] ? LeadingChannels{1, 0} : LeadingChannels{0, 1};
    for (size_t p = 2; p < kPixelCount; ++p) {
        const bool beatsFirst = strength[p] > strength[leading.first];
        const bool beatsSecond = strength[p] > strength[leading.second];
        leading.second = beatsFirst ? leading.first : beatsSecond ? p : leading.second;
        leading.first = beatsFirst ? p : leading.first;
    }
    return leading;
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
    regionMax.fill(0);
    for (size_t p = 0; p < kPixelCount; ++p) {  // every physical channel has a region
        const float excess = static_cast<float>(channels.value[p]) - static_cast<float>(kNoiseLevel);
        float& max = regionMax[static_cast<size_t>(regionOfChannel(static_cast<int32_t>(p)))];
        max = excess > max ? excess : max;  // max starts at 0: only an excess above 0 counts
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
