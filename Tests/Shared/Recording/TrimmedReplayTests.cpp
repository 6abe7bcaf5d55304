// A recording trimmed under a flood of state keys still replays the algorithm's state exactly.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

// Every key the algorithm reads: its tunables and each entry of the factor table.
std::vector<std::string> tunableKeys() {
    std::vector<std::string> keys = {"Algs.EnableHoldSuppression", "Algs.EnableTapSuppression",
                                     "Algs.HoldTimeoutMilliseconds", "Algs.ActivationThreshold"};
    for (int i = 0; i < 23; ++i) keys.push_back("Algs.VirtualNormalizationFactors." + std::to_string(i));
    return keys;
}

Bytes imageReport(uint32_t frameNumber) {
    Bytes report(73);
    report[0] = 1;
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(frameNumber * 31 + i * 7);
    return report;
}

TEST(TrimmedReplay, ReproducesEveryTunableTheFloodLeftAlone) {
    auto live = std::make_shared<Pipeline>();
    PipelineRecording recording;
    recording.pipeline = live;
    // The pipeline's target function tells the trimming which keys change nothing and which are
    // written again later.
    recording.setStateTargetOf(&Pipeline::stateTargetOf);
    // The cap of 50 counts frames and applies while the recording is taken.
    recording.setMaxFrameCount(50);

    uint64_t time = 1000;
    const auto write = [&](const std::string& key, const PropertyValue& value) { recording.setState(time++, key, value); };
    write("Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt64(700));
    write("Algs.VirtualNormalizationFactors.3", PropertyValue::fromFloat(1.5f));
    write("Algs.VirtualNormalizationFactors.03", PropertyValue::fromFloat(2.5f));  // the same entry, later
    write("Algs.EnableTapSuppression", PropertyValue::fromBool(false));
    write("Algs.ActivationThreshold", PropertyValue::string(std::string(1 << 20, '7')));  // taken as 0
    // 3000 rounds of one report and two keys. Factor indices from 23 up and the markers do not
    // touch any checked tunable.
    for (uint32_t frame = 0; frame < 3000; ++frame) {
        const Bytes report = imageReport(frame);
        recording.handleInputReport(time++, report.data(), report.size());
        write("Algs.VirtualNormalizationFactors." + std::to_string(23 + frame), PropertyValue::fromFloat(9.0f));
        write("Tool.Marker." + std::to_string(frame), PropertyValue::fromUInt64(frame));
        // A real tunable written in the middle of the flood must outlive the trimming around it.
        if (frame == 1500) write("Algs.EnableHoldSuppression", PropertyValue::fromBool(false));
    }

    PipelineRecording replay(recording.json());
    EXPECT_GT(replay.droppedStateFrames(), 0u) << "the flood must have met the cap";
    // Upper bound on what is kept: 50 reports, each followed by its two keys, plus a backlog
    // before the oldest report capped at StateBacklogCap::kMaxFrames.
    EXPECT_LE(replay.frames().size(), 50 * (1 + 2) + StateBacklogCap::kMaxFrames);  // reports, two keys after each, backlog
    auto replayed = std::make_shared<Pipeline>();
    replay.pipeline = replayed;
    // Here the replay starts without a clock argument.
    replay.playReset();
    while (replay.playCanContinue()) replay.playNextFrame(1.0f);
    for (const std::string& key : tunableKeys()) {
        EXPECT_EQ(replayed->getState(key), live->getState(key)) << key;
    }
    // Confirms the live value is the one written, so equal values above are not just two defaults.
    EXPECT_EQ(live->getState("Algs.HoldTimeoutMilliseconds"), PropertyValue::fromUInt64(700));
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
