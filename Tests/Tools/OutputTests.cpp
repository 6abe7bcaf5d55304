// What the commands print, as a script following it live and a person at a terminal see it, in the
// names every command and the report page share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <csignal>
#include <regex>
#include <string>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Inspect/InspectAssets.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/JSONLine.h"
#include "Tools/Formats/OutputFormat.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Formats/ShellWords.h"
#include "Tools/Formats/TerminalText.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

// The spacing is part of the line contract; what is inside a value is the JSON writer's.
TEST(JSONLine, SpacesMembersAndNestedObjectsButKeepsValuesCompact) {
    EXPECT_EQ(JSONLine().text(), "{}");
    EXPECT_EQ(JSONLine().add("event", "tap").add("region", 3).add("t", UINT64_MAX).text(),
              R"({"event": "tap", "region": 3, "t": 18446744073709551615})");
    EXPECT_EQ(JSONLine().add("n", int64_t{-5}).add("u", uint16_t{65535}).add("c", int8_t{-1}).text(),
              R"({"n": -5, "u": 65535, "c": -1})");
    const PropertyValue stats = PropertyValue::dictionary(
        {{"Taps", PropertyValue::fromUInt64(2)},
         {"Inner", PropertyValue::dictionary({{"List", PropertyValue::array({PropertyValue::fromInt64(1)})}})}});
    EXPECT_EQ(JSONLine().open("stats").add("EventStats", stats).add("None", PropertyValue()).close().add("x", 1).text(),
              R"({"stats": {"EventStats": {"Inner":{"List":[1]},"Taps":2}, "None": null}, "x": 1})");
    // A nested object left open is closed with the line.
    EXPECT_EQ(JSONLine().open("describe").add("frame", 7u).text(), R"({"describe": {"frame": 7}})");
}

TEST(JSONLine, EscapesTextAndWritesNullForWhatJSONCannotHold) {
    EXPECT_EQ(JSONLine().add("touch", "a \"b\"\\\n\x01").text(), R"({"touch": "a \"b\"\\\n\u0001"})");
    EXPECT_EQ(JSONLine().add("bad", std::string_view("\xff\xfe")).text(), R"({"bad": null})");
    EXPECT_EQ(JSONLine().add("nan", PropertyValue::fromDouble(std::nan(""))).text(), R"({"nan": null})");
    EXPECT_EQ(JSONLine().add("q\"k", "v").text(), R"({"q\"k": "v"})");
}

// The report page names regions and colours events itself; its tables must say what the
// commands say.
// Every command names its formats from one vocabulary; "table" stays where scripts pass it today.
TEST(OutputFormats, OneVocabularyWithTheOlderNameOnlyWhereItWasTaken) {
    const OutputFormats score{{OutputFormat::Text, OutputFormat::JSON}, true};
    const OutputFormats sweep{{OutputFormat::Text, OutputFormat::CSV, OutputFormat::JSONL}, true};
    const OutputFormats replay{OutputFormat::Text, OutputFormat::JSONL};
    const struct {
        const OutputFormats& formats;
        std::string_view name;
        std::optional<OutputFormat> means;
    } cases[] = {
        {score, "text", OutputFormat::Text},    {score, "table", OutputFormat::Text},
        {score, "json", OutputFormat::JSON},    {score, "jsonl", std::nullopt},
        {score, "csv", std::nullopt},           {score, "", std::nullopt},
        {sweep, "table", OutputFormat::Text},   {sweep, "csv", OutputFormat::CSV},
        {sweep, "jsonl", OutputFormat::JSONL},  {sweep, "json", std::nullopt},
        {sweep, "Text", std::nullopt},          {replay, "text", OutputFormat::Text},
        {replay, "jsonl", OutputFormat::JSONL}, {replay, "table", std::nullopt},
        {replay, "json", std::nullopt},
    };
    for (const auto& [formats, name, means] : cases) {
        if (means) {
            EXPECT_EQ(formats.parse(name), *means) << name;
        } else {
            EXPECT_THAT(thrownMessage<std::invalid_argument>([&] { formats.parse(name); }),
                        HasSubstr("choose " + formats.choicesText()))
                << name;
        }
    }
    EXPECT_EQ(sweep.choicesText(), "text (or table), csv or jsonl");
    EXPECT_EQ(score.choicesText(), "text (or table) or json");
    EXPECT_EQ(replay.choicesText(), "text or jsonl");
    EXPECT_EQ(sweep.acceptedNames(), (std::vector<std::string>{"text", "table", "csv", "jsonl"}));
    EXPECT_EQ(replay.acceptedNames(), (std::vector<std::string>{"text", "jsonl"}));
}

// A record's line keeps its members' order and the spacing of a line built member by member; its
// value is the same members as a dictionary.
TEST(ResultWriters, ARecordIsTheLineBuiltByHandAndItsValue) {
    const PropertyValue score = PropertyValue::dictionary({{"hits", PropertyValue::fromUInt64(3)},
                                                           {"recall", PropertyValue::fromDouble(0.875)}});
    ResultRecord writes, empty;
    writes.add("Algs.B", PropertyValue::fromInt64(-1)).add("Algs.A", PropertyValue::fromDouble(1.5));
    ResultRecord record;
    record.add("setting", PropertyValue::string("B=-1"))
        .add("writes", writes)
        .add("score", score)
        .add("empty", empty)
        .add("winner", PropertyValue::fromBool(true));
    const std::string byHand = JSONLine()
                                   .add("setting", "B=-1")
                                   .open("writes")
                                   .add("Algs.B", int64_t{-1})
                                   .add("Algs.A", PropertyValue::fromDouble(1.5))
                                   .close()
                                   .add("score", score)
                                   .open("empty")
                                   .close()
                                   .add("winner", PropertyValue::fromBool(true))
                                   .text();
    EXPECT_EQ(record.jsonLine(), byHand);
    EXPECT_EQ(byHand, R"({"setting": "B=-1", "writes": {"Algs.B": -1, "Algs.A": 1.5}, )"
                      R"("score": {"hits":3,"recall":0.875}, "empty": {}, "winner": true})");
    EXPECT_EQ(record.value(), PropertyValue::fromJSON(byHand));
    EXPECT_EQ(jsonDocumentText(record.value()),
              R"({"empty":{},"score":{"hits":3,"recall":0.875},"setting":"B=-1","winner":true,)"
              R"("writes":{"Algs.A":1.5,"Algs.B":-1}})"
              "\n");
    EXPECT_THROW(jsonDocumentText(PropertyValue::data(std::vector<uint8_t>{1, 2})), std::runtime_error);
}

TEST(ResultWriters, CSVFieldsAreQuotedOnlyWhenTheyMustBe) {
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"plain", "plain"},       {"", ""},
        {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {"tap play/pause +2; precision -0.010", "tap play/pause +2; precision -0.010"},
    };
    for (const auto& [text, written] : fields) EXPECT_EQ(csvField(text), written) << text;
    const std::vector<std::string> row{"setting", "a,b", ""};
    EXPECT_EQ(csvRow(row), "setting,\"a,b\",\n");
}

// What a tuning file's header records must paste back into a shell as the same arguments.
TEST(ShellWords, QuotesOnlyWhatAShellWouldReadOtherwise) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"zelto-touch", "sweep", "-j", "2", "corpus/"}, "zelto-touch sweep -j 2 corpus/"},
        {{"--set", "Algs.ActivationThreshold=40,80"}, "--set Algs.ActivationThreshold=40,80"},
        {{"--objective", "recall@precision>=0.9"}, "--objective 'recall@precision>=0.9'"},
        {{"my corpus", ""}, "'my corpus' ''"},
        {{"it's"}, "'it'\\''s'"},
        {{"$HOME", "a*b", "x;y"}, "'$HOME' 'a*b' 'x;y'"},
        {{}, ""},
    };
    for (const auto& [arguments, line] : cases) EXPECT_EQ(shellWords(arguments), line) << line;
    EXPECT_THAT(typedCommandLine("zelto-touch"), ::testing::StartsWith("zelto-touch"));
}

TEST(EventNames, TheInspectPageUsesTheSameNames) {
    // The page names regions from its data, which holds the names output prints.
    std::string regionTable = "\"regionNames\":[";
    for (int64_t region = 0; region < kRegionCount; ++region) {
        regionTable += (region ? ",\"" : "\"") + regionName(region) + "\"";
    }
    EXPECT_THAT(InspectTrace().json("x", RecordingSummary(2), PropertyValue()), HasSubstr(regionTable + "]"));
    EXPECT_THAT(InspectAssets::pageScript, HasSubstr("const REGION_NAMES = data.regionNames;"));
    for (const char* kind : {"may-begin", "tap", "hold-start", "hold-change", "hold-end", "cancel", "firmware-reset"}) {
        EXPECT_THAT(InspectAssets::pageScript, HasSubstr("\"" + std::string(kind) + "\": \"#")) << kind;
    }
    // Resets are drawn from the firmware events, under the same name as the event.
    EXPECT_THAT(InspectAssets::pageScript, Not(HasSubstr("\"firmware reset\"")));
}

// Scripts are written against the schema document: every kind and region the commands print is in it.
TEST(JsonlSchema, DocumentsEveryEventKindAndRegion) {
    const std::string schema = readText(ZELTO_JSONL_SCHEMA);
    for (const char* kind : {"may-begin", "hold-start", "hold-change", "hold-end", "tap", "cancel", "firmware-reset",
                             "vendor-defined", "digitizer", "other"}) {
        EXPECT_THAT(schema, HasSubstr("`" + std::string(kind) + "`"));
    }
    for (int64_t region = 0; region <= 3; ++region) {
        EXPECT_THAT(schema, HasSubstr("| " + std::to_string(region) + " | " + regionName(region) + " |"));
    }
    for (const char* member :
         {"`frameNumber`", "`eventMask`", "`usagePage`", "`timeMs`", "`EventStats`", "schemaVersion"}) {
        EXPECT_THAT(schema, HasSubstr(member));
    }
}

// Each event line is out as soon as it is printed, not when a buffer fills or the command ends;
// an interrupt then loses none of them, and ends the replay at once with status 130, with the
// statistics so far when asked for.
TEST(LiveOutput, ReplayWritesEachEventLineAsItHappensAndStopsAtAnInterrupt) {
    const TemporaryDirectory folder;
    const std::string recording =
        folder.write("session.json", recordScript("tap play-pause 120ms\nidle 5s\ntap volume-up 120ms\n"));
    const struct {
        std::vector<std::string> options;
        std::string tap;                   // how the first tap's line shows
        std::vector<std::string> endings;  // what the output ends with after the tap's line
    } rows[] = {
        {{"--format", "jsonl"}, "\"tap\"", {}},
        {{"--stats"}, " tap ", {"Event statistics: ", "Debug info: "}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tap);
        std::vector<std::string> arguments{"replay", recording};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        ChildProcess replay(ZELTO_TOUCH_BIN, arguments);
        ASSERT_TRUE(replay.waitForOutput([&](const std::string& out, const std::string&) {
            return out.find(row.tap) != std::string::npos;
        }));
        EXPECT_FALSE(replay.wait(std::chrono::milliseconds(0))) << "the tap line came only at the end";
        replay.sendSignal(SIGINT);
        EXPECT_EQ(replay.wait(std::chrono::seconds(2)), 130) << "not stopped in the pause";
        const std::vector<std::string> out = lines(replay.out());
        ASSERT_EQ(out.size(), 2 + row.endings.size()) << replay.out();  // may-begin and tap, whole
        EXPECT_THAT(out[1], HasSubstr(row.tap));
        for (size_t i = 0; i < row.endings.size(); ++i) EXPECT_THAT(out[2 + i], ::testing::StartsWith(row.endings[i]));
    }
}

// demo prints each event as it lands: time, kind and region, in the names above, the firmware
// reset included. The plug-in's log goes to stderr, one line per message, only when asked for
// (the score command's test runs demo without it). It takes the keys by the names replay --set
// uses, and the host's full names too.
TEST(DemoCommand, PrintsEveryEventInTheCommandsNamesAndTheLogOnlyOnStderr) {
    const TemporaryDirectory folder;
    const std::string script = folder.write(
        "session.txt", "idle 200ms\ntap volume-up 120ms\nidle 300ms\nbrush volume-down 250ms\nidle 300ms\n"
                       "hold volume-down 1200ms reset-after 600ms\nidle 300ms\n");
    const ToolRun run = runTool({"demo", "--script", script, "--record", folder.path("demo.json"), "--log-level",
                                 "error", "--set", "Algs.HoldTimeoutMilliseconds=321", "--get",
                                 "Algs.HoldTimeoutMilliseconds", "--get", "Pipeline.Algs.HoldTimeoutMilliseconds"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("error: Disjoint image"));
    EXPECT_THAT(run.err, Not(HasSubstr("\n\n")));
    EXPECT_THAT(run.out, Not(HasSubstr("error")));
    EXPECT_THAT(run.out, HasSubstr(" s  firmware-reset\n"));
    EXPECT_THAT(run.out, HasSubstr("set Algs.HoldTimeoutMilliseconds = 321: accepted\n"));
    EXPECT_THAT(run.out, HasSubstr("\nAlgs.HoldTimeoutMilliseconds = 321\n"));
    EXPECT_THAT(run.out, HasSubstr("\nPipeline.Algs.HoldTimeoutMilliseconds = 321\n"));

    const std::regex eventLine(R"(  +\d+\.\d{3} s  (\S+) *(.*))");
    std::vector<std::string> events;
    for (const std::string& line : lines(run.out)) {
        std::smatch match;
        if (std::regex_match(line, match, eventLine)) events.push_back(match[1].str() + "/" + match[2].str());
    }
    EXPECT_THAT(events, ::testing::ElementsAre("may-begin/volume up", "tap/volume up", "may-begin/volume down",
                                               "cancel/no region", "may-begin/volume down", "hold-start/volume down",
                                               "hold-end/volume down", "firmware-reset/", "may-begin/volume down",
                                               "hold-start/volume down", "hold-end/volume down"))
        << run.out;
    EXPECT_THAT(run.out, HasSubstr("Recording saved to " + folder.path("demo.json")));
}

// The demo's times are those replay gives its recording: both count from the sensor's first
// frame (the script's time 0), not from when the plug-in was scheduled.
TEST(DemoCommand, EventTimesAreTheReplaysOfItsRecording) {
    const TemporaryDirectory folder;
    const std::string script = folder.write("session.txt", "tap play-pause 120ms\nidle 300ms\nhold volume-up 900ms\n");
    const ToolRun demo = runTool({"demo", "--script", script, "--record", folder.path("demo.json")});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const ToolRun replay = runTool({"replay", "--fast", folder.path("demo.json")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto timesAndKinds = [](const std::string& out) {
        const std::regex eventLine(R"( +(\d+\.\d{3}) s  (\S+).*)");
        std::vector<std::string> events;
        for (const std::string& line : lines(out)) {
            std::smatch match;
            if (std::regex_match(line, match, eventLine)) events.push_back(match[1].str() + " " + match[2].str());
        }
        return events;
    };
    EXPECT_EQ(timesAndKinds(demo.out), timesAndKinds(replay.out)) << demo.out << replay.out;
    EXPECT_THAT(timesAndKinds(replay.out), ::testing::Contains("0.110 tap"));
}

TEST(TerminalText, ControlCharactersAreWrittenOut) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain key: 1\n\tindented", "plain key: 1\n\tindented"},
        {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
        {std::string("nul\0cr\rdel\x7f", 11), "nul\\x00cr\\x0ddel\\x7f"},
        {"csi \xc2\x9b" "2J, not \xc2\xa0 or \xc3\xa9", "csi \\u009b2J, not \xc2\xa0 or \xc3\xa9"},
        {"backslashes stay: \\x1b", "backslashes stay: \\x1b"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.text), c.shown) << c.shown;
}

// A terminal obeys control characters; a recording's state key must not be able to clear it.
// Piped, the same text stays byte for byte what the recording holds.
TEST(TerminalText, RecordedTextIsEscapedOnlyOnATerminal) {
    const TemporaryDirectory folder;
    const RecordingExtras extras{{{0, "Algs.\x1b[2Jcleared", PropertyValue::fromUInt32(1)}}};
    const std::string recording = folder.write("session.json", recordScript("tap play-pause 120ms\n", extras));

    const ToolRun piped = runTool({"info", recording});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_THAT(piped.out, HasSubstr("Algs.\x1b[2Jcleared"));

    // script(1) runs the command with its output on a terminal of its own.
    const ToolRun terminal =
        runProgram("/usr/bin/script", {"-qec", std::string(ZELTO_TOUCH_BIN) + " info " + recording, "/dev/null"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_THAT(terminal.out, HasSubstr("Algs.\\x1b[2Jcleared"));
    EXPECT_THAT(terminal.out, Not(HasSubstr("\x1b")));
}

// A value of more than 200 bytes of JSON shows its start and what it holds; one of 200 is whole.
TEST(ValueText, LongValuesShowTheirStartAndWhatTheyHold) {
    const auto list = [](std::string_view element, size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) (text += element) += ',';
        text.back() = ']';
        return text;
    };
    const std::string as(300, 'a');
    std::string members = "{";
    for (int i = 10; i < 40; ++i) members += "\"k" + std::to_string(i) + "\":100000,";
    members.back() = '}';
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    const std::pair<std::string, std::string> cases[] = {  // JSON, as shown
        {list("0.5", 49), list("0.5", 49)},
        {"\"" + std::string(198, 'a') + "\"", "\"" + std::string(198, 'a') + "\""},
        {list("0.5", 50), "[0.5, 0.5, ... 50 numbers, 201 bytes]"},
        {"\"" + std::string(199, 'a') + "\"", "\"" + std::string(40, 'a') + "... 199 characters, 201 bytes\""},
        {"\"" + accents + "\"", "\"" + accents.substr(0, 80) + "... 150 characters, 302 bytes\""},
        {"\"tab\\t" + as + "\"", "\"tab\\t" + std::string(36, 'a') + "... 304 characters, 307 bytes\""},
        {list("\"ab\"", 60), "[\"ab\", \"ab\", ... 60 strings, 301 bytes]"},
        {list("[1,2,3,4,5,6,7,8,9,10]", 10),
         "[[1,2,3,4,5,6,7,8,9,10], [1,2,3,4,5,6,7,8,9,10], ... 10 arrays, 231 bytes]"},
        {list("1,\"x\"", 40), "[1, \"x\", ... 80 values, 241 bytes]"},
        {list("true", 50), "[true, true, ... 50 values, 251 bytes]"},
        {members, "{\"k10\": 100000, \"k11\": 100000, ... 30 members, 391 bytes}"},
        // What is long inside shows only what it holds.
        {list("\"" + as + "\"", 3),
         "[\"... 300 characters, 302 bytes\", \"... 300 characters, 302 bytes\", ... 3 strings, 910 bytes]"},
        {"[" + list("0", 150) + "]", "[[... 150 numbers, 301 bytes]]"},
    };
    for (const auto& [json, shown] : cases) {
        const PropertyValue value = PropertyValue::fromJSON(json);
        ASSERT_TRUE(value.hasValue()) << json;
        EXPECT_EQ(shortValueText(value), shown) << json;
    }
    EXPECT_EQ(shortValueText(PropertyValue()), "(no value)");
}

}  // namespace
}  // namespace ZeltoTouch::Tools
