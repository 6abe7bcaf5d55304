#include "Shared/Recording/PipelineRecording.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Recording/RecordedStateValue.h"
#include "Shared/Util/Log.h"
#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

using Tokens = std::vector<std::string>;

// Frames written as tokens: "R7" is an input report holding the byte 7, "M7" a metadata
// frame holding 7, "a=1" a State frame of key a holding 1.
Frame frameFromToken(const std::string& token, uint64_t timestamp) {
    const size_t equals = token.find('=');
    if (equals != std::string::npos) {
        const uint64_t value = std::stoull(token.substr(equals + 1));
        return stateFrame(timestamp, token.substr(0, equals), PropertyValue::fromUInt64(value));
    }
    const auto number = static_cast<uint8_t>(std::stoul(token.substr(1)));
    if (token[0] == 'M') return metadataFrame(timestamp, "Accel", PropertyValue::fromUInt64(number));
    return reportFrame(timestamp, {number});
}

Tokens tokens(const PipelineRecording::FrameList& frames) {
    Tokens result;
    for (const Frame& frame : frames) {
        switch (frame.type) {
            case Type::State: result.push_back(frame.key + "=" + std::to_string(frame.value.toUInt64())); break;
            case Type::Metadata: result.push_back("M" + std::to_string(frame.value.toUInt64())); break;
            case Type::InputReport: result.push_back("R" + std::to_string(frame.data.data()[0])); break;
        }
    }
    return result;
}

// Timestamps count up from 1.
void appendTokens(PipelineRecording& recording, const Tokens& list) {
    for (const std::string& token : list) recording.appendFrame(frameFromToken(token, recording.frames().size() + 1));
}

TEST(Trimming, AppendingKeepsTheNewestReportsAndTheStateNeededForThem) {
    const struct {
        const char* name;
        uint64_t limit;
        Tokens appended, expected;
    } cases[] = {
        {"the sixth frame trims away a=2 only", 3, {"R1", "a=1", "R2", "a=2", "a=3", "R3"},
         {"R1", "a=1", "R2", "a=3", "R3"}},
        {"R1 goes as the fourth report, a=1 stays as the state before R2", 3,
         {"R1", "a=1", "R2", "a=2", "a=3", "R3", "R4"}, {"a=1", "R2", "a=3", "R3", "R4"}},
        {"below twice the limit nothing happens", 3, {"R1", "R2", "R3", "R4", "R5"}, {"R1", "R2", "R3", "R4", "R5"}},
        {"metadata counts like reports", 2, {"M1", "R2", "M3", "R4"}, {"M3", "R4"}},
        {"old state of each key survives", 1, {"a=1", "b=2", "a=3", "R1", "R2"}, {"b=2", "a=3", "R2"}},
        {"no limit never trims", 0, {"a=1", "a=2", "R1", "R2", "R3", "a=3", "a=4"},
         {"a=1", "a=2", "R1", "R2", "R3", "a=3", "a=4"}},
        // The distinct keys keep the list at twice the limit, so the repeated k0 is trimmed at once.
        {"distinct keys keep retrimming", 2, {"R1", "R2", "k0=0", "k1=1", "k2=2", "k0=3"},
         {"R1", "R2", "k1=1", "k2=2", "k0=3"}},
        // Each trim keeps one more key beyond the limit; once those are 4, the next trim waits
        // for two appends, so a=0 outlives the first.
        {"the next trim waits for appends that could make frames obsolete", 1,
         {"R1", "a=0", "b=0", "c=0", "d=0", "a=1"}, {"R1", "a=0", "b=0", "c=0", "d=0", "a=1"}},
    };
    for (const auto& c : cases) {
        PipelineRecording recording;
        recording.setMaxFrameCount(c.limit);
        appendTokens(recording, c.appended);
        EXPECT_EQ(tokens(recording.frames()), c.expected) << c.name;
    }
    PipelineRecording::FrameList frames;
    for (const char* token : {"R1", "a=1", "a=2"}) frames.push_back(frameFromToken(token, 0));
    PipelineRecording::trimFrames(frames, 5);
    EXPECT_EQ(tokens(frames), (Tokens{"R1", "a=2"})) << "the same key without a report between keeps only the newer";
}

// Keeps the log lines written while it is installed.
class LogLines final : public LogSink {
public:
    LogLines() { Log::setSink(this); }
    ~LogLines() override { Log::setSink(nullptr); }
    bool isEnabled(std::string_view, LogLevel) const noexcept override { return true; }
    void write(std::string_view, LogLevel, std::string_view message) override { lines.emplace_back(message); }

    std::vector<std::string> lines;
};

// One report and one new key per frame: trimming alone would keep every key.
TEST(Trimming, AFloodOfDistinctStateKeysStaysBounded) {
    LogLines log;
    constexpr uint64_t kLimit = 100;
    constexpr size_t kFrames = 20000;
    PipelineRecording recording;
    recording.setMaxFrameCount(kLimit);
    // Two keys after each of the limit's reports, the capped backlog, and half again until the next trim.
    constexpr size_t kBound = (kLimit * 3 + StateBacklogCap::kMaxFrames) * 3 / 2;
    size_t largest = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        recording.appendFrame(reportFrame(2 * i, {1}));
        recording.appendFrame(stateFrame(2 * i + 1, "Tool.Key." + std::to_string(i), PropertyValue::fromUInt64(i)));
        recording.appendFrame(stateFrame(2 * i + 1, "Tool.Other." + std::to_string(i), PropertyValue::fromUInt64(i)));
        largest = std::max(largest, recording.frames().size());
    }
    EXPECT_LE(largest, kBound);
    ASSERT_TRUE(recording.json());
    size_t stateFrames = 0;
    for (const Frame& frame : recording.frames()) stateFrames += frame.type == Type::State;
    // Every key is distinct, so whatever is not kept was dropped by the cap, and counted.
    EXPECT_EQ(recording.droppedStateFrames() + stateFrames, 2 * kFrames);
    EXPECT_EQ(stateFrames, 2 * kLimit + StateBacklogCap::kMaxFrames);
    // A line each time the total reaches the next power of two, not one per trim.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_LE(log.lines.size(), static_cast<size_t>(std::bit_width(recording.droppedStateFrames())));
    EXPECT_NE(log.lines.back().find("dropped "), std::string::npos) << log.lines.back();
}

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
    EXPECT_EQ(downstream->calls, (Tokens{"State 30 Algs.Threshold={}", "InputReport 60 01 02 03 ",
                                         "Metadata 90 Accel={}", "InputReport 120 ", "State 150 Gone=(no value)"}));
    EXPECT_EQ(describe(recording.frames()),
              (Tokens{"State 1250 Algs.Threshold={}", "InputReport 2500 01 02 03 ", "Metadata 3750 Accel={}",
                      "InputReport 5000 ", "State 6250 Gone=(no value)"}));

    recording.pipeline.reset();  // without a pipeline it still records
    const Bytes longReport(100, 0xAB);  // longer than the inline storage
    recording.handleInputReport(3, longReport.data(), longReport.size());
    EXPECT_EQ(Bytes(recording.frames().back().data.begin(), recording.frames().back().data.end()), longReport);
}

// A downstream stage that keeps the last state value it was given.
class LastState final : public PipelineInput {
public:
    void setState(uint64_t, const std::string&, const PropertyValue& value) override { last = value; }
    void handleInputReport(uint64_t, const uint8_t*, uint64_t) override {}
    void handleMetadata(uint64_t, const std::string&, const PropertyValue&) override {}

    PropertyValue last;
};

TEST(Recording, AHugeStateValueIsRecordedAsAPlaceholderAndForwardedWhole) {
    LogLines log;
    PipelineRecording recording;
    auto downstream = std::make_shared<LastState>();
    recording.pipeline = downstream;
    const PropertyValue huge = PropertyValue::string(std::string(100u << 20, 'x'));
    recording.setState(3, "Algs.ActivationThreshold", huge);
    EXPECT_EQ(downstream->last, huge);
    const Frame& recorded = recording.frames().back();
    EXPECT_EQ(recorded.key, "Algs.ActivationThreshold");
    EXPECT_EQ(recorded.value, *stateValuePlaceholder(huge));
    EXPECT_LT(recording.json().bytes().size(), 200u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("\"Algs.ActivationThreshold\" is over 65536 bytes"), std::string::npos) << log.lines[0];
}

TEST(Trimming, SetMaxFrameCountTrimsAtOnceAndZeroRemovesTheLimit) {
    PipelineRecording recording;
    appendTokens(recording, {"R1", "a=1", "R1", "a=1", "R2", "R3"});  // no limit by default
    recording.setMaxFrameCount(2);
    EXPECT_EQ(tokens(recording.frames()), (Tokens{"a=1", "R2", "R3"}));
    recording.setMaxFrameCount(0);
    appendTokens(recording, {"R6", "R7", "R8"});
    EXPECT_EQ(recording.frames().size(), 6u);
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
