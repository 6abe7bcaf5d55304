/*
 * Checks that PipelineRecording hands each call to its downstream stage with the caller's mach
 * timestamps unchanged, while the frames it keeps carry the same timestamps converted to
 * nanoseconds through the fake clock's 125/3 timebase. It also checks that recording goes on with
 * no downstream pipeline, and that a report longer than the inline storage is kept whole.
 */
#include "Shared/Recording/PipelineRecording.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

using Tokens = std::vector<std::string>;

TEST(Recording, RecordsInNanosecondsAndForwardsUnchanged) {
    PipelineRecording recording;
    auto downstream = std::make_shared<CallLog>();
    recording.pipeline = downstream;
    const PropertyValue value = PropertyValue::mutableDictionary();
    const Bytes report{1, 2, 3};
    recording.setState(30, "Algs.Threshold", value);
    recording.handleInputReport(60, report.data(), report.size());
    recording.handleMetadata(90, "Accel", value);
    recording.handleInputReport(120, nullptr, 0);
    recording.setState(150, "Gone", PropertyValue());
    // The downstream log holds raw mach times (30, 60, 90, 120, 150). An empty dictionary prints
    // as "{}", and an absent value prints as "(no value)".
    EXPECT_EQ(downstream->calls, (Tokens{"State 30 Algs.Threshold={}", "InputReport 60 01 02 03 ",
                                         "Metadata 90 Accel={}", "InputReport 120 ", "State 150 Gone=(no value)"}));
    // Each stored timestamp is mach × 125 / 3: for example 30 → 1250, 60 → 2500 and 150 → 6250
    // nanoseconds.
    EXPECT_EQ(describe(recording.frames()),
              (Tokens{"State 1250 Algs.Threshold={}", "InputReport 2500 01 02 03 ", "Metadata 3750 Accel={}",
                      "InputReport 5000 ", "State 6250 Gone=(no value)"}));

    recording.pipeline.reset();  // without a pipeline it still records
    const Bytes longReport(100, 0xAB);  // longer than the inline storage
    recording.handleInputReport(3, longReport.data(), longReport.size());
    // The bytes of the last frame are rebuilt into a vector and must equal all 100 bytes of 0xAB.
    EXPECT_EQ(Bytes(recording.frames().back().data.begin(), recording.frames().back().data.end()), longReport);
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
