/*
 * Tests the per-hand tracking in HandStats: touch score decay and clamping, tap features and the
 * tap rejection verdict, hold timing, the scan for the peak and strongest channel, the tap
 * classifier's evaluation gate and region tracking. Most tests build a ChannelState with
 * channelsAtGainOne, set only the lanes a case needs, and call one HandStats or SVM method
 * directly. HandStatsFrames instead drives updateHandState frame by frame through pixel A's lane.
 * Timestamps are uint32_t milliseconds, and several cases start near 2^32 so that every time
 * difference the code takes must wrap.
 */
#include "Shared/Algs/HandStats.h"

#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Algs/SVM.h"
#include "Tests/Shared/Algs/Channels.h"

namespace ZeltoTouch {
namespace {

// Channel A's values stay 0 unless touched, so the classifier does not evaluate and the touch
// score changes only where a test changes it.
class HandStatsFrames : public testing::Test {
protected:
    // A frame with pixel A touched (above noise at a normalised value) or not.
    void frame(uint32_t timeMs, bool touched, float normalizedValue = 2.0f) {
        // Lane 0 is pixel A; both flags take the same value, so a touched frame marks pixel A
        // active and above noise, and an untouched frame clears both.
        channels.active[0] = channels.aboveNoise[0] = laneFlag(touched);
        // An untouched frame resets the value to 0, so the default of 2.0 applies only while
        // touched; RejectedTapVerdictLastsOneFrameWithSuppression passes 0.5 for a weak touch.
        channels.normalizedValue[0] = touched ? normalizedValue : 0.0f;
        // Each call is one frame at timeMs, and the fixture's channels persist between calls, so a
        // lane a test sets by hand stays set for later frames.
        hand.updateHandState(channels, timeMs);
    }

    HandStats hand;
    // Every channel at gain 1 with zero readings, shared by all frames of one test.
    ChannelState channels = channelsAtGainOne();
};

// A finished touch with a peak of 2, for the tap features.
HandStats finishedTouch(uint32_t startMs, uint32_t endMs, uint32_t aboveNoiseStartMs, uint32_t lastGestureMs) {
    // Builds the state updateTapRejection reads without running any frames.
    HandStats hand;
    hand.touchStartMs = startMs;
    hand.touchEndMs = endMs;
    hand.aboveNoiseStartMs = aboveNoiseStartMs;
    hand.lastGestureMs = lastGestureMs;
    // With gain 1, this peak of 2 is what yields the peakAmplitude of 400 expected in
    // TapFeaturesOfAnAcceptedTap.
    hand.peakActiveValue = 2.0f;
    return hand;
}

TEST(HandStatsTest, DecayDependsOnGapSinceLastAboveNoisePeriod) {
    // The score shrinks as the gap grows: 10 becomes about 8.435 after 1 ms and 5.745 after 2 ms,
    // and it is 0 from 3 ms on; a negative score decays to the mirrored value.
    const std::tuple<float, uint32_t, float> cases[] = {  // score, ms since the period ended, decayed score
        {10.0f, 1, 8.435f}, {10.0f, 2, 5.745f}, {-10.0f, 2, -5.745f}, {10.0f, 3, 0.0f},
        {10.0f, 0, 0.0f},  // an end at this very frame wraps the gap to 2^32 - 1
    };
    // Each case uses a fresh HandStats, so no score or period carries over between cases.
    for (const auto& [score, sinceEndMs, expected] : cases) {
        HandStats hand;
        hand.touchScore = score;
        hand.aboveNoiseEndMs = 0xFFFFFFFFu;  // the gap wraps around 2^32 too
        // The sum wraps in uint32_t, so 0xFFFFFFFF + 1 gives 0, and the 1 ms gap is recovered only
        // through modular subtraction.
        hand.decayTouchScore(0xFFFFFFFFu + sinceEndMs);
        EXPECT_NEAR(hand.touchScore, expected, 0.001f) << score << " after " << sinceEndMs << " ms";
    }
    HandStats negativeZero;
    negativeZero.touchScore = -0.0f;
    negativeZero.decayTouchScore(5);
    // Decay must keep the sign of -0.0; signbit is checked because EXPECT_EQ against 0 cannot tell
    // -0 from +0.
    EXPECT_TRUE(std::signbit(negativeZero.touchScore));
}

TEST_F(HandStatsFrames, TouchScoreIsClampedAndDecaysWhenAboveNoisePeriodStarts) {
    // The bounds are ±100: 100.5 and -100.5 come back at the bound, and 99.5 is unchanged,
    // matching the fmin/fmax expression below.
    for (const float start : {100.5f, -100.5f, 99.5f}) {
        hand.touchScore = start;
        frame(1000, false);  // a frame the classifier does not evaluate adds 0
        EXPECT_EQ(hand.touchScore, std::fmin(std::fmax(start, -100.0f), 100.0f));
    }
    frame(1010, true);
    frame(1020, false);  // above-noise period ends at 1020
    hand.touchScore = 10;
    frame(1022, true);  // new period 2 ms later
    // The period ended at 1020 and restarts at 1022, a gap of 2 ms, so the score of 10 decays to
    // the same 5.745 as the 2 ms case in DecayDependsOnGapSinceLastAboveNoisePeriod.
    EXPECT_NEAR(hand.touchScore, 5.745f, 0.001f);
}

TEST(HandStatsTest, TapFeaturesOfAnAcceptedTap) {
    // A touch from 1000 to 1100 whose above-noise period began 10 ms earlier, with no recent
    // gesture (lastGestureMs is 0).
    HandStats hand = finishedTouch(1000, 1100, 990, 0);
    const ChannelState channels = channelsAtGainOne();
    // No channel was ever above noise or active, so only the timing and the peak feed the
    // features.
    hand.updateTapRejection(channels);
    EXPECT_EQ(hand.peakAmplitude, 400.0f);
    EXPECT_NEAR(hand.sd, 3.126f, 0.001f);
    EXPECT_NEAR(hand.tsd, 3.35f, 0.0001f);
    EXPECT_NEAR(hand.timeDurationRatio, 0.659f, 0.001f);
    EXPECT_NEAR(hand.tapSVMScore, 4.21f, 0.01f);

    // Here the gesture at 1070 is later than the above-noise start at 500, and sd comes out as 400
    // / 30 - 0.51, where 30 equals touchEndMs minus lastGestureMs (1100 - 1070).
    HandStats afterGesture = finishedTouch(1000, 1100, 500, 1070);  // a recent gesture limits the time
    afterGesture.updateTapRejection(channels);
    EXPECT_NEAR(afterGesture.sd, 400.0f / 30.0f - 0.51f, 1e-5f);
}

TEST(HandStatsTest, TapRejectionRules) {
    const struct {
        const char* name;
        uint32_t touchStartMs, touchEndMs, aboveNoiseStartMs, lastGestureMs;
        int aboveNoiseChannels;  // the first ones rose above noise in this gesture,
        int activatedChannels;   // and the first of those also became active
        bool rejected;
    } cases[] = {
        {"accepted", 1000, 1100, 990, 0, 0, 0, false},
        {"zero touch time gives tsd 0", 1100, 1100, 990, 0, 0, 0, true},
        {"twenty-two silent channels", 1000, 1100, 990, 0, 22, 0, true},
        {"twenty-one silent channels", 1000, 1100, 990, 0, 21, 0, false},
        {"all channels above noise, seventeen active", 1000, 1100, 990, 0, kChannelCount, 17, false},
        {"times wrapping around 2^32", 0xFFFFFFD0u, 0x34u, 0xFFFFFFC6u, 0x80000000u, 0, 0, false},
    };
    for (const auto& c : cases) {
        // The wrapping case repeats the accepted one's timing: from 0xFFFFFFD0 to 0x34 is 100 ms,
        // the above-noise start is 10 ms before the touch, and the last gesture is half the 32-bit
        // range away.
        HandStats hand = finishedTouch(c.touchStartMs, c.touchEndMs, c.aboveNoiseStartMs, c.lastGestureMs);
        ChannelState channels = channelsAtGainOne();
        // Flags go on the first lanes in frame order (physical, then virtual), so
        // aboveNoiseChannels minus activatedChannels is the count that rose above noise but never
        // became active.
        for (int i = 0; i < c.aboveNoiseChannels; ++i) channels.everAboveNoise[laneOf(i)] = laneFlag(true);
        for (int i = 0; i < c.activatedChannels; ++i) channels.everActive[laneOf(i)] = laneFlag(true);
        hand.updateTapRejection(channels);
        EXPECT_EQ(hand.tapRejected, c.rejected) << c.name;
        // nonActivePixels starts at 21 and drops by one per such channel: 22 give -1 and the tap
        // is rejected, 21 give 0 and it is accepted, and all 38 above noise with 17 active also
        // give 0.
        EXPECT_EQ(hand.nonActivePixels, 21 - (c.aboveNoiseChannels - c.activatedChannels)) << c.name;
    }
}

TEST_F(HandStatsFrames, HoldTimeWrapsAroundTwoToThe32) {
    hand.enableHoldSuppression = false;
    frame(0xFFFFFF00u, true);
    // 0xF4 is 0x100 + 0xF4 = 500 ms after 0xFFFFFF00 in wrapped time.
    frame(0xF4u, true);  // 500 ms later
    EXPECT_FALSE(hand.holding);
    frame(0xF5u, true);
    // Holding shows one millisecond later at 501 ms, so the hold begins only past 500 ms of touch.
    EXPECT_TRUE(hand.holding);
}

TEST_F(HandStatsFrames, RejectedTapVerdictLastsOneFrameWithSuppression) {
    frame(1000, true, 0.5f);  // too weak: tsd < 0
    frame(1400, false);
    // The touch ends at 1400, so this frame makes it a tap candidate with a rejection verdict, and
    // no tap is reported.
    EXPECT_TRUE(hand.tapCandidate && hand.tapRejected);
    EXPECT_FALSE(hand.tap);
    frame(1410, false);
    // One frame later both flags are cleared again.
    EXPECT_FALSE(hand.tapRejected || hand.tapCandidate);
}

// Physical channel numbers by letter, A being 0; P, D and U name the three regions the tests
// expect.
constexpr int B = 1, G = 6, H = 7, I = 8, K = 10, L = 11, M = 12, N = 13, O = 14;
constexpr PixelRegion P = PixelRegion::PlayPause, D = PixelRegion::VolumeDown, U = PixelRegion::VolumeUp;

// The scan over every channel: the peak among active channels and, while holding, the strongest
// channel, each the first in scan order (physical, then virtual) on a tie.
struct ScannedChannel {
    int channel;  // physical 0 to 14, then virtual 15 to 37
    bool active;
    float normalizedValue;
    int32_t index;  // a virtual channel's strongest member
};

TEST(HandScanTest, PeakAndStrongestChannelAreTheFirstOfTheLargest) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<ScannedChannel> channels;
        float previousPeak;
        float peak;
        int32_t peakIndex;     // -1: the previous one (5) stays
        PixelRegion strongest;  // the region a hold moves to
    } cases[] = {
        {"a tie keeps the earlier channel", {{B, true, 2.0f, B}, {H, true, 2.0f, H}}, 0, 2.0f, B, P},
        {"a virtual channel reports its member", {{B, true, 1.5f, B}, {kPixelCount + 17, true, 3.0f, H}}, 0, 3.0f, H,
         U},
        {"across vectors the physical channel first", {{L, true, 2.0f, L}, {kPixelCount + 2, true, 2.0f, H}}, 0, 2.0f,
         L, D},
        {"the peak only from active channels", {{B, true, 1.5f, B}, {kPixelCount + 22, false, 4.0f, M}}, 0, 1.5f, B, D},
        {"a NaN never wins", {{L, true, kNaN, L}, {H, true, 1.2f, H}}, 0, 1.2f, H, U},
        {"a lower peak leaves the previous one", {{H, true, 1.0f, H}}, 2.0f, 2.0f, -1, U},
        {"no strength above 0 is channel A", {{H, true, -1.0f, H}}, 0, 0.0f, -1, P},
    };
    for (const auto& c : cases) {
        ChannelState channels = channelsAtGainOne();
        for (const ScannedChannel& scanned : c.channels) {
            // Only the listed channels are set; every other lane keeps value 0, gain 1 and the
            // index given by channelsAtGainOne.
            const size_t lane = laneOf(scanned.channel);
            channels.active[lane] = laneFlag(scanned.active);
            channels.normalizedValue[lane] = scanned.normalizedValue;
            channels.index[lane] = scanned.index;
        }
        HandStats hand;
        hand.peakActiveValue = c.previousPeak;
        // A previous peak index of 5 shows through whenever the scan finds no active value above
        // the previous peak.
        hand.peakActiveIndex = 5;
        // The hand is touching and holding, so updateHandState also moves the hold to the
        // strongest channel's region.
        hand.touching = hand.holding = true;
        hand.activeRegion = c.strongest == P ? U : P;  // so that the strongest channel moves the hold
        hand.updateHandState(channels, 1000);
        EXPECT_EQ(hand.peakActiveValue, c.peak) << c.name;
        // A peakIndex of -1 in a case stands for the untouched 5.
        EXPECT_EQ(hand.peakActiveIndex, c.peakIndex < 0 ? 5 : c.peakIndex) << c.name;
        EXPECT_EQ(hand.activeRegion, c.strongest) << c.name;
    }
}

// The tap classifier.
// Scores a frame whose channel values are given (physical first, the rest 0).
float score(const std::vector<int32_t>& values, float activationThreshold = 200.0f) {
    ChannelState channels = channelsAtGainOne();
    // Entry i is channel i in frame order, so the first 15 entries are physical channels.
    for (size_t i = 0; i < values.size(); ++i) channels.value[laneOf(static_cast<int>(i))] = values[i];
    SVM svm;
    svm.updateSVMScore(channels, activationThreshold, 0);
    // A score of exactly 0 is taken as "not evaluated" by the test below.
    return svm.getSVMScore();
}

// The cases bear out the gate: a leader of 200 with 75 behind is not evaluated, 150 with 76 is, a
// lone 201 is, and no values at all is not.
TEST(SVMTest, EvaluatesOnlyWithALeaderAboveThresholdOrARunnerUpAboveNoise) {
    const std::pair<std::vector<int32_t>, bool> cases[] = {
        {{200, 75}, false}, {{150, 76}, true}, {{201}, true}, {{76, 76}, true}, {{}, false},
    };
    for (const auto& [values, evaluated] : cases) {
        EXPECT_EQ(score(values) != 0.0f, evaluated) << testing::PrintToString(values);
    }
    // With the threshold raised to 300, a lone 300 is not evaluated, so the leader must be
    // strictly above the threshold.
    EXPECT_EQ(score({300}, 300.0f), 0.0f);
}

// Region tracking: which region a touch belongs to, and when a hold moves to another.

TEST(RegionTrackingTest, TimeBiasFactorFadesFromLastGestureAndInterpolationClips) {
    // The factor is 0.65 up to 300 ms after the last gesture and 1.0 from 1000 ms, linear in
    // between: 650 ms, the midpoint, gives 0.825.
    const std::pair<uint32_t, float> cases[] = {{0, 0.65f}, {300, 0.65f}, {650, 0.825f}, {1000, 1.0f}, {60000, 1.0f}};
    for (const auto& [sinceGestureMs, factor] : cases) {
        HandStats hand;
        hand.lastGestureMs = 0xFFFFFF00u;  // the difference wraps around 2^32
        EXPECT_NEAR(hand.updateTimeBiasFactor(0xFFFFFF00u + sinceGestureMs), factor, 1e-6f) << sinceGestureMs;
    }
    // fuzzify maps linearly without clipping: 2.0 on the input range 0..1 maps to 20 on the output
    // range 0..10; fuzzifyAndClip holds inputs below 0.2 at 1.3 and above 0.5 at 5.
    EXPECT_FLOAT_EQ(HandStats::fuzzify(2.0f, 0.0f, 1.0f, 0.0f, 10.0f), 20.0f);  // not clipped
    EXPECT_EQ(HandStats::fuzzifyAndClip(0.1f, 0.2f, 0.5f, 1.3f, 5.0f), 1.3f);
    EXPECT_EQ(HandStats::fuzzifyAndClip(0.9f, 0.2f, 0.5f, 1.3f, 5.0f), 5.0f);
}

struct BiasCase {
    const char* name;
    // The physical channel with the peak active value, stored as peakActiveIndex.
    int peakChannel;
    std::vector<std::pair<int, float>> maxAboveNoise;  // physical channels
    PixelRegion lastGestureRegion;
    uint32_t sinceGestureMs;
    float klm, ijk;  // virtual pixels' maxAboveNoise
    PixelRegion expected;
};

TEST(RegionTrackingTest, ActiveRegionFollowsTheLastGestureAndChannelK) {
    const BiasCase cases[] = {
        {"runner-up in the last gesture's region wins", H, {{H, 2.0f}, {L, 1.5f}}, D, 200, 0, 0, D},
        {"runner-up too weak", H, {{H, 2.0f}, {L, 1.2f}}, D, 200, 0, 0, U},
        {"bias faded after one second", H, {{H, 2.0f}, {L, 1.9f}}, D, 1000, 0, 0, U},
        {"runner-up below noise", H, {{H, 0.5f}, {L, 0.375f}}, D, 200, 0, 0, U},
        {"a tie keeps the lower channel first", H, {{H, 2.0f}, {L, 2.0f}}, D, 200, 0, 0, D},
        {"K towards volume down", K, {{K, 2.0f}, {M, 1.0f}}, P, 2000, 1.5f, 0, D},
        {"K combination too weak", K, {{K, 2.0f}, {M, 1.0f}}, P, 2000, 1.4f, 0, P},
        {"K share follows the bias after a volume-down gesture", K, {{K, 2.0f}, {M, 1.0f}}, D, 200, 1.35f, 0, D},
        {"K share fixed after another gesture", K, {{K, 2.0f}, {M, 1.0f}}, P, 200, 1.35f, 0, P},
        {"K towards volume up", K, {{K, 2.0f}, {I, 1.0f}}, P, 2000, 0, 1.5f, U},
        {"the K rule needs K first", K, {{M, 2.0f}, {K, 1.0f}}, P, 2000, 5.0f, 0, P},
        {"all equal keeps the peak's region", G, {}, P, 200, 0, 0, U},
        {"the last channel leads, the runner-up before it", O, {{O, 2.0f}, {H, 1.5f}}, U, 200, 0, 0, U},
        {"the runner-up is the last channel", H, {{H, 2.0f}, {N, 1.9f}, {O, 1.95f}}, D, 200, 0, 0, D},
        {"a tie behind the leader keeps the lower channel second", B, {{B, 2.0f}, {H, 1.5f}, {L, 1.5f}}, U, 200, 0, 0,
         U},
    };
    for (const BiasCase& c : cases) {
        ChannelState channels = channelsAtGainOne();
        HandStats hand;
        hand.peakActiveIndex = c.peakChannel;
        // Only the listed physical channels get a maxAboveNoise; the rest stay 0, which is why a
        // case with no entries has all channels equal.
        for (const auto& [channel, value] : c.maxAboveNoise) channels.maxAboveNoise[laneOf(channel)] = value;
        hand.lastGestureRegion = c.lastGestureRegion;
        // The gesture is at 5000 and the call at 5000 + sinceGestureMs, so 200 ms gives the time
        // bias factor 0.65 and from 1000 ms on it is 1.0.
        hand.lastGestureMs = 5000;
        // Virtual lanes 19 and 18 carry the klm and ijk values that the K cases set.
        channels.maxAboveNoise[virtualLane(19)] = c.klm;
        channels.maxAboveNoise[virtualLane(18)] = c.ijk;
        EXPECT_EQ(hand.updateActiveRegion(channels, 5000 + c.sinceGestureMs), c.expected) << c.name;
    }
}

TEST(RegionTrackingTest, ActiveRegionRefreshesRegionMax) {
    ChannelState channels = channelsAtGainOne();
    channels.value[B] = 175;
    channels.value[H] = 95;
    channels.value[L] = 60;
    channels.value[N] = -500;
    HandStats hand;
    hand.updateActiveRegion(channels, 0);
    // regionMax keeps each region's largest excess of value over 75: B's 175 gives 100 and H's 95
    // gives 20, while L's 60 and N's -500 give none.
    EXPECT_EQ(hand.regionMax, (std::array<float, kRegionCount>{0, 100, 0, 20}));
    channels.value[O] = 300;  // the last physical lane
    channels.value[B] = 75;   // no excess
    hand.updateActiveRegion(channels, 0);
    // The second call recomputes rather than accumulates: B drops to 0, O's 300 gives 225, and H
    // keeps its 20.
    EXPECT_EQ(hand.regionMax, (std::array<float, kRegionCount>{0, 0, 225, 20}));
}

}  // namespace
}  // namespace ZeltoTouch
