#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Output/EventNames.h"
#include "Tools/Inspect/InspectAssets.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

// The report page names regions and colours events itself; its tables must say what the
// commands say.
TEST(EventNames, TheInspectPageUsesTheSameNames) {
    std::string regionTable = "const REGION_NAMES = [";
    for (int64_t region = 0; region < kRegionCount; ++region) {
        regionTable += (region ? ", \"" : "\"") + regionName(region) + "\"";
    }
    EXPECT_THAT(InspectAssets::pageScript, HasSubstr(regionTable + "];"));
    for (const char* kind : {"may-begin", "tap", "hold-start", "hold-change", "hold-end", "cancel", "firmware-reset"}) {
        EXPECT_THAT(InspectAssets::pageScript, HasSubstr("\"" + std::string(kind) + "\": \"#")) << kind;
    }
    // Resets are drawn from the firmware events, under the same name as the event.
    EXPECT_THAT(InspectAssets::pageScript, Not(HasSubstr("\"firmware reset\"")));
}

// demo prints each event as it lands: time, kind and region, in the names above, the firmware
// reset included. The plug-in's log goes to stderr, one line per message, only when asked for
// (the score command's test runs demo without it).
TEST(DemoCommand, PrintsEveryEventInTheCommandsNamesAndTheLogOnlyOnStderr) {
    const TemporaryDirectory folder;
    const std::string script = folder.write(
        "session.txt", "idle 200ms\ntap volume-up 120ms\nidle 300ms\nbrush volume-down 250ms\nidle 300ms\n"
                       "hold volume-down 1200ms reset-after 600ms\nidle 300ms\n");
    const ToolRun run =
        runTool({"demo", "--script", script, "--record", folder.path("demo.json"), "--log-level", "error"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("error: Disjoint image"));
    EXPECT_THAT(run.err, Not(HasSubstr("\n\n")));
    EXPECT_THAT(run.out, Not(HasSubstr("error")));
    EXPECT_THAT(run.out, HasSubstr(" s  firmware-reset \n"));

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

// demo finds out before the session what would keep it from saving the recording, and says so;
// a failed write of its output ends it with a failure.
TEST(DemoCommand, RefusesAnUnsavableRecordingBeforeTheSessionAndFailsOnAFullOutput) {
    const TemporaryDirectory folder;
    const std::string script = folder.write("short.txt", "idle 50ms\n");
    const std::string existing = folder.write("existing.json", "keep me");
    const std::string link = folder.path("link.json");
    std::filesystem::create_symlink(existing, link);
    const struct {
        std::string record;
        std::string error;
    } cases[] = {
        {existing, existing + " already exists; use --force to replace it"},
        {link, "cannot write " + link + ": it exists and is not a regular file"},
        {folder.path("missing/demo.json"), "cannot write " + folder.path("missing/demo.json") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool({"demo", "--script", script, "--record", c.record});
        EXPECT_EQ(run.status, 1) << c.record;
        EXPECT_EQ(run.out, "") << c.record;  // nothing ran
        EXPECT_EQ(run.err, "zelto-touch demo: " + c.error + "\n");
    }
    EXPECT_EQ(readText(existing), "keep me");
    ASSERT_EQ(runTool({"demo", "--script", script, "--record", existing, "--force"}).status, 0);
    EXPECT_TRUE(recordingOf(readText(existing)).frames().size() > 0);

    const ToolRun full = runProgram("/bin/sh", {"-c", std::string("exec \"$0\" demo --script \"$1\" --record \"$2\" >/dev/full"),
                                                ZELTO_TOUCH_BIN, script, folder.path("full.json")});
    EXPECT_EQ(full.status, 1);
    EXPECT_THAT(full.err, HasSubstr("No space left on device"));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
