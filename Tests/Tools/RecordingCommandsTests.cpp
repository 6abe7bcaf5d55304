#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Shared/Util/Hex.h"
#include "Shared/Util/ImageText.h"
#include "Tests/Tools/ToolsTestSupport.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kScript = "idle 100ms\ntap volume-down 120ms\nidle 100ms\nreset\nidle 100ms\n";

class RecordingCommands : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string recordingPath = folder.write("session.json", recordScript(kScript));
    std::vector<Platform::SimulatedReport> reports = reportsOf(kScript);
};

// Frame numbers start again at 0 after the reset, so frame 3 is drawn twice.
TEST_F(RecordingCommands, RenderDrawsTheChosenImagesSeparatedByOneEmptyLine) {
    const struct {
        std::vector<std::string> options;
        std::optional<uint32_t> frameNumber;
        bool useUnsigned;
    } cases[] = {{{}, std::nullopt, false}, {{"--unsigned"}, std::nullopt, true}, {{"--frame", "3"}, 3, false}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"render", recordingPath};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string expected;
        for (const auto& report : reports) {
            const auto image = InputReport::Image::parse(report.bytes.data(), report.bytes.size());
            if (!image || (c.frameNumber && image->frameNumber != *c.frameNumber)) continue;
            if (!expected.empty()) expected += "\n";
            expected += Util::stringFromImage(*image, c.useUnsigned).stringView();
        }
        EXPECT_EQ(run.out, expected);
    }

    const ToolRun missing = runTool({"render", recordingPath, "--frame", "999999"});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, recordingPath + " has no image with frame number 999999\n");
}

TEST_F(RecordingCommands, InfoSummarisesTheRecordingAsJsonAndAsText) {
    const size_t images = reports.size() - 1;  // and one firmware event
    const ToolRun json = runTool({"info", recordingPath, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const PropertyValue summary = PropertyValue::fromJSON(json.out);
    ASSERT_TRUE(summary.isDictionary()) << json.out;
    EXPECT_EQ(summary.get("containerVersion").toUInt64(), 2u);
    EXPECT_EQ(summary.get("frames").toUInt64(), reports.size());
    EXPECT_EQ(summary.get("imageFrames").toUInt64(), images);
    EXPECT_EQ(summary.get("firmwareEventFrames").toUInt64(), 1u);
    EXPECT_EQ(summary.get("resets").toUInt64(), 1u);
    EXPECT_EQ(summary.get("durationNs").toUInt64(), recordedTimeOf(reports.back().scriptTimeMs) - kRecordingStartNs);
    // The reset restarts the frame numbers: one gap, from the last image before it to 0.
    ASSERT_EQ(summary.get("gaps").count(), 1u);
    EXPECT_EQ(summary.get("gaps").at(0).get("frameNumber").toUInt64(), 0u);

    const ToolRun text = runTool({"info", recordingPath});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Container version: 2\n"));
    EXPECT_THAT(text.out, HasSubstr("Frames: " + std::to_string(reports.size()) + "\n"));
    EXPECT_THAT(text.out, HasSubstr("(" + std::to_string(images) + " images, 1 firmware event, 0 other)"));
    EXPECT_THAT(text.out, HasSubstr(", 1 gap\n"));
    EXPECT_THAT(text.out, HasSubstr("Firmware events: 1 (1 reset)\n"));

    // State writes and metadata keys are listed.
    RecordingExtras extras;
    extras.stateWrites = {{50, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(300)},
                          {150, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(400)},
                          {150, "Algs.ResetEventStats", PropertyValue()}};
    extras.accelerometer = true;
    const ToolRun run = runTool({"info", folder.write("extras.json", recordScript(kScript, extras))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  state:        3\n"));
    EXPECT_THAT(run.out, HasSubstr("(Accel "));
    EXPECT_THAT(run.out, HasSubstr("State keys written: 2\n"));
    EXPECT_THAT(run.out, HasSubstr("  Algs.HoldTimeoutMilliseconds: 2 writes, last 400\n"));
    EXPECT_THAT(run.out, HasSubstr("  Algs.ResetEventStats: 1 write, last (no value)\n"));

    // What the recording dropped to stay bounded is said only when it dropped anything.
    EXPECT_FALSE(summary.get("droppedStateFrames"));
    EXPECT_THAT(text.out, Not(HasSubstr("dropped")));
    const std::string trimmed = folder.write("trimmed.json", R"({"Version":2,"DroppedStateFrames":12,"Frames":[]})");
    EXPECT_THAT(runTool({"info", trimmed}).out,
                HasSubstr("  dropped:      12 state frames from before the oldest report, to keep the recording bounded\n"));
    EXPECT_EQ(PropertyValue::fromJSON(runTool({"info", trimmed, "--format", "json"}).out).get("droppedStateFrames"),
              PropertyValue::fromUInt64(12));
}

// A value of 16 MB prints as its start and what it holds; the JSON form has it whole.
TEST_F(RecordingCommands, InfoShortensALongValueInItsTextForm) {
    std::string container = R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"Long","Value":[)";
    for (int i = 0; i < 4'000'000; ++i) container += "0.5,";
    container.back() = ']';
    const std::string path = folder.write("long.json", container + "}]}");
    const ToolRun text = runTool({"info", path});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\n  Long: 1 write, last [0.5, 0.5, ... 4000000 numbers, 16.0 MB]\n"));
    const ToolRun json = runTool({"info", path, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(PropertyValue::fromJSON(json.out).get("stateWrites").at(0).get("value").count(), 4'000'000u);
}

// The same reports as a version 0 container migrate to the very bytes the recorder writes, so
// they replay the same (that a version 0 container reads as its frames is ContainerReading's test).
TEST_F(RecordingCommands, MigrateWritesWhatTheRecorderWrites) {
    std::string version0 = R"({"Version": 0, "Reports": [)";
    for (const auto& report : reports) {
        version0 += std::string(version0.ends_with("[") ? "" : ",") + R"({"Timestamp": )" +
                    std::to_string(recordedTimeOf(report.scriptTimeMs)) + R"(, "ReportData": ")" +
                    std::string(Util::hexStringFromBytes(report.bytes).stringView()) + "\"}";
    }
    const std::string input = folder.write("v0.json", version0 + "]}");
    const std::string output = folder.path("v2.json");

    const ToolRun run = runTool({"migrate", input, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readText(output), readText(recordingPath));
}

// No command replaces its input, a file it did not write without --force, or anything that is
// not a regular file; a refusal leaves everything as it was, and demo refuses before its session.
// The ways of naming the input and the kinds of file that are not regular are OutputFile's own
// tests: here, that each command's output goes through it.
TEST_F(RecordingCommands, OutputsNeverReplaceTheInputOrAnotherFileUnasked) {
    const std::string original = readText(recordingPath);
    const std::string precious = folder.write("elsewhere/precious", "precious");
    const std::string link = folder.path("link.html");
    std::filesystem::create_symlink(precious, link);
    const std::string html = folder.path("session.html");
    const std::string migrated = folder.write("migrated.json", "keep me");
    const std::string script = folder.write("short.txt", "idle 50ms\n");
    const std::string demo = folder.path("demo.json"), nowhere = folder.path("missing/demo.json");
    const struct {
        std::vector<std::string> arguments;
        std::string error;  // empty: succeeds
    } steps[] = {
        {{"inspect", recordingPath, "-o", recordingPath, "--force"},
         "cannot write " + recordingPath + ": it is the input file " + recordingPath},
        {{"migrate", recordingPath, recordingPath, "--force"},
         "cannot write " + recordingPath + ": it is the input file " + recordingPath},
        {{"inspect", recordingPath, "-o", link, "--force"}, "cannot write " + link + ": it exists and is not a regular file"},
        {{"demo", "--script", script, "--record", link},
         "zelto-touch demo: cannot write " + link + ": it exists and is not a regular file"},
        {{"demo", "--script", script, "--record", nowhere},
         "zelto-touch demo: cannot write " + nowhere + ": No such file or directory"},
        {{"inspect", recordingPath}, ""},
        {{"inspect", recordingPath}, html + " already exists; use --force to replace it"},
        {{"inspect", recordingPath, "--force"}, ""},
        {{"migrate", recordingPath, migrated}, migrated + " already exists; use --force to replace it"},
        {{"demo", "--script", script, "--record", migrated},
         "zelto-touch demo: " + migrated + " already exists; use --force to replace it"},
        {{"migrate", recordingPath, migrated, "--force"}, ""},
        {{"demo", "--script", script, "--record", demo}, ""},
        {{"demo", "--script", script, "--record", demo, "--force"}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.arguments));
        const ToolRun run = runTool(step.arguments);
        EXPECT_EQ(run.status, step.error.empty() ? 0 : 1);
        if (!step.error.empty()) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, step.error + "\n");
        }
    }
    EXPECT_EQ(readText(recordingPath), original);
    EXPECT_EQ(readText(precious), "precious");
    EXPECT_THAT(readText(html), HasSubstr("<html"));
    EXPECT_EQ(readText(migrated), original);
    EXPECT_FALSE(recordingOf(readText(demo)).frames().empty());
    EXPECT_THAT(namesIn(folder.path()),
                ::testing::ElementsAre("demo.json", "demo.labels.jsonl", "elsewhere", "link.html", "migrated.json",
                                       "session.html", "session.json", "short.txt"));

    // A failed write of demo's output ends it with a failure.
    const ToolRun full = runProgram("/bin/sh", {"-c", "exec \"$0\" demo --script \"$1\" --record \"$2\" >/dev/full",
                                                ZELTO_TOUCH_BIN, script, folder.path("full.json")});
    EXPECT_EQ(full.status, 1);
    EXPECT_THAT(full.err, HasSubstr("No space left on device"));
}

// Whatever a command reads, its output never replaces, not even with --force: a later recording,
// labels named or found beside the recording, a swept folder's recordings and their labels, a
// sweep's part, demo's script. Files are compared as files, so another name for one is refused too.
TEST_F(RecordingCommands, ForceNeverReplacesAFileTheCommandReads) {
    const std::string second = folder.write("second.json", readText(recordingPath));
    const std::string link = folder.path("second-link.json");
    std::filesystem::create_hard_link(second, link);
    const std::string sidecar = folder.write("session.labels.jsonl", "{\"labelsVersion\": 1}\n");
    const std::string swept = folder.write("corpus/a.json", readText(recordingPath));
    const std::string sweptLabels = folder.write("corpus/a.labels.jsonl", "{\"labelsVersion\": 1}\n");
    const std::string part = folder.path("part.json");
    ASSERT_EQ(runTool({"sweep", folder.path("corpus"), "--shard", "1/1", "-o", part}).status, 0);
    const std::string script = folder.write("script.txt", "idle 50ms\n");
    const std::string scriptAsLabels = folder.write("take.labels.jsonl", "idle 50ms\n");
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string input;
    } cases[] = {
        {{"inspect", recordingPath, second, "-o", second, "--force"}, second, second},
        {{"inspect", recordingPath, second, "-o", link, "--force"}, link, second},
        {{"inspect", recordingPath, "-o", sidecar, "--force"}, sidecar, sidecar},
        {{"inspect", recordingPath, "--labels", sweptLabels, "-o", sweptLabels, "--force"}, sweptLabels, sweptLabels},
        {{"sweep", folder.path("corpus"), "-o", swept, "--force"}, swept, swept},
        {{"sweep", folder.path("corpus"), "-o", sweptLabels, "--force"}, sweptLabels, sweptLabels},
        {{"sweep", "--merge", part, "-o", part, "--force"}, part, part},
        {{"demo", "--script", script, "--record", script, "--force"}, script, script},
        // Only what demo has read knows this one: its labels go beside the recording.
        {{"demo", "--script", scriptAsLabels, "--record", folder.path("take.json"), "--force"}, scriptAsLabels,
         scriptAsLabels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const std::string before = readText(c.input);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string(c.arguments.front() == "demo" ? "zelto-touch demo: " : "") + "cannot write " +
                               c.output + ": it is the input file " + c.input + "\n");
        EXPECT_EQ(readText(c.input), before);
    }
}

TEST_F(RecordingCommands, AFileBeyondTheSizeLimitIsRefusedBeforeItIsRead) {
    const size_t size = readText(recordingPath).size();
    for (const std::vector<std::string>& command : {std::vector<std::string>{"info"}, {"replay", "--fast"}, {"inspect"}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.begin() + 1, recordingPath);
        arguments.insert(arguments.end(), {"--max-size", std::to_string(size - 1)});
        const ToolRun refused = runTool(arguments);
        EXPECT_EQ(refused.status, 1) << command[0];
        EXPECT_EQ(refused.err, "cannot read " + recordingPath + ": it is larger than " + std::to_string(size - 1) +
                                   " bytes (--max-size)\n");
        arguments.back() = std::to_string(size);
        EXPECT_EQ(runTool(arguments).status, 0) << command[0];
    }
    EXPECT_EQ(runTool({"info", recordingPath, "--max-size", "1KB"}).status, 1);
    EXPECT_EQ(runTool({"info", recordingPath, "--max-size", "1GB"}).status, 0);
}

// A pipe cannot be read twice, so its text is held whole: every version reads from one, and
// the size limit holds there too.
TEST_F(RecordingCommands, ReadsARecordingOfAnyVersionFromAPipe) {
    const std::string version0 = folder.write("v0.json", R"({"Version":0,"Reports":[{"Timestamp":5,"ReportData":"01 02 "}]})");
    for (const std::string& path : {recordingPath, version0}) {
        const ToolRun piped =
            runProgram("/bin/sh", {"-c", "cat \"$1\" | exec \"$0\" info /dev/stdin", ZELTO_TOUCH_BIN, path});
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, runTool({"info", path}).out);
    }
    const ToolRun refused = runProgram(
        "/bin/sh", {"-c", "cat \"$1\" | exec \"$0\" info /dev/stdin --max-size 100", ZELTO_TOUCH_BIN, recordingPath});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "cannot read /dev/stdin: it is larger than 100 bytes (--max-size)\n");
}

// Address space limited, as a small machine would be: the command says what it ran out of
// memory on instead of showing a bare std::bad_alloc.
TEST_F(RecordingCommands, RunningOutOfMemorySaysWhichFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#endif
    // State frames with a long key: each takes less than three times its text, the reader's limit.
    std::string container = R"({"Version":2,"Frames":[)";
    for (int i = 0; i < 1'000'000; ++i) {
        container += R"({"Type":"State","Timestamp":0,"Key":"a key of forty bytes, as keys may well be"},)";
    }
    container.back() = ']';
    const std::string path = folder.write("many.json", container + "}");
    for (const char* command : {"info", "replay --fast"}) {
        const ToolRun run = runProgram("/bin/sh", {"-c", std::string("ulimit -v 150000; exec \"$0\" ") + command + " \"$1\"",
                                                   ZELTO_TOUCH_BIN, path});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err, "out of memory while processing " + path + "\n") << command;
    }
}

// Every command that reads a recording reports why it cannot: the file, then the reader's own
// message word for word (scripts match on it), and where the JSON breaks when it is not JSON at
// all; it prints nothing and writes nothing.
TEST_F(RecordingCommands, ReaderErrorsNameTheFileAndKeepTheReadersMessage) {
    const std::string bad = folder.path("bad.json");
    const std::string invalid = bad + ": migrateSerializedContainer failed: invalid container";
    // A million empty arrays (3 MB) would take 80 MB.
    std::string emptyArrays = R"({"Version":2,"Frames":[{"Type":"Metadata","Timestamp":1,"Key":"K","Value":[)";
    for (int i = 0; i < 1'000'000; ++i) emptyArrays += "[],";
    emptyArrays.back() = ']';
    emptyArrays += "}]}";
    const struct {
        const char* text;  // written to bad.json; none: the path is read as it is
        std::string path, message;
    } cases[] = {
        {"not json", bad, invalid + " (JSON syntax error at byte 1, line 1)"},
        {"{\"Version\": 2,\n \"Frames\": [1,,]}", bad, invalid + " (JSON syntax error at byte 29, line 2)"},
        {"{\"Version\": 2, \"Frames\": [{\"Type\"", bad,
         invalid + " (JSON syntax error at byte 33, line 1: the file ends early)"},
        {"[1, 2]", bad, invalid},
        {R"({"Version": 3})", bad, invalid + " version: 3"},
        {R"({"Version": 1, "Frames": [{"Timestamp": 1}]})", bad, bad + ": migrateSerializedContainer failed: frame lacks Type"},
        {R"({"Version": 2})", bad, bad + ": invalid frames"},
        {R"({"Version": 2, "Frames": {}})", bad, bad + ": invalid frames"},
        {R"({"Version": 2, "Frames": [{"Type": "InputReport", "Timestamp": 1, "Data": "100"}]})", bad, bad + ": invalid hex string"},
        {R"({"Version": 2, "Frames": [{"Type": "State", "Timestamp": 1}]})", bad, bad + ": invalid state key"},
        {R"({"Version": 2, "Frames": [{"Type": "Metadata", "Timestamp": 3}]})", bad, bad + ": invalid metadata key"},
        {emptyArrays.c_str(), bad,
         bad + ": refused: reading it would take more than 16.0 MB of memory, the limit for a container of 3.0 MB "
               "(3 times its size, and at least 16.0 MB)"},
        {nullptr, folder.path("missing.json"), "cannot read " + folder.path("missing.json") + ": No such file or directory"},
        {nullptr, folder.path(), "cannot read " + folder.path() + ": Is a directory"},
    };
    const std::vector<std::vector<std::string>> commands = {{"replay", "--fast"}, {"replay", "--format", "jsonl"},
                                                            {"render"},           {"info"},
                                                            {"inspect"},          {"migrate", folder.path("out.json")}};
    for (const auto& c : cases) {
        if (c.text) folder.write("bad.json", c.text);
        for (std::vector<std::string> arguments : commands) {
            arguments.insert(arguments.begin() + 1, c.path);
            SCOPED_TRACE(c.path + " " + (c.text ? c.text : "") + " / " + arguments[0]);
            const ToolRun run = runTool(arguments);
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.message + "\n");
        }
    }
    EXPECT_THAT(namesIn(folder.path()), ::testing::ElementsAre("bad.json", "session.json"));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
