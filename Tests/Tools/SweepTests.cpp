/*
 * Exercises the parameter sweep end to end. It expands KEY=VALUE axes into a grid of settings and
 * runs the grid over a small labelled corpus with any job count, or in shards. The shard parts are
 * written as text, parsed back and merged. It also covers refusing damaged or hostile parts,
 * choosing a winning setting by an objective, warning about axes that cannot change events, and
 * the sweep command line. A fixture makes five synthetic recordings once per suite in a shared
 * temporary folder, and each fixture test gets a fresh grid of three settings. Several tests run
 * the tool as a child process and cross-check the sweep against the replay and score commands.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Host/PropertyValue.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Workbench/SweepParts.h"
#include "Tools/Workbench/SweepReport.h"
#include "Tools/Workbench/SyntheticCorpus.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace ZeltoTouch::Testing;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Options with the given job count, the default maximum recording file size and an empty last
// member.
SweepRunOptions onJobs(unsigned jobs) { return {jobs, kDefaultMaxRecordingFileSize, {}}; }

// Keeps only the setting names, so a whole grid can be compared in order.
std::vector<std::string> namesOf(const std::vector<SweepSetting>& grid) {
    std::vector<std::string> names;
    for (const SweepSetting& setting : grid) names.push_back(setting.name);
    return names;
}

TEST(SweepGrid, DefaultsFirstThenEveryCombinationFirstAxisSlowest) {
    // With no axes the grid is just the defaults setting.
    EXPECT_THAT(namesOf(sweepGrid({})), ElementsAreArray({"defaults"}));
    // The expected names show that a space after a comma is tolerated and the Pipeline. prefix is
    // dropped. Two axes of two values give 2 * 2 = 4 combinations after the defaults, and the
    // first axis varies slowest.
    const std::vector<std::string> axes{"Algs.ActivationThreshold=30, 40", "Pipeline.Algs.EnableTapSuppression=0,1"};
    EXPECT_THAT(namesOf(sweepGrid(axes)),
                ElementsAreArray({"defaults", "Algs.ActivationThreshold=30 Algs.EnableTapSuppression=0",
                                  "Algs.ActivationThreshold=30 Algs.EnableTapSuppression=1",
                                  "Algs.ActivationThreshold=40 Algs.EnableTapSuppression=0",
                                  "Algs.ActivationThreshold=40 Algs.EnableTapSuppression=1"}));
    // Entry 2 is threshold 30 with suppression 1, so its second write holds the number 1.
    EXPECT_EQ(sweepGrid(axes)[2].writes[1].value.toUInt64(), 1u);

    // The cases are refused in order for these reasons: a missing '=', an empty value in the
    // middle or at the end, an unknown key (the nearest known key is suggested), a value 2 for a
    // 0/1 setting, and one key given twice. The last case writes the key once with the Pipeline.
    // prefix, so the duplicate check sees the names after the prefix is dropped.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"Algs.ActivationThreshold"}, "is not KEY=VALUE[,VALUE...]"},
        {{"Algs.ActivationThreshold=1,,2"}, "has an empty value"},
        {{"Algs.ActivationThreshold=1,"}, "has an empty value"},
        {{"Algs.Threshold=1"}, "Algs.ActivationThreshold"},  // the nearest key is named
        {{"Algs.EnableTapSuppression=0,2"}, "Algs.EnableTapSuppression"},
        {{"Algs.ActivationThreshold=1", "Pipeline.Algs.ActivationThreshold=2"}, "given twice"},
    };
    // thrownMessage returns the message of the expected exception type. The first axis labels a
    // failing case.
    for (const auto& [axesText, message] : refused) {
        EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { sweepGrid(axesText); }), HasSubstr(message))
            << axesText.front();
    }
}

// A small labelled corpus on disk, the same for every test.
class SweepCorpus : public testing::Test {
protected:
    // Runs once for the suite, so all fixture tests share r0.json to r4.json. The recordings come
    // from syntheticSession(21, index) for index 0 to 4.
    static void SetUpTestSuite() {
        folder = new TemporaryDirectory;
        for (uint64_t index = 0; index < 5; ++index) {
            const LabelledRecording made = recordSyntheticSession(syntheticSession(21, index));
            const std::string path = folder->write(format("r%ju.json", index), made.container);
            // One recording stays unlabelled: it counts events but is not scored.
            if (index != 2) folder->write(format("r%ju.labels.jsonl", index), labelsText(made.labels));
        }
    }
    // Frees the folder made in SetUpTestSuite. It is a static pointer because it must outlive each
    // fixture instance.
    static void TearDownTestSuite() { delete folder; }

    // The tests rely on this listing staying the same between calls: shard slices and fingerprints
    // are computed from separate calls and must agree.
    static std::vector<std::string> paths() { return recordingPaths({folder->path("")}); }

    // Threshold values 40 and 80 after the defaults, so three settings in all.
    const std::vector<SweepSetting> grid = sweepGrid(std::vector<std::string>{"Algs.ActivationThreshold=40,80"});
    static inline TemporaryDirectory* folder = nullptr;
};

TEST_F(SweepCorpus, TotalsAndReportDoNotDependOnTheJobCountOrTheSlicing) {
    const SweepTotals one = runSweep(paths(), grid, onJobs(1));
    // Five recordings, of which only four are labelled because r2 has no labels file.
    EXPECT_EQ(one.recordings, 5u);
    EXPECT_EQ(one.labelledRecordings, 4u);
    // Job counts of 2, 3 and 8 (more jobs than recordings) must give totals equal to one job, so
    // scheduling cannot change the result.
    for (const unsigned jobs : {2u, 3u, 8u}) EXPECT_EQ(runSweep(paths(), grid, onJobs(jobs)), one) << jobs;

    // Slices written, read back in another order and merged add up to the whole.
    std::vector<SweepPart> parts;
    // Slices are made in the order 3, 1, 2, and each goes through sweepPartText and
    // parseSweepPart. The merge below therefore also tests the part format's round trip and that
    // merging ignores order.
    for (const size_t index : {3u, 1u, 2u}) {
        const Shard shard{index, 3};
        // The fields are: shard, the axes as written, the corpus size of 5, the corpus
        // fingerprint, and the totals of that slice alone.
        const SweepPart part{shard, {"Algs.ActivationThreshold=40,80"}, 5, corpusFingerprint(paths()),
                             runSweep(shard.slice(paths()), grid, onJobs(2))};
        parts.push_back(parseSweepPart(sweepPartText(part)));
    }
    const SweepTotals merged = mergeSweepParts(parts);
    EXPECT_EQ(merged, one);
    for (const OutputFormat format : {OutputFormat::Text, OutputFormat::CSV, OutputFormat::JSONL}) {
        EXPECT_EQ(sweepReport(grid, merged, format), sweepReport(grid, one, format));
    }
    // Each axis key becomes its own CSV column right after the setting name.
    EXPECT_THAT(sweepReport(grid, one, OutputFormat::CSV),
                StartsWith("setting,Algs.ActivationThreshold,recordings,labelled,events,precision,recall"));

    // parts holds slices 3, 1, 2, so dropping the last removes slice 2.
    std::vector<SweepPart> broken = parts;
    broken.pop_back();
    EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { mergeSweepParts(broken); }), "slice 2/3 is missing");
    // Adding slice 3 again is reported as a duplicate even though slice 2 is still absent.
    broken.push_back(parts[0]);
    EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { mergeSweepParts(broken); }), "slice 3/3 is given twice");
    broken = parts;
    // parts[1] is slice 1; it now claims a sweep over only one value.
    broken[1].axes = {"Algs.ActivationThreshold=40"};
    EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { mergeSweepParts(broken); }),
              "the parts swept different settings");
    broken = parts;
    // Any fingerprint other than the corpus's marks the part as coming from other recordings.
    broken[1].corpusFingerprint = std::string(16, '0');
    EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { mergeSweepParts(broken); }),
              "the parts swept different recordings");
}

// The unreadable file is placed second. With one job and with three, the error must name that
// file, not some other failure.
TEST_F(SweepCorpus, AFailingRecordingStopsTheSweepWithItsOwnError) {
    std::vector<std::string> withBroken = paths();
    const std::string broken = folder->write("broken.json", "{\"not\": \"a recording\"");
    withBroken.insert(withBroken.begin() + 1, broken);
    for (const unsigned jobs : {1u, 3u}) {
        EXPECT_THAT(thrownMessage<std::runtime_error>([&] { runSweep(withBroken, grid, onJobs(jobs)); }),
                    HasSubstr(broken))
            << jobs;
    }
    // Removed so that later fixture tests still find exactly five recordings.
    std::filesystem::remove(broken);
}

TEST(SweepParts, DamagedPartsAreRefusedWithTheMemberNamed) {
    // Cases in order: the top level is not an object, the version is unsupported, the shard index
    // exceeds the count, corpusRecordings is absent, and corpusRecordings is fractional.
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "not one JSON object"},
        {R"({"sweepPartVersion": 2})", "version 2"},
        {R"({"sweepPartVersion": 1, "shard": "4/3"})", "\"shard\": '4/3' is not a slice I/N"},
        {R"({"sweepPartVersion": 1, "shard": "1/1", "axes": []})", "\"corpusRecordings\" is missing or not a number"},
        {R"({"sweepPartVersion": 1, "shard": "1/1", "axes": [], "corpusRecordings": 1.5})",
         "\"corpusRecordings\" is not a whole number"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { parseSweepPart(text); }), HasSubstr(message)) << text;
    }
    // Refused: a zero index, an index above the count, no slash, non-digits, a zero count, an
    // empty count, a count above 1,000,000, and a count past 64 bits.
    for (const char* text : {"0/2", "3/2", "1", "a/b", "1/0", "2/", "1/1000001", "1/18446744073709551616"}) {
        EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { Shard::parse(text); }), HasSubstr("not a slice"))
            << text;
    }
    // 1,000,000 is the largest count accepted.
    EXPECT_EQ(Shard::parse("1000000/1000000").count, 1'000'000u);
}

// A part from elsewhere is checked whole before anything is merged: each of these once crashed the
// merge, corrupted its heap, allocated gigabytes or printed counts wrapped round to 2^64 - 1.
TEST_F(SweepCorpus, HostilePartsAreRefusedNamingTheFileAndTheMember) {
    const std::vector<std::string> axes{"Algs.ActivationThreshold=40,80"};
    // A single slice 1/1 over all five recordings, valid before each case changes one member.
    const SweepPart whole{{1, 1}, axes, 5, corpusFingerprint(paths()), runSweep(paths(), grid, onJobs(2))};
    const std::string text = sweepPartText(whole);
    // Parses the part, sets one member on a mutable copy and serializes it again, leaving the rest
    // intact.
    const auto withMember = [&text](std::string_view key, const PropertyValue& value) {
        PropertyValue document = PropertyValue::fromJSON(text).mutableCopy();
        document.set(key, value);
        std::string changed;
        document.toJSON(changed);
        return changed;
    };
    // The part's text with the first `from` replaced, e.g. in the first setting's first event count.
    const auto replaced = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? "(no " + from + ")" : std::string(text).replace(at, from.size(), to);
    };
    // The valid settings array, so a part can carry just its first setting.
    const PropertyValue settings = PropertyValue::fromJSON(text).get("settings");
    const struct {
        std::string part;
        std::string message;
    } cases[] = {
        {withMember("shard", PropertyValue::string("1000000/18446744073709551615")),
         "\"shard\": '1000000/18446744073709551615' is not a slice I/N with 1 <= I <= N <= 1000000"},
        {withMember("shard", PropertyValue::string("1/100000000000")), "\"shard\": '1/100000000000' is not a slice"},
        {withMember("settings", PropertyValue::array({settings.at(0)})),
         "\"settings\" holds 1 settings, but the axes make 3"},
        {withMember("axes", PropertyValue::array({PropertyValue::string("Algs.ActivationThreshold=40,80,120")})),
         "\"settings\" holds 3 settings, but the axes make 4"},
        {withMember("recordings", PropertyValue::fromInt32(-1)),
         "\"recordings\" is not a whole number from 0 to 18446744073709551615"},
        {replaced("\"durationNs\":", "\"durationNs\":18446744073709551616,\"x\":"),
         "\"durationNs\" is not a whole number"},
        {withMember("recordings", PropertyValue::fromUInt64(4)),
         "\"recordings\" is 4, but slice 1/1 of 5 recordings holds 5"},
        {withMember("labelledRecordings", PropertyValue::fromUInt64(6)),
         "\"labelledRecordings\" is more than \"recordings\""},
        {replaced("\"events\":[[", "\"events\":[[\"explode\",\"play/pause\",1],["),
         "setting 1: event count 1: unknown event kind"},
        {replaced("\"events\":[[", "\"events\":[[\"tap\",\"region 9\",1],["),
         "setting 1: event count 1: unknown region"},
        {replaced("\"events\":[[", "\"events\":[[\"tap\",\"play/pause\",-1],["),
         "setting 1: event count 1 is not [kind, region, count]"},
        {replaced("\"kind\":\"", "\"kind\":\"x"), "setting 1: score row 1: \"kind\" is none of tap, hold"},
        {replaced("\"hits\":", "\"hits\":1000"), "setting 1: score row 1: \"hits\" and \"misses\" do not add up"},
    };
    // Every case reuses the same file name; each case is written before its merge runs.
    const TemporaryDirectory out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = out.write("part.json", c.part);
        const ToolRun merge = runTool({"sweep", "--merge", path});
        // A refused part exits with status 1 and prints no report. The error is prefixed with the
        // part's path.
        EXPECT_EQ(merge.status, 1);
        EXPECT_EQ(merge.out, "");
        EXPECT_THAT(merge.err, HasSubstr(path + ": " + c.message));
    }

    // Halves that are each sound may still not add up: totals beyond 64 bits are refused too.
    std::vector<std::string> halves;
    // Each half passes validation alone, but the two durations of UINT64_MAX overflow when added.
    for (const size_t index : {1u, 2u}) {
        const Shard shard{index, 2};
        SweepPart half{shard, axes, 5, corpusFingerprint(paths()), runSweep(shard.slice(paths()), grid, {})};
        half.totals.durationNs = UINT64_MAX;
        halves.push_back(out.write(format("half-%zu.json", index), sweepPartText(half)));
    }
    const ToolRun merge = runTool({"sweep", "--merge", halves[0], halves[1]});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.err, "cannot merge the parts: the counts add up to more than 64 bits hold\n");
}

// The sweep's counts for a setting are what `replay --set` prints for it, event by event.
TEST_F(SweepCorpus, CountsEqualReplayWithTheSameSetting) {
    // The second recording alone. One value after the defaults gives two jsonl lines.
    const std::string recording = paths()[1];
    const ToolRun sweep = runTool({"sweep", "--format", "jsonl", "--set", "Algs.ActivationThreshold=40", recording});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::vector<std::string> settingLines = lines(sweep.out);
    ASSERT_EQ(settingLines.size(), 2u);
    const PropertyValue swept = PropertyValue::fromJSON(settingLines[1]);
    EXPECT_EQ(swept.get("setting").stringView(), "Algs.ActivationThreshold=40");
    // Keyed by kind and region name, holding the sweep's count for each.
    std::map<std::pair<std::string, std::string>, uint64_t> sweptCounts;
    for (const PropertyValue& event : swept.get("events").elements()) {
        sweptCounts[{std::string(event.get("kind").stringView()), std::string(event.get("region").stringView())}] =
            event.get("count").toUInt64();
    }

    // replay prints one jsonl line per event with a numeric region. regionName turns that into the
    // sweep's region name before counting.
    const ToolRun replay =
        runTool({"replay", "--fast", "--format", "jsonl", "--set", "Algs.ActivationThreshold=40", recording});
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::map<std::pair<std::string, std::string>, uint64_t> replayedCounts;
    for (const std::string& line : lines(replay.out)) {
        const PropertyValue value = PropertyValue::fromJSON(line);
        const int64_t region = static_cast<int64_t>(value.get("region").toUInt64());
        ++replayedCounts[{std::string(value.get("event").stringView()), regionName(region)}];
    }
    // Guards against both maps being equal only because both are empty.
    EXPECT_FALSE(replayedCounts.empty());
    EXPECT_EQ(sweptCounts, replayedCounts);
}

TEST(SweepObjective, ParsesWhatItDocumentsAndRefusesTheRestSayingWhatIsAccepted) {
    // Accepted forms must print back exactly as written, keeping the cost terms in the order
    // given.
    for (const char* good : {"f1", "recall@precision>=0.9", "recall@precision>=1", "cost:FT=1,MISS=2,WRONG=0.5",
                             "cost:WRONG=1,FT=0,MISS=3"}) {
        EXPECT_EQ(SweepObjective::parse(good).text(), good);
    }
    // Refused, in order: empty text, wrong case, no threshold, P outside 0 to 1, a cost term
    // missing, a cost term repeated, a negative weight, a non-number, and a trailing comma. Every
    // error lists the accepted forms.
    for (const char* bad : {"", "F1", "recall", "recall@precision>=1.5", "recall@precision>=-1", "cost:FT=1,MISS=2",
                            "cost:FT=1,MISS=2,WRONG=3,FT=1", "cost:FT=-1,MISS=2,WRONG=3", "cost:FT=x,MISS=2,WRONG=3",
                            "cost:FT=1,MISS=2,WRONG=3,"}) {
        EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { SweepObjective::parse(bad); }),
                    HasSubstr("expected f1 (the default), recall@precision>=P"))
            << bad;
    }
}

// A score of one tap row with these counts, every hit taking latencyMs.
ScoreRecord scoreOf(uint64_t labels, uint64_t hits, uint64_t falseTriggers, uint64_t latencyMs) {
    // Misses are labels - hits, so hits must not exceed labels. The latencies hold one entry per
    // hit, in nanoseconds.
    const ScoreRow row{"tap", "volume up", labels, hits, labels - hits, falseTriggers, 0,
                       std::vector<uint64_t>(hits, latencyMs * 1'000'000)};
    return ScoreRecord{{row}};
}

TEST(SweepObjective, OneWinnerThenTheLowerP95ThenTheFirstInGridOrder) {
    struct Case {
        const char* objective;
        std::vector<ScoreRecord> scores;
        std::optional<size_t> winner;
    };
    // Worked numbers: the first f1 pair scores 2 * 1 * 0.8 / 1.8 = 0.889 against precision and
    // recall 0.9 for 0.900. In recall@precision>=0.95, 10 hits with 1 false trigger have precision
    // 10/11 = 0.909, below the bar, so the 0.8-recall entry wins. At >=1 any false trigger
    // disqualifies, so there is no winner. In the cost cases 2 false triggers cost more than 1,
    // while 5 misses cost more than none. Empty scores give no winner.
    const Case cases[] = {
        {"f1", {scoreOf(10, 8, 0, 100), scoreOf(10, 9, 1, 100)}, 1},  // f1 0.889 < 0.900
        {"f1", {scoreOf(10, 9, 0, 300), scoreOf(10, 9, 0, 200)}, 1},  // a tie: the lower p95
        {"f1", {scoreOf(10, 9, 0, 200), scoreOf(10, 9, 0, 200)}, 0},  // still tied: the first
        {"recall@precision>=0.95", {scoreOf(10, 10, 1, 100), scoreOf(10, 8, 0, 100)}, 1},
        {"recall@precision>=1", {scoreOf(10, 10, 1, 100), scoreOf(10, 9, 1, 100)}, std::nullopt},
        {"cost:FT=1,MISS=0,WRONG=0", {scoreOf(10, 10, 2, 100), scoreOf(10, 5, 1, 100)}, 1},  // lower wins
        {"cost:FT=0,MISS=1,WRONG=0", {scoreOf(10, 10, 2, 100), scoreOf(10, 5, 1, 100)}, 0},
        {"f1", {ScoreRecord{}, ScoreRecord{}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SweepObjective::parse(c.objective).winner(c.scores), c.winner) << c.objective;
    }
}

TEST(SweepAxisWarnings, AxesThatCannotChangeEventsAndRepeatedValues) {
    // A threshold axis warns of nothing. A normalization-factor entry cannot affect events, so all
    // its values replay alike. Values equal as numbers or booleans (250 and 250.0, 1 and true) are
    // repeats, named by the later spelling.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"Algs.ActivationThreshold=100,200"}, {}},
        {{"Algs.VirtualNormalizationFactors.0=0.1,2"},
         {"Algs.VirtualNormalizationFactors.0 cannot change events (Only the stored table entry: the virtual "
          "channels keep the gains they were built with): its 2 values replay alike"}},
        {{"Algs.ActivationThreshold=250,250.0", "Algs.EnableTapSuppression=1,true"},
         {"Algs.ActivationThreshold=250.0 is given twice: the settings with it replay alike",
          "Algs.EnableTapSuppression=true is given twice: the settings with it replay alike"}},
    };
    for (const auto& [axes, warnings] : cases) EXPECT_EQ(sweepAxisWarnings(axes), warnings) << axes.front();
}

TEST_F(SweepCorpus, ByKindAndRegionAddUpToTheTotalsInEveryFormat) {
    const SweepTotals totals = runSweep(paths(), grid, onJobs(2));
    // For each setting, the parts of either breakdown are added back into one record, and that
    // record must equal the setting's totals.
    for (const SweepBreakdown by : {SweepBreakdown::Kind, SweepBreakdown::Region}) {
        for (const SettingOutcome& outcome : totals.settings) {
            ScoreRecord joined;
            for (const auto& [name, part] : scoreBreakdown(outcome.score, by)) joined.add(part);
            EXPECT_EQ(joined.totals(), outcome.score.totals());
        }
    }
    // Asking for a by-kind breakdown adds its section to the text table.
    const std::string table = sweepReport(grid, totals, {OutputFormat::Text, SweepObjective::parse("f1"),
                                                         SweepBreakdown::Kind});
    EXPECT_THAT(table, HasSubstr("Scores by kind:"));
    const std::vector<std::string> jsonl = lines(sweepReport(grid, totals, OutputFormat::JSONL));
    size_t winners = 0;
    // Each jsonl line is one setting, defaults included. Exactly one line is marked the winner,
    // and each line carries both breakdowns.
    for (const std::string& line : jsonl) {
        const PropertyValue setting = PropertyValue::fromJSON(line);
        winners += setting.get("winner").toBool() ? 1 : 0;
        EXPECT_GT(setting.get("byKind").count(), 0u);
        EXPECT_GT(setting.get("byRegion").count(), 0u);
    }
    EXPECT_EQ(winners, 1u);
    const std::vector<std::string> csv = lines(sweepReport(grid, totals, OutputFormat::CSV));
    // The CSV header adds the winner flag and per-kind columns.
    EXPECT_THAT(csv.front(), HasSubstr(",winner,kind brush hits,kind brush misses,"));
}

// The winner's tuning file, read back by score, gives the sweep's figures for it exactly.
TEST_F(SweepCorpus, WinnerTuningFileScoresAsTheSweepSaid) {
    const TemporaryDirectory out;
    const std::string tuning = out.path("winner.conf");
    // Three thresholds by two timeouts give six settings plus the defaults. The cost objective
    // picks one of them, and its writes go to the tuning file.
    const ToolRun sweep = runTool({"sweep", folder->path(""), "--format", "jsonl", "--set",
                                   "Algs.ActivationThreshold=40,80,160", "--set",
                                   "Algs.HoldTimeoutMilliseconds=300,500", "--objective", "cost:FT=2,MISS=1,WRONG=1",
                                   "--write-tuning", tuning});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    PropertyValue winner;
    // Keeps the jsonl line marked as winner; the assertion below catches a report with none.
    for (const std::string& line : lines(sweep.out)) {
        if (PropertyValue::fromJSON(line).get("winner").toBool()) winner = PropertyValue::fromJSON(line);
    }
    ASSERT_TRUE(winner.hasValue());

    // A base of five arguments; each write line of the tuning file adds a --set pair.
    std::vector<std::string> score{"score", "--format", "json", "--summary", folder->path("")};
    const std::string text = readText(tuning);
    // The tuning file's comment lines record the corpus size and fingerprint, the objective and
    // the command that made it.
    EXPECT_THAT(text, HasSubstr("# corpus: 5 recordings, fingerprint " + corpusFingerprint(paths()) + "\n"));
    EXPECT_THAT(text, HasSubstr("# objective: cost:FT=2,MISS=1,WRONG=1\n"));
    EXPECT_THAT(text, HasSubstr("# command: zelto-touch sweep "));
    for (const std::string& line : lines(text)) {
        // Comment lines are skipped; every other line must parse as a state write.
        if (line.starts_with("#")) continue;
        EXPECT_NO_THROW(StateWrite::parse(line)) << line;
        score.insert(score.end(), {"--set", line});
    }
    EXPECT_EQ(score.size(), 5 + 2 * winner.get("writes").count()) << "a line per write of the winner";
    const ToolRun scored = runTool(score);
    ASSERT_EQ(scored.status, 0) << scored.err;
    // Scoring with the winner's writes must give exactly the score the sweep reported, under the
    // key corpus.
    EXPECT_EQ(PropertyValue::fromJSON(scored.out), PropertyValue::dictionary({{"corpus", winner.get("score")}}));
}

// The shared vocabulary's text is the table under both names, and each command refuses a format it
// does not write, naming the ones it does.
TEST_F(SweepCorpus, FormatNamesAcrossCommands) {
    const std::string corpus = folder->path("");
    const std::string one = paths().front();
    const std::vector<std::string> sweep{"sweep", corpus, "--set", "Algs.ActivationThreshold=40,80", "--format"};
    const std::vector<std::string> score{"score", corpus, "--format"};
    // For both sweep and score, table is another name for text and must print the same output.
    for (const std::vector<std::string>& command : {sweep, score}) {
        std::vector<std::string> asTable = command, asText = command;
        asTable.push_back("table");
        asText.push_back("text");
        const ToolRun table = runTool(asTable), text = runTool(asText);
        ASSERT_EQ(table.status, 0) << table.err;
        EXPECT_EQ(text.out, table.out) << command.front();
        EXPECT_EQ(text.status, 0) << command.front();
    }
    const struct {
        std::vector<std::string> arguments;
        std::string names, choices;
    } refused[] = {
        {{"sweep", corpus, "--format", "json"}, "{text,table,csv,jsonl}", "text (or table), csv or jsonl"},
        {{"score", corpus, "--format", "csv"}, "{text,table,json}", "text (or table) or json"},
        {{"replay", "--fast", one, "--format", "table"}, "{text,jsonl}", "text or jsonl"},
        {{"info", one, "--format", "jsonl"}, "{text,json}", "text or json"},
        {{"params", "--format", "csv"}, "{text,json}", "text or json"},
    };
    // A refused format exits with status 2, and the error lists the accepted names in braces.
    // --help shows the same list for completion and describes the outputs in words.
    for (const auto& [arguments, names, choices] : refused) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_THAT(run.err, HasSubstr("--format: " + arguments.back() + " not in " + names)) << arguments.front();
        const ToolRun help = runTool({arguments.front(), "--help"});
        EXPECT_THAT(help.out, HasSubstr(":" + names)) << arguments.front();  // what completion offers
        EXPECT_THAT(help.out, HasSubstr("Output: " + choices)) << arguments.front();
    }
}

// That shards merge into the whole run's output is sweep-shards-with-parallel.sh's test; here, what
// the command refuses.
TEST_F(SweepCorpus, CommandLineRefusals) {
    const TemporaryDirectory out;
    const std::string part = out.path("part-1.json");
    // Writes slice 1 of 2 to part-1.json; the merge below then lacks slice 2.
    const std::vector<std::string> shard{"sweep", folder->path(""), "--set", "Algs.ActivationThreshold=40,80",
                                         "--shard", "1/2", "-o", part};
    ASSERT_EQ(runTool(shard).status, 0);
    EXPECT_EQ(runTool(shard).status, 1);  // an existing part is kept without --force
    const ToolRun missing = runTool({"sweep", "--merge", part});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot merge the parts: slice 2/2 is missing"));
    // --merge combined with --set is a usage error, status 2, as is an unknown key.
    EXPECT_EQ(runTool({"sweep", "--merge", part, "--set", "Algs.ActivationThreshold=1"}).status, 2);
    EXPECT_EQ(runTool({"sweep", folder->path(""), "--set", "Algs.Nope=1"}).status, 2);
    std::filesystem::create_directory(out.path("empty"));
    // An empty folder exits with status 1 and says it holds no recordings.
    for (const char* command : {"sweep", "score"}) {  // an empty folder is a mistake, not an empty success
        const ToolRun empty = runTool({command, out.path("empty")});
        EXPECT_EQ(empty.status, 1) << command;
        EXPECT_THAT(empty.err, HasSubstr("hold no *.json files")) << command;
    }
}

}  // namespace
}  // namespace ZeltoTouch::Tools
