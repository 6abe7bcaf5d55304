/*
 * Checks that diffRuns pairs the scored events of two replay traces by kind, region and time, and
 * reports the first frame whose state digest differs. It also checks the diff command's exit
 * status: 0 when the runs match, 1 when they differ, 2 when there is nothing valid to compare.
 * traceOf builds the traces: the given events, a 100 ms duration, and a frame every 8 ms carrying
 * the given digests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace ZeltoTouch::Testing;
using ::testing::HasSubstr;
using Kind = EventChange::Kind;

// Nanoseconds in a millisecond, so trace times read as milliseconds.
constexpr uint64_t kMs = 1'000'000;
constexpr int64_t kVolumeUp = 3;

// Frame i lands at i * 8 ms. The default digests {1, 1, 1} give equal frames at 0, 8 and 16 ms, so
// only the events can differ.
ReplayTrace traceOf(std::vector<ScoredEvent> events, std::vector<uint64_t> digests = {1, 1, 1}) {
    ReplayTrace trace{std::move(events), {}, 100 * kMs};
    for (size_t i = 0; i < digests.size(); ++i) trace.frames.push_back({i * 8 * kMs, digests[i]});
    return trace;
}

TEST(RunDiff, AlignsEventsByKindRegionAndTime) {
    const ScoredEvent tapAt1s{"tap", kVolumeUp, 1000 * kMs};
    struct Case {
        const char* name;
        std::vector<ScoredEvent> before, after;
        std::vector<EventChange> changes;
    };
    // The tolerance cases fix its edge: 1000 ms to 1100 ms is Moved, but 1 ns more splits into
    // Disappeared plus Appeared. In the region case the two changes share a time and the region-1
    // change comes first. The last case shows that an extra event between two kept ones does not
    // shift the pairing of the kept ones.
    const Case cases[] = {
        {"same", {tapAt1s}, {tapAt1s}, {}},
        {"moved within the tolerance", {tapAt1s}, {{"tap", kVolumeUp, 1100 * kMs}},
         {{Kind::Moved, "tap", kVolumeUp, 1000 * kMs, 1100 * kMs}}},
        {"just past the tolerance is gone and new", {tapAt1s}, {{"tap", kVolumeUp, 1100 * kMs + 1}},
         {{Kind::Disappeared, "tap", kVolumeUp, 1000 * kMs, std::nullopt},
          {Kind::Appeared, "tap", kVolumeUp, std::nullopt, 1100 * kMs + 1}}},
        {"another region is another event", {tapAt1s}, {{"tap", 1, 1000 * kMs}},
         {{Kind::Appeared, "tap", 1, std::nullopt, 1000 * kMs},
          {Kind::Disappeared, "tap", kVolumeUp, 1000 * kMs, std::nullopt}}},
        {"an extra one between two kept", {tapAt1s, {"tap", kVolumeUp, 3000 * kMs}},
         {tapAt1s, {"tap", kVolumeUp, 2000 * kMs}, {"tap", kVolumeUp, 3000 * kMs}},
         {{Kind::Appeared, "tap", kVolumeUp, std::nullopt, 2000 * kMs}}},
    };
    for (const Case& c : cases) {
        const RunDifference difference = diffRuns(traceOf(c.before), traceOf(c.after));
        EXPECT_EQ(difference.changes, c.changes) << c.name;
        EXPECT_FALSE(difference.divergence) << c.name;
    }
}

TEST(RunDiff, FirstDivergentFrameIncludingARunThatEndsEarly) {
    // Digests first differ at index 2, the frame at 2 * 8 = 16 ms. In the second call the shorter
    // run lacks frame 2, and that gap counts as the same divergence.
    EXPECT_EQ(diffRuns(traceOf({}, {1, 2, 3}), traceOf({}, {1, 2, 4})).divergence, (StateDivergence{2, 16 * kMs}));
    EXPECT_EQ(diffRuns(traceOf({}, {1, 2, 3}), traceOf({}, {1, 2})).divergence, (StateDivergence{2, 16 * kMs}));
    EXPECT_TRUE(diffRuns(traceOf({}, {1, 2}), traceOf({}, {1, 2})).empty());
}

TEST(DiffCommand, ExitStatusSaysWhetherTheRunsDiffer) {
    const TemporaryDirectory folder;
    const std::string record = folder.path("taps.json");
    std::ofstream(record) << recordScript("idle 200ms\ntap volume-up 120ms\nidle 400ms\nhold play-pause 900ms\n");

    // The same --set on both sides must compare equal, with status 0.
    const ToolRun same = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=500", "--against",
                                  "Algs.HoldTimeoutMilliseconds=500"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_THAT(same.out, HasSubstr("No differences"));
    EXPECT_EQ(runTool({"diff", record, record}).status, 0);

    // With only this side changed, the expected output loses the 900 ms hold's hold-start.
    const ToolRun differ = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=2000"});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_THAT(differ.out, HasSubstr("disappeared  hold-start     play/pause"));
    EXPECT_THAT(differ.out, HasSubstr("The algorithm's state first differs after frame"));

    // A single recording, an unreadable second file, or --against alongside two recordings all
    // give status 2.
    EXPECT_EQ(runTool({"diff", record}).status, 2);  // nothing to compare
    EXPECT_EQ(runTool({"diff", record, folder.path("missing.json")}).status, 2);
    EXPECT_EQ(runTool({"diff", record, record, "--against", "Algs.ActivationThreshold=30"}).status, 2);
}

}  // namespace
}  // namespace ZeltoTouch::Tools
