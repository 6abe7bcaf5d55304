#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Shared/Algs/Algs.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/EventNames.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

HIDEventRef withFrameNumber(HIDEventRef event, int64_t frameNumber) {
    event->setIntegerValue(kHIDEventFieldDigitizerFrameNumber, frameNumber);
    return event;
}

HIDEventRef withPhase(HIDEventRef event, uint32_t phase) {
    event->setPhase(phase);
    return event;
}

// The jsonl lines are a contract for scripts: key order and spacing included. Every command
// prints these kind and region names; the text lines show which events carry a region.
TEST(EventLines, EachKindHasItsContractLineAtAnyTime) {
    const struct {
        HIDEventRef event;
        std::string json, text, session;  // without the time: ', "t": 1500000000}', '     1.500 s  ', '   1.500 s  '
    } cases[] = {
        {withFrameNumber(Algs::createMayBeginEvent(PixelRegion::PlayPause), 12),
         R"("may-begin", "region": 1, "phase": 128, "eventMask": 0, "frameNumber": 12)", "may-begin    play/pause    frame 12",
         "may-begin      play/pause"},
        {withFrameNumber(Algs::createHoldStartEvent(PixelRegion::VolumeUp), 60),
         R"("hold-start", "region": 3, "phase": 1, "eventMask": 2, "frameNumber": 60)", "hold-start   volume up     frame 60",
         "hold-start     volume up"},
        {withFrameNumber(Algs::createHoldChangeEvent(PixelRegion::VolumeDown), 61),
         R"("hold-change", "region": 2, "phase": 2, "eventMask": 2, "frameNumber": 61)", "hold-change  volume down   frame 61",
         "hold-change    volume down"},
        {withFrameNumber(Algs::createHoldEndEvent(PixelRegion::VolumeDown), 4294967295),
         R"("hold-end", "region": 2, "phase": 4, "eventMask": 2, "frameNumber": 4294967295)",
         "hold-end     volume down   frame 4294967295", "hold-end       volume down"},
        {withFrameNumber(Algs::createTapEvent(PixelRegion::VolumeUp), 0),
         R"("tap", "region": 3, "phase": 0, "eventMask": 131072, "frameNumber": 0)", "tap          volume up     frame 0",
         "tap            volume up"},
        {withFrameNumber(Algs::createCancelEvent(), 7),
         R"("cancel", "region": 0, "phase": 8, "eventMask": 0, "frameNumber": 7)", "cancel       no region     frame 7",
         "cancel         no region"},
        {withFrameNumber(withPhase(Algs::createHoldStartEvent(PixelRegion::PlayPause),
                                   kHIDEventPhaseChanged | kHIDEventPhaseEnded),
                         5),
         R"("digitizer", "region": 1, "phase": 6, "eventMask": 2, "frameNumber": 5)", "digitizer    play/pause    frame 5",
         "digitizer      play/pause"},
        {HIDEvent::createVendorDefinedEvent(0, kHIDUsagePageZeltoVendor, kHIDUsageZeltoFirmwareReset, 0, nullptr, 0, 0),
         R"("firmware-reset", "usagePage": 65376, "usage": 2)", "firmware-reset", "firmware-reset"},
        {HIDEvent::createVendorDefinedEvent(0, 0xFF00, 9, 0, nullptr, 0, 0),
         R"("vendor-defined", "usagePage": 65280, "usage": 9)", "vendor-defined", "vendor-defined"},
        {HIDEvent::createAccelerometerEvent(0, 0, 0, -1, 0), R"("other", "type": 13)", "other", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(eventJSONLine(*c.event, 1'500'000'000), "{\"event\": " + c.json + ", \"t\": 1500000000}");
        EXPECT_EQ(eventTextLine(*c.event, 1'500'000'000), "     1.500 s  " + c.text);
        EXPECT_EQ(eventSessionLine(*c.event, 1'500'000'000), "   1.500 s  " + c.session);
    }
    // Time keeps all 64 bits.
    const HIDEventRef event = Algs::createHoldStartEvent(PixelRegion::PlayPause);
    EXPECT_NE(eventJSONLine(*event, UINT64_MAX).find("\"t\": 18446744073709551615}"), std::string::npos);
    // The session header's columns stand over the lines'.
    const std::string header = eventSessionHeader(), line = eventSessionLine(*event, 0);
    EXPECT_EQ(header.find("event"), line.find("hold-start"));
    EXPECT_EQ(header.find("region"), line.find("play/pause"));
    EXPECT_EQ(header.find("time") + 4, line.find(" s ") + 2);
    EXPECT_EQ(regionName(4), "region 4");
    EXPECT_EQ(regionName(-1), "region -1");
}

// A tap, a hold, a brush the algorithm rejects, and a hold cut by a firmware reset.
constexpr std::string_view kScript =
    "idle 200ms\ntap play-pause 120ms\nidle 600ms\nhold volume-up 900ms\nidle 600ms\nbrush volume-down 250ms\n"
    "idle 600ms\nhold volume-down 1200ms reset-after 600ms\nidle 400ms\n";

// The jsonl lines of the events a pipeline makes of the script's reports, each stamped with the
// recorded time of the report that produced it.
std::vector<std::string> directPipelineLines(const std::string& key = "", const PropertyValue& value = {}) {
    const auto reports = reportsOf(kScript);
    std::vector<std::string> produced;
    for (const auto& [index, event] : pipelineEvents(reports, key, value)) {
        produced.push_back(eventJSONLine(*event, recordedTimeOf(reports[index].scriptTimeMs)));
    }
    return produced;
}

class ReplayCommand : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string recordingPath = folder.write("session.json", recordScript(kScript));
};

TEST_F(ReplayCommand, JsonLinesAreTheEventsThePipelineProducesStampedWithRecordedTimes) {
    const ToolRun run = runTool({"replay", recordingPath, "--fast", "--format", "jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(lines(run.out), ElementsAreArray(directPipelineLines()));

    // State writes apply before the first frame: the brush now ends as a tap, not a cancel.
    const ToolRun set =
        runTool({"replay", recordingPath, "--fast", "--format", "jsonl", "--set", "Algs.EnableTapSuppression=0"});
    const auto expected = directPipelineLines("Algs.EnableTapSuppression", PropertyValue::fromInt32(0));
    EXPECT_THAT(lines(set.out), ElementsAreArray(expected));
    EXPECT_NE(expected, directPipelineLines());
}

// A pause in the recording is shortened to --max-wait, said once on stderr; the printed times
// stay the recorded ones.
TEST_F(ReplayCommand, ShortensLongPausesOnceSaidAndKeepsTheRecordedTimes) {
    const PipelineRecording recorded = recordingOf(readText(recordingPath));
    // A pause of five seconds halfway through.
    PipelineRecording paused;
    for (PipelineRecording::Frame frame : recorded.frames()) {
        frame.timestamp += paused.frames().size() < recorded.frames().size() / 2 ? 0 : 5'000'000'000ull;
        paused.appendFrame(frame);
    }
    const PropertyValue json = paused.json();
    const std::string path = folder.write("paused.json", std::string(json.bytes().begin(), json.bytes().end()));

    // How long the waits are is RecordingSource's test (with a clock that counts them).
    const ToolRun run = runTool({"replay", path, "--format", "jsonl", "--max-wait", "0.05", "--speed", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Pauses longer than 0.05 s are shortened to it (--max-wait); the times printed stay as recorded\n");
    EXPECT_EQ(run.out, runTool({"replay", path, "--format", "jsonl", "--fast"}).out);
    EXPECT_NE(run.out, runTool({"replay", recordingPath, "--format", "jsonl", "--fast"}).out);
}

// One description per image frame, after that frame's events, and the final counters last.
TEST_F(ReplayCommand, DescribeFollowsEachImageFramesEventsAndStatsEndTheOutput) {
    const auto json =
        lines(runTool({"replay", recordingPath, "--fast", "--format", "jsonl", "--describe", "--stats"}).out);
    const std::regex describe(R"re(^\{"describe": \{"frame": (\d+), "timeMs": (\d+), )re"
                              R"re("touch": "ts=[^"]*\] ([^"]*)", "virtual": "ts=[^"]*"\}\}$)re");
    std::vector<std::string> labels;
    for (const std::string& line : json) {
        std::smatch match;
        if (std::regex_match(line, match, describe)) labels.push_back(match[3]);
    }
    const auto reports = reportsOf(kScript);
    const auto images = std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.bytes[0] == 1; });
    EXPECT_EQ(labels.size(), static_cast<size_t>(images));
    EXPECT_EQ(json.size() - labels.size() - 1, directPipelineLines().size());  // every other line but one is an event
    EXPECT_THAT(labels, ::testing::Contains(StartsWith("TAP ")));
    EXPECT_THAT(labels, ::testing::Contains(StartsWith("HOLDING ")));
    ASSERT_GE(json.size(), 2u);
    EXPECT_THAT(json[json.size() - 2], StartsWith("{\"describe\": "));
    ASSERT_THAT(json.back(), StartsWith("{\"stats\": {\"EventStats\": {"));

    const PropertyValue stats = PropertyValue::fromJSON(json.back()).get("stats");
    const auto count = [&](std::string_view kind) {
        return static_cast<uint64_t>(std::count_if(json.begin(), json.end(), [&](const std::string& line) {
            return PropertyValue::fromJSON(line).get("event").stringView() == kind;
        }));
    };
    EXPECT_EQ(stats.get("EventStats").get("Dispatched").get("numTaps").toUInt64(), count("tap"));
    EXPECT_EQ(stats.get("DebugInfo").get("ResetCount").toUInt64(), count("firmware-reset"));
    EXPECT_TRUE(stats.get("DebugInfo").get("DisjointImageCount").isNumber());

    // Text: one readable line per event, then the two counter lines.
    const auto text = lines(runTool({"replay", recordingPath, "--fast", "--stats"}).out);
    ASSERT_EQ(text.size(), directPipelineLines().size() + 2);
    EXPECT_THAT(text[text.size() - 2], StartsWith("Event statistics: Dispatched: {num"));
    EXPECT_THAT(text.back(), ::testing::HasSubstr("ResetCount 1"));
    // The tap: at its recorded time since the first frame, with the region's name and frame number.
    EXPECT_THAT(text[1], ::testing::MatchesRegex(R"( +0\.[0-9]{3} s  tap +play/pause +frame [0-9]+)"));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
