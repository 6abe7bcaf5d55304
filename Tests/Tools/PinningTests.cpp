// A key given with --set holds its value for the whole replay, against the recording's own writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Engine/FrameStore.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/PinnedState.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace ZeltoTouch::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(PinnedState, WritesReachingThePinnedParameterAreSkippedAsTheKeyTableResolvesThem) {
    struct Case {
        const char* pin;
        const char* recordedKey;
        bool skipped;
    };
    // Each row pins one key and records one write to another key; skipped says whether that write
    // reaches the pinned parameter. The ".5" and ".05" spellings resolve to the same table entry,
    // while an action key and an unknown key pin nothing.
    const Case cases[] = {
        {"Algs.HoldTimeoutMilliseconds=500", "Algs.HoldTimeoutMilliseconds", true},
        {"Pipeline.Algs.HoldTimeoutMilliseconds=500", "Algs.HoldTimeoutMilliseconds", true},  // the host's name
        {"Algs.HoldTimeoutMilliseconds=500", "Algs.ActivationThreshold", false},
        {"Algs.VirtualNormalizationFactors.5=2", "Algs.VirtualNormalizationFactors.05", true},  // one table entry
        {"Algs.VirtualNormalizationFactors.5=2", "Algs.VirtualNormalizationFactors.6", false},
        {"Algs.ResetEventStats=1", "Algs.ResetEventStats", false},  // an action holds no value
        {"Algs.HoldTimeoutMilliseconds=500", "Algs.Bogus", false},
    };
    for (const Case& c : cases) {
        const std::vector<StateWrite> pins{StateWrite::parse(c.pin)};
        // One recorded write of 2000 to the row's key, placed in a short script that replays a
        // single tap.
        const std::string container =
            recordScript("idle 100ms\ntap volume-up 120ms\nidle 300ms\n",
                         {{{50, c.recordedKey, PropertyValue::fromUInt32(2000)}}, false});
        // The count worked out from the frames alone must match the count the session reports
        // after running, 1 or 0.
        EXPECT_EQ(recordedWritesTo(FrameStore(recordingOf(container)).frames(), pinnedParameters(pins)), c.skipped ? 1u : 0u) << c.pin;
        OfflineSession session = fastReplay(recordingOf(container), pins);
        session.run();
        uint64_t skipped = 0;
        // Skipped writes are reported per parameter; the sum across all of them must equal the
        // row's expectation.
        for (const auto& [parameter, count] : session.skippedWrites()) skipped += count;
        EXPECT_EQ(skipped, c.skipped ? 1u : 0u) << c.pin << " against " << c.recordedKey;
    }
}

// A recording that makes holds impossible halfway through, as a session started with --set does.
class RecordingThatWritesTheKey : public testing::Test {
protected:
    // Declared before record and plain: members are initialised in declaration order, and both of
    // those write into this folder.
    const TemporaryDirectory folder;
    const std::string script = "idle 200ms\nhold play-pause 1200ms\nidle 300ms\nhold volume-up 1200ms\nidle 300ms\n";
    const std::string record = folder.write(
        "writes.json", recordScript(script, {{{1800, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(5000)}},
                                             false}));
    const std::string plain = folder.write("plain.json", recordScript(script));

    // Checks the run succeeded and returns its stdout for comparison.
    static std::string eventsOf(const ToolRun& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

TEST_F(RecordingThatWritesTheKey, PinnedReplayIgnoresItsWritesAndAsRecordedKeepsThem) {
    const std::string asRecorded = eventsOf(runTool({"replay", "--fast", "--format", "jsonl", record}));
    const std::string unwritten = eventsOf(runTool({"replay", "--fast", "--format", "jsonl", plain}));
    // If the write left the events unchanged, the comparisons below could not tell pinning from
    // ignoring the pin.
    EXPECT_NE(asRecorded, unwritten) << "the recorded write must matter for the test to mean anything";

    for (const char* key : {"Algs.HoldTimeoutMilliseconds=500", "Pipeline.Algs.HoldTimeoutMilliseconds=500"}) {
        const ToolRun pinned = runTool({"replay", "--fast", "--format", "jsonl", "--set", key, record});
        // Pinned under either name, the replay ignores the recorded write and prints what the
        // unwritten recording prints.
        EXPECT_EQ(eventsOf(pinned), unwritten) << key;
        // Stderr names the key by its short name and counts the skipped write, even when it was
        // pinned by the host's name.
        EXPECT_EQ(pinned.err, "--set holds its value for the whole replay: Algs.HoldTimeoutMilliseconds "
                              "(1 recorded write skipped)\n");
    }
    // The pinned key is never written by the recording, so nothing is skipped and stderr stays
    // empty.
    const ToolRun unrelated = runTool({"replay", "--fast", "--set", "Algs.EnableTapSuppression=1", record});
    EXPECT_EQ(unrelated.err, "") << "nothing was skipped, so nothing is said";

    const ToolRun diff = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=500"});
    // diff compares the recording's own run with a pinned one; the pin changes the events, so it
    // exits with 1.
    EXPECT_EQ(diff.status, 1) << "the pinned run differs from the recording's own: " << diff.out;
    EXPECT_THAT(diff.out, HasSubstr("pinned in the second run: Algs.HoldTimeoutMilliseconds held for the whole "
                                    "replay (1 recorded write skipped)\n"));
    // Only the second run was pinned, so only the second run is named.
    EXPECT_THAT(diff.out, Not(HasSubstr("pinned in the first run")));
}

TEST_F(RecordingThatWritesTheKey, SweepNamesItsFirstRowAsRecordedOnlyWhereARecordingWritesASweptKey) {
    const auto firstSetting = [](const ToolRun& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        // Parses the first line of JSONL output and takes its "setting" member.
        return std::string(PropertyValue::fromJSON(run.out.substr(0, run.out.find('\n'))).get("setting").stringView());
    };
    const ToolRun swept = runTool({"sweep", "--format", "jsonl", "--set", "Algs.HoldTimeoutMilliseconds=500", record});
    // The recording writes a swept key, so the first row keeps its writes and is named "as
    // recorded"; later settings skip them.
    EXPECT_EQ(firstSetting(swept), "as recorded");
    EXPECT_THAT(swept.err, HasSubstr("Algs.HoldTimeoutMilliseconds (1 recorded write skipped in each setting but "
                                     "the first, \"as recorded\")"));
    // A swept key the recording never writes, or a recording with no writes, makes the first row
    // "defaults".
    EXPECT_EQ(firstSetting(runTool({"sweep", "--format", "jsonl", "--set", "Algs.ActivationThreshold=100", record})),
              "defaults");
    EXPECT_EQ(firstSetting(runTool({"sweep", "--format", "jsonl", "--set", "Algs.HoldTimeoutMilliseconds=500", plain})),
              "defaults");
}

}  // namespace
}  // namespace ZeltoTouch::Tools
