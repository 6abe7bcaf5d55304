/*
 * Checks the workbench: scoring replayed gesture events against labelled windows, reading and
 * writing labels files within fixed limits, region words and names, seeded synthetic sessions, and
 * comparing two runs by events and frame digests. Small cases call the library directly
 * (matchEvents, parseLabels, diffRuns, ComparedRuns), with times in nanoseconds built from kMs.
 * End-to-end cases record a script with recordScript or the demo command, which leaves NAME.json
 * and, for the demo, NAME.labels.jsonl side by side. The tool commands (score, diff, inspect,
 * synth, sweep) then read those files, and their exit status and output are checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Host/PropertyValue.h"
#include "Platform/Simulation/GestureScript.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Workbench/Comparison.h"
#include "Tools/Workbench/Labels.h"
#include "Tools/Workbench/RunDiff.h"
#include "Tools/Workbench/Scores.h"
#include "Tools/Workbench/SyntheticCorpus.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace ZeltoTouch::Testing;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = EventChange::Kind;

// The region numbers that scripts and labels files use for play-pause, volume-down and volume-up,
// as the region-name test confirms.
constexpr int64_t kPlayPause = 1, kVolumeDown = 2, kVolumeUp = 3;
// All times here are nanoseconds; this converts milliseconds.
constexpr uint64_t kMs = 1'000'000;
// An event still belongs to a label up to this long after the label's end. For the tap ending at
// 1120 ms, an event at 1720 ms counts, while one nanosecond later misses.
constexpr uint64_t kTolerance = 600 * kMs;

// The counts of one row, or all zero when the record has no such row.
struct Counts {
    uint64_t hits = 0, misses = 0, falseTriggers = 0, wrongRegion = 0;
    bool operator==(const Counts&) const = default;
};
// Returns the first row with this kind and region. When there is none it returns all zeros, so a
// missing row compares equal to Counts{}.
Counts countsOf(const ScoreRecord& record, const std::string& kind, const std::string& region) {
    for (const ScoreRow& row : record.rows) {
        if (row.kind == kind && row.region == region) return {row.hits, row.misses, row.falseTriggers, row.wrongRegion};
    }
    return {};
}

// A single matchEvents call, with kind and region choosing the row whose counts are checked.
struct MatchCase {
    const char* name;
    std::vector<GestureLabel> labels;
    std::vector<ScoredEvent> events;
    const char* kind;
    const char* region;
    Counts expected;
};

TEST(LabelMatching, EdgeCases) {
    const GestureLabel tapUp{GestureKind::Tap, {kVolumeUp}, 1000 * kMs, 1120 * kMs};
    const GestureLabel borderTap{GestureKind::Tap, {kPlayPause, kVolumeUp}, 1000 * kMs, 1120 * kMs};
    const GestureLabel slide{GestureKind::Slide, {kPlayPause, kVolumeUp}, 1000 * kMs, 2800 * kMs};
    const GestureLabel brush{GestureKind::Brush, {kVolumeDown}, 1000 * kMs, 1250 * kMs};
    const GestureLabel hold{GestureKind::Hold, {kVolumeDown}, 1000 * kMs, 2600 * kMs};
    const GestureLabel idleAfterTap{GestureKind::Idle, {}, 1120 * kMs, 2000 * kMs};
    // "tap in the other region": a play/pause tap inside a volume-up tap's window is a miss and a
    // wrong region, not a false trigger. "event before the label": an event at 999 ms precedes the
    // only label, so it is charged to the "unlabelled" row. A tap at 1150 ms falls in both the
    // tap's and the idle's windows; the tap claims it, and the idle, left without an event, scores
    // a hit. A brush is a hit when no scored event lands in its window, since may-begin and cancel
    // are not scored. A slide is a hit only once a hold-change reaches its other region. A hold
    // interrupted by firmware-reset still counts, and the later tap is not charged.
    const MatchCase cases[] = {
        {"border tap, either region", {borderTap}, {{"tap", kVolumeUp, 1130 * kMs}}, "tap", "play/pause+volume up", {1, 0, 0, 0}},
        {"tap in the other region", {tapUp}, {{"tap", kPlayPause, 1130 * kMs}}, "tap", "volume up", {0, 1, 0, 1}},
        {"event at the window's last instant", {tapUp}, {{"tap", kVolumeUp, 1120 * kMs + kTolerance}}, "tap", "volume up", {1, 0, 0, 0}},
        {"event just outside the window", {tapUp}, {{"tap", kVolumeUp, 1120 * kMs + kTolerance + 1}}, "tap", "volume up", {0, 1, 0, 0}},
        {"event before the label", {tapUp}, {{"tap", kVolumeUp, 999 * kMs}}, "unlabelled", "volume up", {0, 0, 1, 0}},
        {"tap after lift claimed over the idle", {tapUp, idleAfterTap}, {{"tap", kVolumeUp, 1150 * kMs}}, "idle", "any", {1, 0, 0, 0}},
        {"second tap is a false trigger", {tapUp}, {{"tap", kVolumeUp, 1100 * kMs}, {"tap", kVolumeUp, 1110 * kMs}}, "tap", "volume up", {1, 0, 1, 0}},
        {"may-begin and cancel are not scored", {brush}, {{"may-begin", kVolumeDown, 1010 * kMs}, {"cancel", kVolumeDown, 1200 * kMs}}, "brush", "volume down", {1, 0, 0, 0}},
        {"brush that taps", {brush}, {{"tap", kVolumeDown, 1260 * kMs}}, "brush", "volume down", {0, 1, 1, 0}},
        {"slide that never moves", {slide}, {{"hold-start", kPlayPause, 1500 * kMs}, {"hold-end", kPlayPause, 2800 * kMs}}, "slide", "play/pause+volume up", {0, 1, 0, 0}},
        {"slide that moves", {slide}, {{"hold-start", kPlayPause, 1500 * kMs}, {"hold-change", kVolumeUp, 1950 * kMs}, {"hold-end", kVolumeUp, 2800 * kMs}}, "slide", "play/pause+volume up", {1, 0, 0, 0}},
        {"hold resumed after a reset", {hold}, {{"hold-start", kVolumeDown, 1500 * kMs}, {"hold-end", kVolumeDown, 1700 * kMs}, {"firmware-reset", 0, 1700 * kMs}, {"tap", kVolumeDown, 2600 * kMs}}, "hold", "volume down", {1, 0, 0, 0}},
        {"tap for a hold", {hold}, {{"tap", kVolumeDown, 1300 * kMs}}, "hold", "volume down", {0, 1, 1, 0}},
    };
    for (const MatchCase& c : cases) {
        const ScoreRecord record = matchEvents(c.events, c.labels, kTolerance);
        EXPECT_EQ(countsOf(record, c.kind, c.region), c.expected) << c.name;
    }
}

// The windows run from 1000 to 1700 ms and from 1200 to 1900 ms. The event at 1250 ms lies in
// both, and the second label started 50 ms before it, not 250 ms, so the second label claims it.
TEST(LabelMatching, OverlappingLabelsGoToTheNearestStart) {
    const std::vector<GestureLabel> labels = {{GestureKind::Tap, {kVolumeUp}, 1000 * kMs, 1100 * kMs},
                                              {GestureKind::Tap, {kVolumeDown}, 1200 * kMs, 1300 * kMs}};
    // Within both windows: the second label started nearer, so the event is its and in its region.
    const std::vector<ScoredEvent> events = {{"tap", kVolumeDown, 1250 * kMs}};
    const ScoreRecord record = matchEvents(events, labels, kTolerance);
    EXPECT_EQ(countsOf(record, "tap", "volume down"), (Counts{1, 0, 0, 0}));
    EXPECT_EQ(countsOf(record, "tap", "volume up"), (Counts{0, 1, 0, 0}));
    // Recall is 1 hit out of 2 labels. Precision is 1 matched event out of 1 event.
    EXPECT_EQ(record.recall(), 0.5);
    EXPECT_EQ(record.precision(), 1.0);
}

TEST(LabelMatching, LatencyIsNearestRank) {
    // No latencies give no summary at all, rather than zeros.
    EXPECT_FALSE(summariseLatencies({}));
    const auto one = summariseLatencies({7});
    EXPECT_EQ(one->medianNs, 7u);
    EXPECT_EQ(one->p95Ns, 7u);
    std::vector<uint64_t> hundred(100);
    // The input is given in descending order, so the result depends only on the ranks. For 100
    // values, the median is rank ceil(0.5×100) = 50 and p95 is rank 95.
    std::iota(hundred.rbegin(), hundred.rend(), 1);  // 100 down to 1
    const auto spread = summariseLatencies(hundred);
    EXPECT_EQ(spread->medianNs, 50u);
    EXPECT_EQ(spread->p95Ns, 95u);
}

TEST(Labels, WrittenFormReadsBackAndRefusesWhatIsWrong) {
    const std::vector<GestureLabel> labels = {{GestureKind::Slide, {kPlayPause, kVolumeUp}, 5, 9},
                                              {GestureKind::Palm, {}, 9, 20}};
    // Writing and then reading returns equal labels, a palm with no regions included.
    EXPECT_EQ(parseLabels(labelsText(labels)), labels);
    // The trailing ".json" gives way to ".labels.jsonl" beside the recording.
    EXPECT_EQ(labelsPathFor("dir/rec.json"), "dir/rec.labels.jsonl");

    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"{\"kind\": \"tap\", \"regions\": [\"volume-up\"], \"start\": 1, \"end\": 2}\n", "line 1: the first line must be"},
        {"{\"labelsVersion\": 2}\n", "line 1: labelsVersion 1 is the only one"},
        {"{\"labelsVersion\": 1}\n{\"kind\": \"tap\", \"regions\": [\"volume-middle\"], \"start\": 1, \"end\": 2}\n", "line 2: unknown region"},
        {"{\"labelsVersion\": 1}\n{\"kind\": \"tap\", \"regions\": [\"volume-up\"], \"start\": 3, \"end\": 2}\n", "line 2: \"end\" is before"},
        {"{\"labelsVersion\": 1}\n{\"kind\": \"slide\", \"regions\": [\"volume-up\"], \"start\": 1, \"end\": 2}\n", "line 2: a slide needs two"},
        {"{\"labelsVersion\": 1}\n{\"kind\": \"wave\", \"regions\": [], \"start\": 1, \"end\": 2}\n", "line 2: \"kind\" must be"},
        {"", "line 1: the first line must be"},
    };
    for (const auto& c : refused) {
        EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { parseLabels(c.text); }), HasSubstr(c.message)) << c.text;
    }
}

// A line is read only within fixed limits of nesting and length, and right up to them: a line of a
// million '[' once overflowed the reader's stack.
TEST(Labels, NestingAndLineLengthHaveFixedLimits) {
    const std::string version = "{\"labelsVersion\": 1}\n";
    // Builds a valid tap label with extra as the value of "note".
    const auto tapWith = [](const std::string& extra) {
        return "{\"kind\": \"tap\", \"regions\": [\"volume-up\"], \"start\": 1, \"end\": 2, \"note\": " + extra + "}";
    };
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Pads the note with spaces so that the whole label line is exactly the given number of bytes:
    // tapWith("0") is the length with a one-character note, so adding bytes minus that length of
    // spaces makes the total bytes.
    const auto lineOf = [&](size_t bytes) { return tapWith(std::string(bytes - tapWith("0").size(), ' ') + "0"); };
    const struct {
        std::string text;
        std::string message;  // empty: one label is read
    } cases[] = {
        {version + tapWith(nested(kMaxLabelsNesting - 1)), ""},
        {version + tapWith(nested(kMaxLabelsNesting)), "line 2: nested deeper than 64 levels"},
        {std::string(100, '[') + "\n", "line 1: nested deeper than 64 levels"},
        {version + lineOf(kMaxLabelsLineBytes) + "\n", ""},
        {version + lineOf(kMaxLabelsLineBytes + 1) + "\n", "line 2: longer than 65536 bytes"},
        {version + std::string(1'000'000, '['), "line 2: longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "read" : c.message);
        if (c.message.empty()) {
            EXPECT_EQ(parseLabels(c.text).size(), 1u);
        } else {
            // The whole message is compared, not just a part.
            EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { parseLabels(c.text); }), c.message);
        }
    }
}

// Every command that reads labels refuses a hostile file with its name and the line, where it
// once crashed.
// Each region has one name in output and one word in files; a script and a labels file take
// exactly the three words of the sensor's regions, and print the names people read.
TEST(RegionNames, ScriptsAndLabelsTakeTheSameWordsOutputPrintsTheNames) {
    const struct {
        const char* word;
        std::optional<int64_t> region;  // none: refused by both readers
    } cases[] = {
        {"play-pause", 1}, {"volume-down", 2}, {"volume-up", 3},
        {"none", std::nullopt}, {"play/pause", std::nullopt}, {"volume up", std::nullopt},
        {"Play-Pause", std::nullopt}, {"no region", std::nullopt}, {"", std::nullopt}, {"region-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // The file word maps to its region number, or to nothing when the word is not one of the
        // three.
        EXPECT_EQ(labelRegionNamed(c.word), c.region);
        const std::string script = std::string("tap ") + c.word + " 120ms\n";
        if (c.region) {
            // The gesture script reader gives the same number for the same word.
            EXPECT_EQ(static_cast<int64_t>(Platform::GestureScriptParser::parse(script).steps.at(0).region), *c.region);
            // Name and word convert back and forth for the three regions.
            EXPECT_EQ(labelRegionName(*c.region), c.word);
        } else {
            // Every word the labels reader refuses is refused by the script reader too.
            EXPECT_THROW(Platform::GestureScriptParser::parse(script), std::invalid_argument);
        }
    }
    // Numbers with no word are printed as "region-N", but that text is not read back, as the
    // refused "region-1" shows.
    EXPECT_EQ(labelRegionName(0), "region-0");
    EXPECT_EQ(labelRegionName(7), "region-7");
    const char* const printed[] = {"no region", "play/pause", "volume down", "volume up"};
    // Output names cover 0 to 3, with 0 as "no region". isRegionName accepts these printed names
    // and not the file words.
    for (int64_t region = 0; region < 4; ++region) {
        EXPECT_EQ(regionName(region), printed[region]);
        EXPECT_TRUE(isRegionName(printed[region]));
    }
    EXPECT_FALSE(isRegionName("play-pause"));
}

TEST(LabelsReaders, EveryCommandRefusesAHostileLabelsFileNamingIt) {
    const TemporaryDirectory folder;
    const std::string record = folder.write("rec.json", recordScript("tap volume-up 120ms\nidle 100ms\n"));
    const std::string labels =
        folder.write("rec.labels.jsonl", "{\"labelsVersion\": 1}\n" + std::string(1'000'000, '[') + "\n");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"score", record}, {"score", "--labels", labels, record}, {"sweep", record},
             {"inspect", record, "-o", folder.path("rec.html")}}) {
        SCOPED_TRACE(arguments.front());
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(labels + ": line 2: longer than 65536 bytes"));
    }
    // inspect writes no page when its labels are refused.
    EXPECT_FALSE(std::filesystem::exists(folder.path("rec.html")));
}

// A session is its seed and index, byte for byte, and synth writes exactly that session and its labels.
TEST(SyntheticCorpus, SameSeedSameBytesOtherSeedOtherSession) {
    const LabelledRecording first = recordSyntheticSession(syntheticSession(5, 2));
    const LabelledRecording again = recordSyntheticSession(syntheticSession(5, 2));
    // The container and labels are compared in full, so the same seed and index give identical
    // output.
    EXPECT_EQ(first.container, again.container);
    EXPECT_EQ(first.labels, again.labels);
    // Changing the seed or the index alone gives a different container.
    EXPECT_NE(recordSyntheticSession(syntheticSession(6, 2)).container, first.container);
    EXPECT_NE(recordSyntheticSession(syntheticSession(5, 3)).container, first.container);

    const TemporaryDirectory folder;
    const ToolRun run = runTool({"synth", "--seed", "5", "--count", "3", "--out", folder.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // synth names each session "synth-SEED-INDEX" with the index padded to five digits. With
    // --count 3 the last file is index 2, and it holds the same bytes as the library call above.
    EXPECT_EQ(readText(folder.path("synth-5-00002.json")), first.container);
    EXPECT_EQ(parseLabels(readText(folder.path("synth-5-00002.labels.jsonl"))), first.labels);
    // synth-5-00000 is already there, so writing into the same folder without --force fails with
    // status 1.
    EXPECT_EQ(runTool({"synth", "--seed", "5", "--count", "1", "--out", folder.path()}).status, 1);  // no --force
}

// The simulated sensor's sessions score as the algorithm is meant to behave; a corpus scoring
// far worse means labels and events no longer line up.
TEST(SyntheticCorpus, LabelsLineUpWithTheReplayedEvents) {
    ScoreRecord corpus;
    for (uint64_t index = 0; index < 4; ++index) {
        const LabelledRecording made = recordSyntheticSession(syntheticSession(1, index));
        // Four sessions from seed 1 are scored, and add combines them into a single record. recall
        // and precision are optionals and are dereferenced below.
        corpus.add(scoreRecording(recordingOf(made.container), made.labels, {}));
    }
    EXPECT_GE(*corpus.recall(), 0.85);
    EXPECT_GE(*corpus.precision(), 0.85);
}

TEST(ScoreCommand, DemoLabelsLineUpAndJSONHasItsShape) {
    const TemporaryDirectory folder;
    const std::string script =
        folder.write("script.txt", "idle 200ms\ntap volume-up 120ms\nidle 500ms\nhold play-pause 1100ms\nidle 300ms\n");
    const std::string record = folder.path("demo.json");
    const ToolRun demo = runTool({"demo", "--script", script, "--record", record});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.err, "") << "the plug-in's log shows only when asked for";
    // The demo writes one label for each of the script's five steps beside the recording.
    EXPECT_EQ(parseLabels(readText(folder.path("demo.labels.jsonl"))).size(), 5u);

    const ToolRun scored = runTool({"score", "--format", "json", record});
    ASSERT_EQ(scored.status, 0) << scored.err;
    const PropertyValue document = PropertyValue::fromJSON(scored.out);
    const PropertyValue recording = document.get("recordings").at(0);
    EXPECT_EQ(recording.get("recording").stringView(), record);
    EXPECT_TRUE(recording.get("labelled").toBool());
    const PropertyValue score = recording.get("score");
    EXPECT_EQ(score.get("recall").toDouble(), 1.0);
    EXPECT_EQ(score.get("precision").toDouble(), 1.0);
    // The totals object carries every column, latencies included, under these keys.
    for (const char* key : {"kind", "region", "labels", "hits", "misses", "falseTriggers", "wrongRegion",
                            "latencyMedianNs", "latencyP95Ns"}) {
        EXPECT_TRUE(score.get("totals").get(key).hasValue()) << key;
    }
    // The five labels fall into three kinds, and the three idles share one row.
    EXPECT_EQ(score.get("rows").count(), 3u);  // hold, idle, tap
}

TEST(ScoreCommand, RecordingWithoutLabelsIsReportedNotScored) {
    const TemporaryDirectory folder;
    const std::string record = folder.write("plain.json", recordScript("tap volume-up 120ms\nidle 400ms\n"));

    const ToolRun table = runTool({"score", record});
    EXPECT_EQ(table.status, 0) << table.err;
    // A recording without labels still exits 0, and the report names the labels path that was
    // looked for.
    EXPECT_THAT(table.out, HasSubstr(record + ": not scored, no labels (" + folder.path("plain.labels.jsonl") + ")"));
    // Given a folder, score reads every recording in it. An unlabelled one has "labelled" false
    // and a null score.
    const ToolRun json = runTool({"score", "--format", "json", folder.path("")});
    const PropertyValue recording = PropertyValue::fromJSON(json.out).get("recordings").at(0);
    EXPECT_FALSE(recording.get("labelled").toBool());
    EXPECT_TRUE(recording.get("score").isNull());

    const ToolRun missing = runTool({"score", folder.path("typo.json")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot read " + folder.path("typo.json")));
    // --labels names one file, so it cannot go with a folder of recordings. That is refused as a
    // usage error, status 2.
    EXPECT_EQ(runTool({"score", "--labels", record, folder.path("")}).status, 2);  // one labels file, many recordings
    const std::string badLabels = folder.write("bad.labels.jsonl", "{\"labelsVersion\": 9}\n");
    const ToolRun bad = runTool({"score", "--labels", badLabels, record});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr("bad.labels.jsonl: line 1: labelsVersion"));
}

// The window a label is scored in is the same for every setting: sweeping the hold timeout must not
// move it, so a tap a second after its label's end is a false trigger under any hold timeout.
TEST(ScoreCommand, TheScoringWindowDoesNotMoveWithTheHoldTimeout) {
    const TemporaryDirectory folder;
    const std::string record = folder.write("tap.json", recordScript("idle 1500ms\ntap volume-up 120ms\nidle 900ms\n"));
    const ToolRun replay = runTool({"replay", "--fast", "--format", "jsonl", record});
    const size_t at = replay.out.find("{\"event\": \"tap\"");
    ASSERT_NE(at, std::string::npos) << replay.out;
    // Reads the tap event's time "t" from its JSON line, so the label below can be placed relative
    // to it.
    const uint64_t tapNs =
        PropertyValue::fromJSON(replay.out.substr(at, replay.out.find('\n', at) - at)).get("t").toUInt64();
    // The label ends 1000 ms before the tap, and the tolerance reaches only 600 ms past the end,
    // so the tap falls 400 ms outside the window.
    folder.write("tap.labels.jsonl", format("{\"labelsVersion\": 1}\n{\"kind\": \"tap\", \"regions\": [\"volume-up\"], "
                                            "\"start\": %ju, \"end\": %ju}\n",
                                            tapNs - 1100 * kMs, tapNs - 1000 * kMs));
    const ToolRun byDefault = runTool({"score", "--format", "json", "--summary", record});
    const ToolRun longHold =
        runTool({"score", "--format", "json", "--summary", "--set", "Algs.HoldTimeoutMilliseconds=2000", record});
    ASSERT_EQ(byDefault.status, 0) << byDefault.err;
    EXPECT_EQ(PropertyValue::fromJSON(byDefault.out).get("corpus").get("totals").get("hits").toUInt64(), 0u);
    // With a 2000 ms hold timeout the output is identical, so the window does not depend on that
    // setting.
    EXPECT_EQ(longHold.out, byDefault.out);
}

TEST(ScoreCommand, SummaryPrintsTheCorpusTotalsAlone) {
    const TemporaryDirectory folder;
    for (const char* name : {"a.json", "b.json"}) {
        folder.write(name, recordScript("idle 200ms\ntap volume-up 120ms\nidle 400ms\n"));
    }
    const ToolRun summary = runTool({"score", "--summary", folder.path("")});
    EXPECT_EQ(summary.status, 0) << summary.err;
    // --summary begins with the corpus line and prints no line per recording, even though neither
    // recording here has labels.
    EXPECT_EQ(summary.out.find("All 2 recordings:\n"), 0u) << summary.out;
    EXPECT_THAT(summary.out, Not(HasSubstr("not scored")));
}

// Frame i gets timestamp i × 8 ms and the i-th digest, so frame 2 is at 16 ms. By default, three
// equal digests mean no divergence.
ReplayTrace traceOf(std::vector<ScoredEvent> events, std::vector<uint64_t> digests = {1, 1, 1}) {
    ReplayTrace trace{std::move(events), {}, 100 * kMs, {}};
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
    // A shift of exactly 100 ms is a Moved event. One nanosecond more turns it into a Disappeared
    // and an Appeared. A tap in another region is never paired, even at the same time. Between two
    // taps that stay in place, only the extra one appears.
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
        // The digests are equal, so only the events differ.
        EXPECT_FALSE(difference.divergence) << c.name;
    }
}

TEST(RunDiff, FirstDivergentFrameIncludingARunThatEndsEarly) {
    // Digests first differ at frame 2, which is stamped 16 ms. A run that stops after frame 1
    // diverges at that same frame.
    EXPECT_EQ(diffRuns(traceOf({}, {1, 2, 3}), traceOf({}, {1, 2, 4})).divergence, (StateDivergence{2, 16 * kMs}));
    EXPECT_EQ(diffRuns(traceOf({}, {1, 2, 3}), traceOf({}, {1, 2})).divergence, (StateDivergence{2, 16 * kMs}));
    EXPECT_TRUE(diffRuns(traceOf({}, {1, 2}), traceOf({}, {1, 2})).empty());
}

TEST(RunDiff, RunsWhoseTimesDoNotOverlapAreAlignedAtTheirFirstImageFrames) {
    const ScoredEvent tap{"tap", kVolumeUp, 8 * kMs};
    // The later run's first frame has digest 0, and its frames are moved to 499 992, 500 000 and
    // 500 008 ms. Its first frame with a nonzero digest is at 500 000 ms, against 0 ms in the
    // earlier run, which gives the shift of -500 000 ms.
    ReplayTrace later = traceOf({{"tap", kVolumeUp, 8 * kMs + 500'000 * kMs}}, {0, 1, 1});
    for (ReplayTrace::Frame& frame : later.frames) frame.timestampNs += 500'000 * kMs - 8 * kMs;  // its image at 500 s
    const ReplayTrace earlier = traceOf({tap}, {1, 1, 1});

    EXPECT_FALSE(alignmentShiftNs(earlier, earlier)) << "overlapping runs stay as they are";
    const std::optional<int64_t> shift = alignmentShiftNs(earlier, later);
    ASSERT_TRUE(shift);
    EXPECT_EQ(*shift, -static_cast<int64_t>(500'000 * kMs));
    // After the shift, the 499 992 ms frame would be at -8 ms, so it is held at 0. The event at
    // 500 008 ms lands at 8 ms, on the earlier run's tap.
    shiftTimes(later, *shift);
    EXPECT_EQ(later.events.front().tNs, tap.tNs);
    EXPECT_EQ(later.frames.front().timestampNs, 0u) << "a time before 0 stays at 0";
    EXPECT_TRUE(diffRuns(earlier, later).changes.empty());
}

TEST(DiffCommand, ExitStatusSaysWhetherTheRunsDiffer) {
    const TemporaryDirectory folder;
    const std::string record =
        folder.write("taps.json", recordScript("idle 200ms\ntap volume-up 120ms\nidle 400ms\nhold play-pause 900ms\n"));

    // Status 0 means no difference. Here both runs get the same setting, and below a recording is
    // compared with itself with no settings.
    const ToolRun same = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=500", "--against",
                                  "Algs.HoldTimeoutMilliseconds=500"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_THAT(same.out, HasSubstr("No differences"));
    EXPECT_EQ(runTool({"diff", record, record}).status, 0);

    // With a 2000 ms hold timeout the 900 ms hold never starts, so its hold-start disappears and
    // status is 1.
    const ToolRun differ = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=2000"});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_THAT(differ.out, HasSubstr("disappeared  hold-start     play/pause"));
    EXPECT_THAT(differ.out, HasSubstr("The algorithm's state first differs after frame"));

    // These are usage errors, status 2: nothing to compare, a missing second recording, or
    // --against with two recordings.
    EXPECT_EQ(runTool({"diff", record}).status, 2);  // nothing to compare
    EXPECT_EQ(runTool({"diff", record, folder.path("missing.json")}).status, 2);
    EXPECT_EQ(runTool({"diff", record, record, "--against", "Algs.ActivationThreshold=30"}).status, 2);
}

// diff and inspect read one compared: what each option means for each run, and what cannot be compared.
TEST(ComparedRuns, EachOptionNamesTheRunsItWritesBefore) {
    using Strings = std::vector<std::string>;
    const struct {
        ComparedRuns compared;
        bool twoRuns;
        Strings first, second;
    } cases[] = {
        {{{"a.json"}, {}, {"K=1"}, {}, {}}, false, {}, {"K=1"}},  // diff's question: the defaults against --set
        {{{"a.json", "b.json"}, {}, {"K=1"}, {}, {}}, true, {"K=1"}, {"K=1"}},
        {{{"a.json"}, {}, {"K=1"}, {"K=2"}, {}}, true, {"K=2"}, {"K=1"}},
        {{{"a.json"}, {}, {"K=1"}, {}, {"J=3"}}, true, {"K=1"}, {"K=1", "J=3"}},
        {{{"a.json"}, {}, {}, {}, {"J=3"}}, true, {}, {"J=3"}},
        {{{"a.json"}, {}, {"K=1"}, {"K=2"}, {"J=3"}}, true, {"K=2"}, {"K=1", "J=3"}},
    };
    // From the cases: with one recording and --set alone, the first run uses the defaults. Two
    // recordings both get --set. --against replaces --set for the first run only, and
    // --compare-set is added after --set for the second. The paths come from the first and last
    // entries, which are the same entry when there is one recording.
    for (const auto& [compared, twoRuns, first, second] : cases) {
        EXPECT_EQ(compared.comparesTwoRuns(), twoRuns) << compared.paths.size();
        const auto [firstRun, secondRun] = compared.runs();
        EXPECT_EQ(firstRun.path, compared.paths.front());
        EXPECT_EQ(secondRun.path, compared.paths.back());
        EXPECT_EQ(firstRun.assignments, first);
        EXPECT_EQ(secondRun.assignments, second);
        EXPECT_EQ(compared.refusal(true), std::nullopt);
    }
    EXPECT_EQ(cases[0].compared.single().assignments, Strings{"K=1"}) << "inspect's one run keeps --set";

    using Refusal = std::optional<std::pair<std::string, std::string>>;
    const std::string withTwo = "compares settings on one recording; with two, use --set for both";
    const ComparedRuns twoAgainst{{"a", "b"}, {}, {}, {"K=1"}, {}};
    const ComparedRuns twoCompareSet{{"a", "b"}, {}, {}, {}, {"K=1"}};
    const ComparedRuns bare{{"a"}, {}, {}, {}, {}};
    // With two recordings, --against and --compare-set are refused, and the refusal names the
    // option with the shared message.
    EXPECT_EQ(twoAgainst.refusal(false), Refusal(std::pair{"--against", withTwo}));
    EXPECT_EQ(twoCompareSet.refusal(false), Refusal(std::pair{"--compare-set", withTwo}));
    EXPECT_EQ(bare.refusal(false), std::nullopt) << "inspect of one run";
    // With true, one recording and no settings is refused, naming --set.
    EXPECT_EQ(bare.refusal(true), Refusal(std::pair{"--set", "is needed to compare one recording with itself under "
                                                            "other settings"}))
        << "diff with nothing to compare";
}

// The same spelling compares the same runs in both commands.
TEST(DiffCommand, TakesInspectsOptionsAndInspectTakesDiffs) {
    const TemporaryDirectory folder;
    const std::string record =
        folder.write("taps.json", recordScript("idle 200ms\ntap volume-up 120ms\nidle 400ms\nhold play-pause 900ms\n"));
    const ToolRun bySet = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=2000"});
    const ToolRun byCompareSet = runTool({"diff", record, "--compare-set", "Algs.HoldTimeoutMilliseconds=2000"});
    EXPECT_EQ(bySet.status, 1) << bySet.err;
    EXPECT_EQ(byCompareSet.status, 1) << byCompareSet.err;
    // On a single recording, --compare-set gives the same output as --set.
    EXPECT_EQ(byCompareSet.out, bySet.out);
    const ToolRun mirrored = runTool({"diff", record, "--set", "Algs.HoldTimeoutMilliseconds=2000", "--against",
                                      "Algs.HoldTimeoutMilliseconds=500"});
    // --against settles the first run, so the report's "first:" line shows the 500 ms setting.
    EXPECT_THAT(mirrored.out, HasSubstr("first:  " + record + " with Algs.HoldTimeoutMilliseconds=500\n"));
    // With two recordings, --compare-set is refused as a usage error, status 2.
    EXPECT_EQ(runTool({"diff", record, record, "--compare-set", "Algs.ActivationThreshold=30"}).status, 2);

    // inspect accepts --against, and the page it writes shows that setting.
    const ToolRun page = runTool({"inspect", record, "--force", "-o", folder.path("page.html"), "--against",
                                  "Algs.HoldTimeoutMilliseconds=2000"});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(readText(folder.path("page.html")), HasSubstr("Algs.HoldTimeoutMilliseconds=2000"));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
