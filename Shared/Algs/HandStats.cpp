#include "Shared/Algs/HandStats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Shared/Algs/LaneKernels.h"
#include "Shared/Algs/Lanes.h"

namespace ZeltoTouch {

namespace {

using namespace Lanes;

// Channels allowed to rise above noise without activating before a tap looks accidental.
constexpr int32_t kNonActivePixelAllowance = 21;

// The channels of vector v that rose above noise in this gesture without ever becoming active.
Ints aboveNoiseNeverActive(const ChannelState& channels, size_t v) noexcept {
    return load(channels.everAboveNoise, v) & ~load(channels.everActive, v);
}

// Every channel at once, as the frame step reads them. A channel's strength is its
// normalizedValue, or 0 where that is negative.
struct FrameScan {
    void read(const ChannelState& channels, float previousPeak) noexcept {
        Ints anyAboveNoise{};
        Ints anyActive{};
        Ints silent{};
        const Floats peakBefore = splat(previousPeak);
        Floats peak = peakBefore;
        Floats strongest{};
#pragma GCC unroll 10
        for (size_t v = 0; v < kVectorCount; ++v) {
            const Floats n = load(channels.normalizedValue, v);
            strength[v] = select(n < Floats{}, Floats{}, n);
            const Ints active = load(channels.active, v);
            anyActive |= active;
            anyAboveNoise |= load(channels.aboveNoise, v);
            silent -= aboveNoiseNeverActive(channels, v);  // a true lane is -1
            // A NaN strength never wins, as it compares greater than nothing.
            peak = max(select(active, strength[v], peakBefore), peak);
            strongest = max(strength[v], strongest);
        }
        this->anyAboveNoise = anyLane(anyAboveNoise)[0] != 0;
        this->anyActive = anyLane(anyActive)[0] != 0;
        silentChannels = sumOfLanes(silent);
        peakActive = maxOfLanes(peak)[0];
        strongestStrength = maxOfLanes(strongest)[0];
    }

    // The first active channel of the largest strength, where that exceeds the previous peak.
    size_t peakActiveLane(const ChannelState& channels) const noexcept {
        const Floats peak = splat(peakActive);
        return firstLane<kVectorCount>(
            [&](size_t v) { return load(channels.active, v) & (strength[v] == peak); });
    }
    // The first channel of the largest strength; none when no strength is above 0.
    size_t strongestLane() const noexcept {
        if (!(strongestStrength > 0)) return kLaneCount;
        const Floats strongest = splat(strongestStrength);
        return firstLane<kVectorCount>([&](size_t v) { return strength[v] == strongest; });
    }

    std::array<Floats, kVectorCount> strength;
    bool anyAboveNoise;
    bool anyActive;
    int32_t silentChannels;  // above noise in this gesture, never active
    float peakActive;        // the previous peak, or the largest strength of an active channel above it
    float strongestStrength;
};

[[gnu::always_inline]] inline void scanFrame(FrameScan& scan, const ChannelState& channels,
                                             float previousPeak) noexcept {
    scan.read(channels, previousPeak);
}

}  // namespace

void HandStats::Reset() noexcept {
    touchScore = 0;
    peakAmplitude = 0;
    peakActiveValue = 0;
    peakActiveIndex = 0;
}

void HandStats::SetDecayParameters() noexcept { decayBase = 7.389056f; }

void HandStats::updateHandState(const ChannelState& channels, uint32_t timeMs) noexcept {
    FrameScan scan;
    runKernel<scanFrame>(scan, channels, peakActiveValue);
    if (scan.peakActive > peakActiveValue) {
        peakActiveIndex = channels.index[scan.peakActiveLane(channels)];
        peakActiveValue = scan.peakActive;
    }

    wasTouching = touching;
    touching = scan.anyActive;
    wasAboveNoise = aboveNoise;
    aboveNoise = scan.anyAboveNoise;

    if (touching) {
        // `holding` is still the previous frame's decision here. Without a strength above 0 the
        // strongest channel is A.
        if (holding) {
            const size_t strongest = scan.strongestLane();
            activeRegion = changeActiveRegion(channels, strongest == kLaneCount ? 0 : channels.index[strongest]);
        } else {
            activeRegion = updateActiveRegion(channels, timeMs);
        }
    }

    if (aboveNoise && !wasAboveNoise) aboveNoiseStartMs = timeMs;
    if (wasAboveNoise && !aboveNoise) aboveNoiseEndMs = timeMs;
    if (touching && !wasTouching) touchStartMs = timeMs;
    if (wasTouching && !touching) touchEndMs = timeMs;

    updateTouchScore(channels, timeMs);
    updateTapRejection(scan.silentChannels);

    wasHolding = holding;
    wasHoldTimeElapsed = holdTimeElapsed;
    wasHoldSuppressed = holdSuppressed;

    // Hold decision. A granted hold survives a later drop of the score; a suppressed hold
    // turns into a hold once the score reaches the threshold.
    const bool overHoldTime = touching && static_cast<uint32_t>(timeMs - touchStartMs) > holdTimeoutMs;
    if (enableHoldSuppression) {
        const bool scoreTooLow = touchScore < holdScoreThreshold;
        holding = overHoldTime && (wasHolding || !scoreTooLow);
        holdSuppressed = overHoldTime && scoreTooLow && !wasHolding;
        holdTimeElapsed = overHoldTime;
    } else {
        holding = overHoldTime;
    }

    // Tap decision, from the verdict updateTapRejection just gave for this frame.
    const bool touchEnded = !touching && wasTouching;
    tapCandidate = touchEnded && !wasHoldTimeElapsed;
    if (enableTapSuppression) {
        tap = tapCandidate && !tapRejected;
        // The verdict outlives this step only on the frame that ends a tap candidate.
        if (!tapCandidate) tapRejected = false;
    } else {
        tap = tapCandidate;
    }

    if (tap || (wasHolding && !holding)) {
        lastGestureMs = timeMs;
        lastGestureRegion = activeRegion;
    }
}

void HandStats::updateTouchScore(const ChannelState& channels, uint32_t timeMs) noexcept {
    svm.updateSVMScore(channels, activationThreshold, timeMs);
    if (aboveNoise && !wasAboveNoise && touchScore != 0) decayTouchScore(timeMs);
    touchScore = touchScore + svm.getSVMScore();
    if (touchScore > touchScoreLimit) {
        touchScore = touchScoreLimit;
    } else if (touchScore < -touchScoreLimit) {
        touchScore = -touchScoreLimit;
    }
}

void HandStats::decayTouchScore(uint32_t timeMs) noexcept {
    const double sign = std::signbit(touchScore) ? -1.0 : 1.0;
    // Milliseconds since the last above-noise period ended, less one; an end at this very
    // frame wraps to 2^32 - 1.
    const double elapsed = static_cast<double>(static_cast<uint32_t>(timeMs - aboveNoiseEndMs - 1u));
    const double divisor = static_cast<double>(decayBase - 1.0f);
    double kept = (1.0 - std::exp(elapsed) / divisor) * std::fabs(static_cast<double>(touchScore));
    kept = kept > 0.0 ? kept : 0.0;  // also maps NaN to 0
    touchScore = static_cast<float>(sign * kept);
}

void HandStats::updateTapRejection(const ChannelState& channels) noexcept {
    Ints silent{};
#pragma GCC unroll 10
    for (size_t v = 0; v < kVectorCount; ++v) silent -= aboveNoiseNeverActive(channels, v);
    updateTapRejection(sumOfLanes(silent));
}

void HandStats::updateTapRejection(int32_t aboveNoiseNeverActive) noexcept {
    peakAmplitude = peakActiveValue * activationThreshold;

    // Above-noise time of this touch, counted from the last gesture if that ended later.
    const uint32_t aboveNoiseMs = std::min(static_cast<uint32_t>(touchEndMs - aboveNoiseStartMs),
                                           static_cast<uint32_t>(touchEndMs - lastGestureMs));
    const uint32_t touchMs = touchEndMs - touchStartMs;

    sd = 0;
    tsd = 0;
    timeDurationRatio = 0;
    nonActivePixels = 0;
    if (aboveNoiseMs != 0) {
        sd = peakAmplitude / static_cast<float>(aboveNoiseMs) - 0.51f;
        timeDurationRatio = static_cast<float>(touchMs) / static_cast<float>(aboveNoiseMs) - 0.25f;
    }
    if (touchMs != 0) tsd = peakAmplitude / static_cast<float>(touchMs) - 0.65f;
    nonActivePixels = kNonActivePixelAllowance - aboveNoiseNeverActive;

    tapSVMScore = (static_cast<float>(nonActivePixels) * kTapNonActivePixelsWeight) +
                  (sd * kTapSdWeight + timeDurationRatio * kTapTimeDurationRatioWeight) - kTapScoreOffset;

    tapRejected = tsd <= 0 || sd < 0 || nonActivePixels < 0 || timeDurationRatio < 0 || tapSVMScore < 0;
}

}  // namespace ZeltoTouch
