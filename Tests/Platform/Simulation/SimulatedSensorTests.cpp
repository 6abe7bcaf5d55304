// The simulated sensor: its gesture scripts, the reports it makes of them (judged by the touch
// algorithm itself) and its answers as a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Platform/Simulation/DemoScript.h"
#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorLayout.h"
#include "Platform/Simulation/SensorReportGenerator.h"
#include "Platform/Simulation/SimulatedSensor.h"
#include "Shared/Algs/Algs.h"
#include "Tests/Support/SimulatedReports.h"
#include "Tests/Support/ThrownMessage.h"
#include "Tools/Formats/EventNames.h"

namespace ZeltoTouch::Platform {
namespace {

using Kind = GestureStep::Kind;
using Testing::reportsOf;

TEST(GestureScriptParser, ReadsEveryStepKindWithCommentsAndBlankLines) {
    // Comments after #, blank lines, a leading tab and a trailing carriage return are all
    // accepted. Each step keeps the number of the line it came from.
    const GestureScript script = GestureScriptParser::parse(
        "# a session\n"
        "\n"
        "tap volume-up 120ms   # firm\n"
        "hold play-pause 2s reset-after 700ms\n"
        "slide play-pause volume-down 1500ms\n"
        "brush volume-down 250ms\n"
        "palm 400ms\n"
        "\tidle 300ms\r\n"
        "reset\n");
    // The fields are kind, first region, second region, duration in ms, the reset-after time when
    // given, and the source line; 2s becomes 2000.
    const std::vector<GestureStep> expected = {
        {Kind::Tap, PixelRegion::VolumeUp, PixelRegion::None, 120, std::nullopt, 3},
        {Kind::Hold, PixelRegion::PlayPause, PixelRegion::None, 2000, 700u, 4},
        {Kind::Slide, PixelRegion::PlayPause, PixelRegion::VolumeDown, 1500, std::nullopt, 5},
        {Kind::Brush, PixelRegion::VolumeDown, PixelRegion::None, 250, std::nullopt, 6},
        {Kind::Palm, PixelRegion::None, PixelRegion::None, 400, std::nullopt, 7},
        {Kind::Idle, PixelRegion::None, PixelRegion::None, 300, std::nullopt, 8},
        {Kind::Reset, PixelRegion::None, PixelRegion::None, 0, std::nullopt, 9},
    };
    EXPECT_EQ(script.steps, expected);
    // The script's duration is the sum of its steps: 120 + 2000 + 1500 + 250 + 400 + 300 = 4570
    // ms, with reset adding nothing.
    EXPECT_EQ(script.durationMs(), 120u + 2000 + 1500 + 250 + 400 + 300);
}

TEST(GestureScriptParser, ErrorsNameTheLineAndTheProblem) {
    // Every bad duration gets this same explanation appended.
    const std::string duration = " (expected a positive whole number with ms or s, e.g. 120ms or 2s)";
    // A duration needs a unit and must be a positive whole number no larger than some limit, which
    // 5000000s exceeds. Each step takes exactly its own arguments, reset-after must fall strictly
    // inside the hold, and a slide needs two distinct regions.
    const struct {
        const char* line;
        std::string message;
    } cases[] = {
        {"tapp volume-up 120ms", R"(unknown step "tapp" (expected tap, hold, slide, brush, palm, idle or reset))"},
        {"tap volume-middle 120ms",
         R"(unknown region "volume-middle" (expected play-pause, volume-up or volume-down))"},
        {"tap volume-up 120", R"(bad duration "120")" + duration},
        {"idle 0ms", R"(bad duration "0ms")" + duration},
        {"idle -5ms", R"(bad duration "-5ms")" + duration},
        {"idle 1.5s", R"(bad duration "1.5s")" + duration},
        {"idle 5000000s", R"(bad duration "5000000s")" + duration},
        {"tap volume-up", R"(wrong arguments for tap (expected "tap REGION DURATION"))"},
        {"reset now", R"(wrong arguments for reset (expected "reset"))"},
        {"tap volume-up 120ms reset-after 50ms", R"(wrong arguments for tap (expected "tap REGION DURATION"))"},
        {"hold volume-up 800ms reset-before 50ms",
         R"(wrong arguments for hold (expected "hold REGION DURATION [reset-after TIME]"))"},
        {"hold volume-up 800ms reset-after 800ms", "reset-after 800ms is not within the hold of 800ms"},
        {"slide volume-up volume-up 800ms", "slide needs two different regions"},
    };
    for (const auto& c : cases) {
        const std::string script = std::string("idle 10ms\n# comment\n") + c.line + "\nidle 10ms\n";
        EXPECT_EQ(Testing::thrownMessage<std::invalid_argument>([&] { GestureScriptParser::parse(script); }),
                  "line 3: " + c.message);
    }
}

// One well-formed image per frame period; a reset is a firmware event before the frame at its
// time, and the frame counter starts again after it.
// The electrodes sit where the sensor picture draws them, so the picture is symmetric about the
// middle column and every electrode has its mirror image.
TEST(SensorLayout, ElectrodesAreThePictureRunsMiddlesMirroredAboutTheCentre) {
    const struct {
        int channel;
        std::vector<std::pair<float, float>> expected;
    } cases[] = {
        {0, {{14.25f, 2}, {1.25f, 5}}},   // A
        {1, {{3.25f, 2}, {16.25f, 5}}},   // B
        {2, {{16.25f, 7}, {3.25f, 10}}},  // C
        {9, {{5.25f, 3}, {12.25f, 3}}},   // J
        {10, {{8.75f, 6}}},               // K
        {14, {{11.25f, 12}}},             // O
    };
    // Each listed channel's electrodes are compared in order as (x, y) pairs; some channels have
    // two electrodes and some one.
    for (const auto& c : cases) {
        std::vector<std::pair<float, float>> actual;
        for (const SurfacePoint& point : electrodesOfChannel(c.channel)) actual.emplace_back(point.x, point.y);
        EXPECT_EQ(actual, c.expected) << "channel " << c.channel;
    }
    std::vector<std::pair<float, float>> all;
    size_t count = 0;
    // Across all channels there are 23 electrodes, and each one's mirror image about the centre
    // also appears among them.
    for (int channel = 0; channel < kPixelCount; ++channel) {
        for (const SurfacePoint& point : electrodesOfChannel(channel)) all.emplace_back(point.x, point.y), ++count;
    }
    EXPECT_EQ(count, 23u);
    for (const auto& [x, y] : all) {
        // The mirror of x about the centre is 2·cx − x, with y unchanged.
        const std::pair mirrored(2 * kSurfaceCentre.x - x, y);
        EXPECT_NE(std::find(all.begin(), all.end(), mirrored), all.end()) << x << "," << y;
    }
    // Channel 15 and a negative channel have no electrodes.
    EXPECT_TRUE(electrodesOfChannel(15).empty());
    EXPECT_TRUE(electrodesOfChannel(-1).empty());
}

TEST(SensorReportGenerator, SendsAnImagePerFramePeriodAndAFirmwareEventPerReset) {
    const auto reports =
        reportsOf("idle 30ms\nreset\ntap volume-up 20ms\nreset", {.framePeriodMs = 10, .startTimeMs = 5000});
    // With a 10 ms period, the idle step gives frames at 0, 10 and 20 ms. The reset at 30 ms is a
    // firmware event (ID 2) sent before the 30 ms image, whose frame number restarts at 0, and the
    // tap adds 40 ms. The final reset at 50 ms has no frame after it.
    const struct {
        uint8_t reportID;
        uint32_t frameNumber, scriptTimeMs;
    } expected[] = {{1, 0, 0}, {1, 1, 10}, {1, 2, 20}, {2, 0, 30}, {1, 0, 30}, {1, 1, 40}, {2, 0, 50}};
    ASSERT_EQ(reports.size(), std::size(expected));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "report " << i);
        const std::vector<uint8_t>& bytes = reports[i].bytes;
        EXPECT_EQ(bytes[0], expected[i].reportID);
        EXPECT_EQ(reports[i].scriptTimeMs, expected[i].scriptTimeMs);
        // Firmware events are told apart from images by parsing; firmware events are 10 bytes and
        // images 73.
        if (const auto event = InputReport::FirmwareEvent::parse(bytes.data(), bytes.size())) {
            EXPECT_EQ(bytes.size(), 10u);
            EXPECT_EQ(event->event, InputReport::FirmwareEvent::kReset);
            continue;
        }
        ASSERT_EQ(bytes.size(), 73u);
        const auto image = InputReport::Image::parse(bytes.data(), bytes.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->frameNumber, expected[i].frameNumber);
        // Image timestamps add the configured start time of 5000 ms to the script time.
        EXPECT_EQ(image->timestampMs, 5000 + expected[i].scriptTimeMs);
        // On every channel, the unsigned count equals the baseline plus the signed value.
        for (size_t channel = 0; channel < kPixelCount; ++channel) {
            EXPECT_EQ(image->unsignedPixels[channel],
                      SensorReportGenerator::kBaselineCounts + image->signedPixels[channel]);
        }
    }
    // The noise comes from the seed alone.
    const auto fourthReport = [](uint64_t seed) {
        return reportsOf("tap volume-up 100ms", {.noiseSeed = seed})[3].bytes;
    };
    // The same seed gives identical bytes, and a different seed changes them.
    EXPECT_EQ(fourthReport(7), fourthReport(7));
    EXPECT_NE(fourthReport(7), fourthReport(8));
}

// The algorithm's events for a script, as "name/region" words ("cancel" has no region).
std::string gesturesOf(std::string_view scriptText, uint64_t noiseSeed) {
    // A fresh Algs per call keeps any other script's state out.
    Algs algs;
    std::string gestures;
    for (const SimulatedReport& report : reportsOf(scriptText, {.noiseSeed = noiseSeed})) {
        HIDEventList events;
        // Images go to handleImage and firmware events to handleReset; any other report adds no
        // events.
        if (auto image = InputReport::Image::parse(report.bytes.data(), report.bytes.size())) {
            events = algs.handleImage(*image);
        } else if (InputReport::FirmwareEvent::parse(report.bytes.data(), report.bytes.size())) {
            events = algs.handleReset();
        }
        for (const HIDEventRef& event : events) {
            if (!gestures.empty()) gestures += " ";
            gestures += Tools::eventKind(*event);
            // Cancelled events get no region. Every other event gets its y, which holds the region
            // number, truncated to an int.
            if (event->phase() == kHIDEventPhaseCancelled) continue;
            gestures += "/" + std::to_string(static_cast<int>(event->y()));
        }
    }
    return gestures;
}

// The noise must not decide a gesture: each comes out the same whatever the seed. The demo adds the
// 120 ms taps, a slide onto volume up and a hold cut by a reset.
TEST(SimulatedSensor, ScriptedGesturesAreRecognisedByTheTouchAlgorithmWhateverTheNoise) {
    // Regions in the expected strings are numbers: 1 is play-pause, 2 volume-down and 3 volume-up.
    // Brushes and palms end in a cancel, a slide reports a hold-change onto its second region, and
    // idle time with a reset gives nothing.
    const std::pair<std::string, const char*> cases[] = {
        {"tap volume-up 60ms", "may-begin/3 tap/3"},
        {"hold play-pause 900ms", "may-begin/1 hold-start/1 hold-end/1"},
        {"hold volume-down 900ms", "may-begin/2 hold-start/2 hold-end/2"},
        {"hold volume-up 2s", "may-begin/3 hold-start/3 hold-end/3"},
        {"slide volume-down play-pause 1800ms", "may-begin/2 hold-start/2 hold-change/1 hold-end/1"},
        {"brush play-pause 400ms", "may-begin/1 cancel"},
        {"brush volume-up 250ms", "may-begin/3 cancel"},
        {"palm 400ms", "may-begin/1 cancel"},
        {"palm 1500ms", "may-begin/1 cancel"},
        {"idle 300ms\nreset\nidle 300ms", ""},
        {std::string(kDemoScript),
         "may-begin/1 tap/1 "
         "may-begin/3 tap/3 "
         "may-begin/2 tap/2 "
         "may-begin/3 hold-start/3 hold-end/3 "
         "may-begin/1 hold-start/1 hold-change/3 hold-end/3 "
         "may-begin/2 cancel "
         "may-begin/2 hold-start/2 hold-end/2 may-begin/2 hold-start/2 hold-end/2"},
    };
    for (const auto& [steps, expected] : cases) {
        // Every one of the five seeds must give the same words.
        for (uint64_t seed : {0x5EEDu, 1u, 2u, 3u, 0xDEADBEEFu}) {
            // Each script is padded with 200 ms of idle before it and 300 ms after it, so every
            // gesture starts and ends on a quiet sensor.
            EXPECT_EQ(gesturesOf("idle 200ms\n" + steps + "\nidle 300ms", seed), expected)
                << steps << "\nnoise seed " << seed;
        }
    }
}

TEST(SimulatedSensor, AnswersFeatureReportsAndRefusesWhatItCannotAnswer) {
    SimulatedSensor sensor;
    uint8_t buffer[128];
    uint64_t length = sizeof buffer;
    // Feature report 0x1F holds the factory-reset hold duration, which must parse to the sensor's
    // constant.
    ASSERT_EQ(sensor.getReport(kHIDReportTypeFeature, 0x1F, buffer, length), kZeltoSuccess);
    EXPECT_EQ(FeatureReport::FactoryResetHoldDuration::parse(buffer, length),
              SimulatedSensor::kFactoryResetHoldDurationMs);
    // Each call gets its own copy of the length, so the shared buffer is reused with whatever
    // length a check chooses.
    const auto status = [&](HIDReportType type, uint32_t reportID, uint64_t length) {
        return sensor.getReport(type, reportID, buffer, length);
    };
    // An unknown feature ID is not found.
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x77, sizeof buffer), SimulatedSensor::kStatusNotFound);
    // Report 0x04 needs 8 bytes: never cut silently.
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x04, 3), SimulatedSensor::kStatusBadArgument);
    // Report 0x04 requested as input is unsupported even with room to spare; only as a feature
    // with a large enough buffer does it succeed.
    EXPECT_EQ(status(kHIDReportTypeInput, 0x04, sizeof buffer), kZeltoUnsupported);
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x04, sizeof buffer), kZeltoSuccess);
}

}  // namespace
}  // namespace ZeltoTouch::Platform
