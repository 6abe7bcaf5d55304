#include "Shared/Algs/ChannelState.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Algs/Algs.h"
#include "Shared/Algs/Lanes.h"
#include "Shared/Algs/VirtualImage.h"
#include "Tests/Shared/Algs/Channels.h"

namespace ZeltoTouch {
namespace {

// One frame in which the channel in `lane` reads `reading` and every other channel 0: a physical
// channel through its raw reading, a virtual one through its sum.
void feed(ChannelState& channels, size_t lane, int reading, float activationThreshold = 100.0f) {
    std::array<int16_t, kPixelCount> raw{};
    VirtualLanes sums{};
    if (lane < kPixelCount) {
        raw[lane] = static_cast<int16_t>(reading);
    } else {
        sums[lane - kFirstVirtualLane] = reading;
    }
    channels.scalePhysical(raw, activationThreshold);
    channels.scaleVirtual(sums, activationThreshold);
    channels.updateActivity({});
}

// Lanes at both ends of every vector kind: physical first and last, virtual first and last.
constexpr size_t kProbeLanes[] = {0, 3, 14, virtualLane(0), virtualLane(22)};

TEST(ChannelStateTest, ActivityFollowsThresholdsRelativeToPeakAndTroughInEveryLaneAlone) {
    // Gain 1 and threshold 100: a reading r gives normalizedValue r / 100.
    const std::vector<std::pair<int, bool>> cases[] = {  // readings, each with the activity after it
        {{100, false}, {101, true}},                             // on strictly above one
        {{200, true}, {121, true}, {120, false}},                // off at six tenths of the peak
        {{200, true}, {120, false}, {200, false}, {201, true}},  // back on above the trough over six tenths
        {{200, true}, {30, false}, {100, false}, {101, true}},   // a low trough leaves the threshold at one
        {{-50, false}, {100, false}, {101, true}},               // so does a negative reading
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        for (const size_t lane : kProbeLanes) {
            ChannelState channels = channelsAtGainOne();
            for (const auto& [reading, active] : cases[c]) {
                feed(channels, lane, reading);
                const std::string where = "case " + std::to_string(c) + ", lane " + std::to_string(lane);
                EXPECT_EQ(channels.active[lane], laneFlag(active)) << where << ", reading " << reading;
                int activeLanes = 0;
                for (const int32_t flag : channels.active) activeLanes += flag != 0;
                EXPECT_EQ(activeLanes, active ? 1 : 0) << where << ": other lanes moved";
            }
        }
    }
}

TEST(ChannelStateTest, ScalesByGainTruncatingTowardZero) {
    ChannelState channels = channelsAtGainOne();
    channels.gain[1] = channels.gain[2] = 1.9219f;
    channels.gain[virtualLane(2)] = 0.6667f;
    std::array<int16_t, kPixelCount> raw{};
    raw[1] = 100;
    raw[2] = -100;
    channels.scalePhysical(raw, 200.0f);
    EXPECT_EQ(channels.value[1], 192);  // 192.19
    EXPECT_EQ(channels.value[2], -192);
    EXPECT_FLOAT_EQ(channels.normalizedValue[2], -192.0f / 200.0f);

    VirtualLanes sums{};
    sums[2] = 40000;  // the low 16 bits read as signed: -25536
    channels.scaleVirtual(sums, 200.0f);
    EXPECT_EQ(channels.value[virtualLane(2)], static_cast<int32_t>(0.6667f * -25536.0f));
}

TEST(ChannelStateTest, TruncationSaturatesInEveryLaneAlone) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const std::pair<float, int32_t> cases[] = {
        {192.19f, 192},
        {-192.19f, -192},
        {-0.5f, 0},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, std::numeric_limits<int32_t>::max()},
        {3e9f, std::numeric_limits<int32_t>::max()},
        {kInfinity, std::numeric_limits<int32_t>::max()},
        {-2147483648.0f, std::numeric_limits<int32_t>::min()},
        {-3e9f, std::numeric_limits<int32_t>::min()},
        {-kInfinity, std::numeric_limits<int32_t>::min()},
        {kNaN, 0},
    };
    for (const auto& [input, expected] : cases) {
        for (size_t lane = 0; lane < Lanes::kWidth; ++lane) {  // the others hold values in range
            Lanes::Floats x = {1.5f, -1.5f, 7.9f, -0.0f};
            Lanes::Ints truncated = {1, -1, 7, 0};
            x[lane] = input;
            truncated[lane] = expected;
            const Lanes::Ints result = Lanes::truncateToInt32(x);
            for (size_t i = 0; i < Lanes::kWidth; ++i) {
                EXPECT_EQ(result[i], truncated[i]) << input << " in lane " << lane;
            }
        }
    }
}

TEST(ChannelStateTest, NoiseLevelIsSeventyFiveAndGlobalStatsAreSticky) {
    for (const size_t lane : kProbeLanes) {
        ChannelState channels = channelsAtGainOne();
        feed(channels, lane, 75, 200.0f);
        EXPECT_EQ(channels.everAboveNoise[lane], 0) << lane;
        feed(channels, lane, 76, 200.0f);
        EXPECT_EQ(channels.aboveNoise[lane], laneFlag(true)) << lane;
        EXPECT_EQ(channels.maxAboveNoise[lane], 0.38f) << lane;
        feed(channels, lane, 10, 200.0f);
        EXPECT_EQ(channels.aboveNoise[lane], 0) << lane;
        EXPECT_EQ(channels.everAboveNoise[lane], laneFlag(true)) << lane;
        EXPECT_EQ(channels.maxAboveNoise[lane], 0.38f) << lane;

        feed(channels, lane, 400, 200.0f);
        channels.resetGlobalStats();  // keeps the hysteresis
        const Pixel pixel = channels.pixel(lane);
        EXPECT_FALSE(pixel.everActive || pixel.everAboveNoise) << lane;
        EXPECT_EQ(pixel.maxAboveNoise, 0.0f) << lane;
        EXPECT_TRUE(pixel.active) << lane;
        EXPECT_EQ(pixel.peak, 2.0f) << lane;
    }
}

TEST(ChannelStateTest, ZeroThresholdGivesNaNAndInfinitiesThatNeverActivateFromNaN) {
    ChannelState channels = channelsAtGainOne();
    std::array<int16_t, kPixelCount> raw{};
    raw[1] = 100;
    raw[2] = -100;
    channels.scalePhysical(raw, 0.0f);
    channels.scaleVirtual({}, 0.0f);
    channels.updateActivity({});
    EXPECT_TRUE(std::isnan(channels.normalizedValue[0]));
    EXPECT_EQ(channels.active[0], 0);           // NaN compares greater than nothing
    EXPECT_TRUE(std::isnan(channels.peak[0]));  // an inactive channel's peak follows its value
    EXPECT_EQ(channels.trough[0], 0.0f);        // and its trough ignores a NaN
    EXPECT_EQ(channels.active[1], laneFlag(true));
    EXPECT_EQ(channels.peak[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(channels.active[2], 0);
    EXPECT_EQ(channels.trough[2], -std::numeric_limits<float>::infinity());
}

// The frame's one pass against its parts one at a time, over frames that cross noise, threshold
// and the hysteresis in both directions, including readings that wrap a virtual sum.
TEST(ChannelStateTest, FramePassGivesWhatItsPartsGiveOneAtATime) {
    const VirtualImage built;
    ChannelState fused(built);
    ChannelState parts(built);
    VirtualImage fusedImage;
    VirtualImage partsImage;
    std::mt19937 random(37);
    std::uniform_int_distribution<int> reading(-400, 32767);
    std::bernoulli_distribution idle(0.3);
    for (int frame = 0; frame < 400; ++frame) {
        std::array<int16_t, kPixelCount> raw{};
        for (int16_t& r : raw) r = static_cast<int16_t>(idle(random) ? reading(random) % 90 : reading(random));
        const float threshold = frame % 50 == 0 ? 0.0f : 200.0f;
        fused.updateFrame(raw, threshold, fusedImage);
        parts.scalePhysical(raw, threshold);
        partsImage.updateValues(parts);
        parts.scaleVirtual(partsImage.values, threshold);
        parts.updateActivity(partsImage.maxPixelIndices);

        ASSERT_EQ(fusedImage.values, partsImage.values) << "frame " << frame;
        ASSERT_EQ(fusedImage.maxPixelIndices, partsImage.maxPixelIndices) << "frame " << frame;
        ASSERT_EQ(std::memcmp(&fused, &parts, sizeof fused), 0) << "frame " << frame;  // every lane, bit for bit
    }
}

TEST(ChannelStateTest, RegionsOfChannels) {
    constexpr PixelRegion P = PixelRegion::PlayPause, U = PixelRegion::VolumeUp, D = PixelRegion::VolumeDown;
    const PixelRegion expected[] = {P, P, P, P, P, P, U, U, U, U, P, D, D, D, D};
    for (int index = 0; index < kPixelCount; ++index) {
        EXPECT_EQ(Pixel{.index = index}.getPixelRegion(), expected[index]) << "channel " << index;
    }
    for (const int outside : {-1, 15, 31, 32, 1000}) EXPECT_EQ(regionOfChannel(outside), PixelRegion::None);
}

TEST(ChannelStateTest, AlgsViewsReadEachChannelsLane) {
    Algs algs;
    EXPECT_EQ(algs.virtualPixels()[0].index, 'A');  // the first letter until the first frame
    EXPECT_EQ(algs.virtualPixels()[22].index, 'M');
    InputReport::Image image;
    image.signedPixels[2] = 300;   // C, and with it "BCEF" (4), "CDE" (6), "CDF" (7) and "CELN" (8)
    image.signedPixels[14] = 600;  // O, and "DFLO" (9), "LMO" (21), "MNO" (22)
    algs.handleImage(image);

    std::vector<int> activePhysical;
    for (const Pixel& pixel : algs.pixels()) {
        if (pixel.active) activePhysical.push_back(pixel.index);
    }
    EXPECT_EQ(activePhysical, (std::vector<int>{2, 14}));
    std::vector<std::string> activeVirtual;
    for (const VirtualPixel& pixel : algs.virtualPixels()) {
        if (pixel.active) activeVirtual.push_back(pixel.name);
    }
    EXPECT_EQ(activeVirtual, (std::vector<std::string>{"BCEF", "CDE", "CDF", "CELN", "DFLO", "LMO", "MNO"}));
    EXPECT_EQ(algs.pixels().size(), 15u);
    EXPECT_EQ(algs.virtualPixels().size(), 23u);
    EXPECT_EQ(algs.pixels()[14].value, 629);  // 1.0493 × 600
    EXPECT_EQ(algs.virtualPixels()[22].value, 419);  // 0.6667 × 629
    EXPECT_EQ(algs.virtualPixels()[22].index, 14);
}

ChannelState physicalValues(const std::vector<std::pair<int, int>>& values) {
    ChannelState channels = channelsAtGainOne();
    for (const auto& [index, value] : values) channels.value[laneOf(index)] = value;
    return channels;
}

TEST(VirtualImageTest, SumsMembersAboveNoiseAndFollowsStrongestKeepingThePreviousOnATie) {
    VirtualImage image;
    image.updateValues(physicalValues({{0, 80}, {1, 120}, {4, 75}}));  // A, B, E
    EXPECT_EQ(image.values[0], 200);  // "ABE": E adds nothing
    EXPECT_EQ(image.maxPixelIndices[0], 1);
    EXPECT_EQ(image.values[1], 200);  // "ABF"
    // The previous choice B reads 0 now, so A at 76 beats it.
    image.updateValues(physicalValues({{0, 76}}));
    EXPECT_EQ(image.values[0], 76);
    EXPECT_EQ(image.maxPixelIndices[0], 0);
    image.updateValues(physicalValues({{0, 95}, {1, 95}}));  // a tie keeps the previous choice A
    EXPECT_EQ(image.maxPixelIndices[0], 0);

    // All below noise: nothing sums and every choice stays.
    const auto before = image.maxPixelIndices;
    image.updateValues(physicalValues({{0, 75}, {1, 75}, {4, 75}}));
    EXPECT_EQ(image.values, VirtualLanes{});
    EXPECT_EQ(image.maxPixelIndices, before);
}

}  // namespace
}  // namespace ZeltoTouch
