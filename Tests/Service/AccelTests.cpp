/*
 * Checks how AccelBookkeeping gates accelerometer samples into a PipelineRecording, and which
 * arguments the AccelSystem constructor refuses. AccelFeed pushes samples with consecutive
 * timestamps through handleSample and returns the timestamp of every frame recorded so far, so
 * each expectation counts the whole recording, not just the latest feed. Before arm() nothing is
 * recorded, and the tests trace which samples a flush and the forwarding window let through.
 */
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Runtime/Execution/RunLoop.h"
#include "Service/AccelBookkeeping.h"
#include "Service/AccelSystem.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tests/Service/ServiceTestSupport.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::ServiceTest {
namespace {

// Samples stamped from, from+1, ... go in; the timestamps of what was recorded come out.
struct AccelFeed {
    std::vector<uint64_t> feed(uint64_t from, uint64_t count) {
        // The axes never change, so the recorded timestamps are the only way to tell samples
        // apart.
        for (uint64_t t = from; t < from + count; ++t) accel.handleSample({t, 0.1f, -0.2f, -0.98f}, recording);
        std::vector<uint64_t> timestamps;
        for (const PipelineRecording::Frame& frame : recording.frames()) timestamps.push_back(frame.timestamp);
        return timestamps;
    }

    AccelBookkeeping accel;
    PipelineRecording recording;  // the monotonic clock's mach time is in nanoseconds
};

TEST(AccelBookkeeping, BuffersTheLatestHundredUntilArmedThenFlushesThemAndForwardsAHundred) {
    AccelFeed f;
    EXPECT_TRUE(f.feed(1, 250).empty());
    f.accel.arm();
    std::vector<uint64_t> flushed(101);
    std::iota(flushed.begin(), flushed.end(), 151);
    // Samples 1 to 250 were all held back and only the last hundred, 151 to 250, are kept; arming
    // and then sample 251 writes those plus 251, giving 101 stamps from 151.
    EXPECT_EQ(f.feed(251, 1), flushed) << "the latest hundred, then the new one";
    // Of samples 252 to 351, only 252 to 350 are recorded: 251 counts as the first sample after
    // arming and 350 as the hundredth, so 351 is dropped.
    EXPECT_EQ(f.feed(252, 100).size(), 200u) << "the hundredth sample after arming is the last recorded";
    f.accel.arm();
    EXPECT_EQ(f.feed(352, 1).size(), 202u) << "the history since the flush is that one sample";

    const PipelineRecording::Frame& frame = f.recording.frames().front();
    EXPECT_EQ(frame.key, "Accel");
    EXPECT_EQ(frame.value.count(), 3u);
    for (const auto& [axis, expected] : {std::pair{"X", 0.1f}, {"Y", -0.2f}, {"Z", -0.98f}}) {
        EXPECT_EQ(frame.value.get(axis).numberKind(), PropertyValue::NumberKind::Float32) << axis;
        EXPECT_EQ(frame.value.get(axis).toFloat(), expected) << axis;
    }
}

TEST(AccelBookkeeping, ArmingWhileForwardingStartsTheCountAgain) {
    AccelFeed f;
    f.accel.arm();
    EXPECT_EQ(f.feed(1, 40).size(), 40u);
    f.accel.arm();
    // Only 41 to 140 of samples 41 to 141 are recorded: the second arm restarted the hundred at 41
    // instead of letting forwarding end after 60 more.
    EXPECT_EQ(f.feed(41, 101).size(), 140u);
}

TEST(AccelSystemConstruction, MissingArgumentsARateOfZeroNoEventSystemClientOrNoAccelerometerAreRefused) {
    const auto loop = Platform::RunLoop::current();
    const AccelSystem::Handler handler = [](const HIDEvent&) {};
    using Case = std::tuple<std::shared_ptr<Platform::RunLoop>, const char*, uint32_t, AccelSystem::Handler>;
    for (const auto& [runLoop, mode, rate, onEvent] : {Case{nullptr, "mode", 100, handler}, Case{loop, "", 100, handler},
                                                      Case{loop, "mode", 100, nullptr}, Case{loop, "mode", 0, handler}}) {
        // Each case lacks one argument or has a rate of 0, and every case throws the same message.
        EXPECT_EQ(Testing::thrownMessage<std::invalid_argument>([&] { AccelSystem(runLoop, mode, rate, onEvent); }),
                  "nil argument");
    }
    const auto construct = [&] { AccelSystem(loop, "AccelTest", 100, handler); };
    Platform::EventServiceRegistry::shared().setClientCreationRefused(true);
    EXPECT_THROW(construct(), std::runtime_error);
    // The refusal is cleared before the next check, so the second throw comes only from having no
    // event services.
    Platform::EventServiceRegistry::shared().setClientCreationRefused(false);
    const ScopedNoEventServices none;
    EXPECT_THROW(construct(), std::runtime_error);
}

}  // namespace
}  // namespace ZeltoTouch::ServiceTest
