// What the commands print, as a script following it live and a person at a terminal see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Output/EventNames.h"
#include "Tools/Output/TerminalText.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Each event line is out as soon as it is printed, not when a buffer fills or the command ends;
// an interrupt then loses none of them.
TEST(LiveOutput, ReplayWritesEachEventLineAsItHappens) {
    const TemporaryDirectory folder;
    const std::string recording = folder.write("session.json", recordScript("tap play-pause 120ms\nidle 5s\n"));
    ChildProcess replay(ZELTO_TOUCH_BIN, {"replay", recording, "--format", "jsonl"});
    ASSERT_TRUE(replay.waitForOutput([](const std::string& out, const std::string&) {
        return out.find("\"tap\"") != std::string::npos;
    }));
    EXPECT_FALSE(replay.wait(std::chrono::milliseconds(0))) << "the tap line came only at the end";
    replay.sendSignal(SIGINT);
    ASSERT_TRUE(replay.wait());
    EXPECT_EQ(lines(replay.out()).size(), 2u) << replay.out();  // may-begin and tap, whole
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
    RecordingExtras extras;
    extras.stateWrites = {{0, "Algs.\x1b[2Jcleared", PropertyValue::fromUInt32(1)}};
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

// Scripts are written against the schema document: every kind and region the commands print is in it.
TEST(JsonlSchema, DocumentsEveryEventKindAndRegion) {
    const std::string schema = readText(ZELTO_JSONL_SCHEMA);
    const auto documents = [&schema](const std::string& text) { return schema.find(text) != std::string::npos; };
    for (const char* kind : {"may-begin", "hold-start", "hold-change", "hold-end", "tap", "cancel", "firmware-reset",
                             "vendor-defined", "digitizer", "other"}) {
        EXPECT_TRUE(documents("`" + std::string(kind) + "`")) << kind;
    }
    for (int64_t region = 0; region <= 3; ++region) {
        EXPECT_TRUE(documents("| " + std::to_string(region) + " | " + regionName(region) + " |")) << region;
    }
    for (const char* member : {"`frameNumber`", "`eventMask`", "`usagePage`", "`timeMs`", "`EventStats`", "schemaVersion"}) {
        EXPECT_TRUE(documents(member)) << member;
    }
}

}  // namespace
}  // namespace ZeltoTouch::Tools
