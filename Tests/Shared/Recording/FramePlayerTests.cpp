/*
 * Tests playback of a PipelineRecording against a fake clock. Frames are appended, playReset
 * starts from the clock's current time, and playNextFrame runs while playCanContinue holds,
 * sleeping between frames and forwarding each one to the downstream CallLog. The fixture resets
 * the shared fake clock before each test, since its time and recorded sleeps outlive a single
 * test.
 */
#include "Shared/Recording/PipelineRecording.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

using Lines = std::vector<std::string>;
using Sleeps = std::vector<uint64_t>;

class Playback : public testing::Test {
protected:
    void SetUp() override {
        fakeClock().now = kStart;
        fakeClock().sleeps.clear();
        recording.pipeline = downstream;
    }

    // Reports holding their index as their one byte.
    void appendReports(const std::vector<uint64_t>& timestampsNs) {
        uint8_t id = 0;
        for (uint64_t timestamp : timestampsNs) recording.appendFrame(reportFrame(timestamp, {id++}));
    }
    void playAll(float speed) {
        // playReset has to come first; frames appended after a reset are not played until the next
        // reset.
        recording.playReset(fakeClock());
        while (recording.playCanContinue()) recording.playNextFrame(speed);
    }
    void expectFinished() {
        EXPECT_FALSE(recording.playCanContinue());
        // Once playback is finished, another playNextFrame throws runtime_error with this message.
        EXPECT_EQ(thrownMessage<std::runtime_error>([this] { recording.playNextFrame(1.0f); }), "playback finished");
    }

    static constexpr uint64_t kStart = 1000000;
    std::shared_ptr<CallLog> downstream = std::make_shared<CallLog>();
    PipelineRecording recording;
};

// Each case plays the same recording again, reset at a later time it must start from.
TEST_F(Playback, SpeedScalesTheWaitsButNotTheDeliveryTimesAndEachResetStartsOver) {
    // Speed paired with the expected sleeps in microseconds for gaps of 10 ms and 20 ms. Speed 2
    // halves them, zero and negative speeds wait as at 1, and 1e-30 makes each wait saturate at
    // UINT64_MAX.
    const std::pair<float, Sleeps> cases[] = {
        {1.0f, {10000, 20000}}, {2.0f, {5000, 10000}}, {0.0f, {10000, 20000}}, {-1.0f, {10000, 20000}},
        {std::numeric_limits<float>::quiet_NaN(), {}},  // no wait at all: the clock is not asked to sleep
        {3.0f, {3333, 6666}},  // truncated to whole microseconds
        {1e-30f, {UINT64_MAX, UINT64_MAX}},
    };
    appendReports({0, 10000000, 30000000});
    // Expected line at the clock's time plus an offset in ticks; 10,000,000 ns at 125/3 ns per
    // tick gives 240000.
    const auto delivered = [](uint64_t ticksAfterStart, const std::string& bytes) {
        return "InputReport " + std::to_string(fakeClock().now + ticksAfterStart) + " " + bytes + " ";
    };
    for (const auto& [speed, sleeps] : cases) {
        // Moving the clock before each reset shows that playback restarts from the new time rather
        // than the previous run's.
        fakeClock().now += 3000000;
        fakeClock().sleeps.clear();
        downstream->calls.clear();
        playAll(speed);
        EXPECT_EQ(fakeClock().sleeps, sleeps) << speed;
        // 10 ms and 30 ms in ticks of 125/3 ns.
        EXPECT_EQ(downstream->calls, (Lines{delivered(0, "00"), delivered(240000, "01"), delivered(720000, "02")}));
    }
}

TEST_F(Playback, DeliversEachKindAsItsCallSortedStablyWithoutWaitingBetweenEqualTimestamps) {
    const PropertyValue value = PropertyValue::fromUInt64(7);
    for (const Frame& frame : {stateFrame(3000, "Algs.X", value), reportFrame(500, {1, 2}),
                               metadataFrame(3000, "Accel", value), stateFrame(500, "NoValue", {}),
                               reportFrame(1500, {3})}) {
        recording.appendFrame(frame);
    }
    playAll(1.0f);
    // The gaps of 1000 and 1500 ns both truncate to 1 µs, and equal timestamps add no sleep. Ticks
    // 24 and 60 are 1000 and 2500 ns.
    EXPECT_EQ(fakeClock().sleeps, (Sleeps{1, 1}));
    EXPECT_EQ(downstream->calls, (Lines{"InputReport 1000000 01 02 ", "State 1000000 NoValue=(no value)",
                                        "InputReport 1000024 03 ", "State 1000060 Algs.X=7",
                                        "Metadata 1000060 Accel=7"}));
    EXPECT_EQ(recording.frames().size(), 5u);  // playback records nothing
}

TEST_F(Playback, RecordingACallTrimmingOrWritingTheContainerEndsPlayback) {
    appendReports({0, 1, 2});
    recording.playReset(fakeClock());
    recording.playNextFrame(1.0f);
    // Recording a call while playing ends playback after its first frame.
    recording.handleInputReport(0, nullptr, 0);
    expectFinished();

    recording.playReset(fakeClock());
    recording.setMaxFrameCount(1);  // the cursor's frame is gone
    expectFinished();

    recording.playReset(fakeClock());
    ASSERT_TRUE(recording.json());
    expectFinished();
}

TEST_F(Playback, FinishedWhenEmptyWithoutResetOrAfterTheEndAndPacesWithoutAPipeline) {
    recording.pipeline.reset();
    recording.playReset(fakeClock());
    expectFinished();
    appendReports({0, 2000000, 5000000});
    expectFinished();
    playAll(1.0f);
    // The waits still follow the 2 ms and 3 ms gaps, although nothing is forwarded.
    EXPECT_EQ(fakeClock().sleeps, (Sleeps{2000, 3000}));
    expectFinished();
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
