/*
 * Tests how a recording stays bounded. StateBacklogCap trims the State frames that come before the
 * oldest report: first frames whose key has no target, then frames whose target is written again
 * later, then the oldest. stateValuePlaceholder stands in a short string for values that are too
 * large or nested too deep. An end-to-end replay checks that a recording trimmed under a flood of
 * keys still rebuilds every tunable the live pipeline held.
 */
#include "Shared/Recording/StateBacklog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Recording/RecordedStateValue.h"
#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

using Keys = std::vector<std::string>;

// Keys beginning with "x" change nothing downstream; "a" and "a2" write the same state.
std::optional<std::string> targetOf(const std::string& key) {
    // With no target, such a key is treated as inert: dropping it can change nothing downstream.
    if (key.starts_with("x")) return std::nullopt;
    // Because "a2" and "a" share the target "a", an earlier "a" is superseded by a later "a2" and
    // is the first to go.
    if (key == "a2") return "a";
    return key;
}

// "R" is a report; any other token a State frame of that key holding a one-character string.
RecordingFrameList framesOf(const Keys& tokens) {
    RecordingFrameList frames;
    for (const std::string& token : tokens) {
        // Every frame has timestamp 0. Each State value is the one-character "v", so a State frame
        // of a two-character key counts 3 bytes.
        frames.push_back(token == "R" ? reportFrame(0, {1}) : stateFrame(0, token, PropertyValue::string("v")));
    }
    return frames;
}

Keys tokensOf(const RecordingFrameList& frames) {
    Keys tokens;
    // Reports become "R" again, so the result reads in the same tokens as the case tables.
    for (const Frame& frame : frames) tokens.push_back(frame.type == Type::State ? frame.key : "R");
    return tokens;
}

// Example, "then the oldest that matter": the cap is 2 and the backlog is k1 k2 x1 k3. Inert x1
// goes first, then k1 as the oldest that matters, which leaves k2 k3. In "bytes are capped too",
// three 3-byte frames make 9 > 7, so dropping k1 leaves 6.
TEST(StateBacklogCap, DropsWhatCannotMatterFirstThenTheOldest) {
    const struct {
        const char* name;
        StateBacklogCap cap;
        bool withTargets;
        Keys frames, expected;
    } cases[] = {
        {"within the cap nothing goes", {3, 1000}, true, {"x1", "k1", "k2", "R"}, {"x1", "k1", "k2", "R"}},
        {"keys without a target go first", {2, 1000}, true, {"k1", "x1", "x2", "k2", "R"}, {"k1", "k2", "R"}},
        {"of the inert frames, the oldest go first", {3, 1000}, true, {"x1", "k1", "x2", "k2", "R"},
         {"k1", "x2", "k2", "R"}},
        {"a target written again later goes first", {2, 1000}, true, {"a", "k", "a2", "R"}, {"k", "a2", "R"}},
        {"then the oldest that matter", {2, 1000}, true, {"k1", "k2", "x1", "k3", "R"}, {"k2", "k3", "R"}},
        {"without targets every key matters", {2, 1000}, false, {"k1", "x1", "x2", "R"}, {"x1", "x2", "R"}},
        {"only frames before the oldest report count", {1, 1000}, true, {"k1", "k2", "R", "k3", "k4", "R"},
         {"k2", "R", "k3", "k4", "R"}},
        {"a list without reports is all backlog", {1, 1000}, true, {"k1", "k2", "k3"}, {"k3"}},
        // Each frame counts its key's 2 bytes and its value's 1.
        {"bytes are capped too", {10, 7}, true, {"k1", "k2", "k3", "R"}, {"k2", "k3", "R"}},
    };
    for (const auto& c : cases) {
        RecordingFrameList frames = framesOf(c.frames);
        // A default-constructed StateTargetOf gives no target function, so every key counts as
        // mattering and only age decides.
        const size_t dropped = c.cap.apply(frames, c.withTargets ? StateTargetOf(targetOf) : StateTargetOf());
        EXPECT_EQ(tokensOf(frames), c.expected) << c.name;
        // apply returns how many frames it removed, so the count must match the shortening of the
        // list.
        EXPECT_EQ(dropped, c.frames.size() - c.expected.size()) << c.name;
    }
}

// Wraps the number 1 in depth arrays, one inside the next; depth 0 gives the bare number.
PropertyValue nested(size_t depth) {
    PropertyValue value = PropertyValue::fromUInt64(1);
    for (size_t i = 0; i < depth; ++i) value = PropertyValue::array({value});
    return value;
}

TEST(RecordedStateValue, ValuesOverTheLimitBecomeAPlaceholder) {
    const size_t limit = kMaxRecordedStateValueBytes;
    const struct {
        const char* name;
        PropertyValue value;
        bool replaced;
    } cases[] = {
        {"no value", PropertyValue(), false},
        {"a number", PropertyValue::fromFloat(1.5f), false},
        {"a string at the limit", PropertyValue::string(std::string(limit, 'a')), false},
        {"a string past the limit", PropertyValue::string(std::string(limit + 1, 'a')), true},
        {"100 MB of data", PropertyValue::data(std::vector<uint8_t>(100u << 20)), true},
        {"an array of many numbers", PropertyValue::array(std::vector<PropertyValue>(limit / 8, PropertyValue::null())),
         true},
        {"a small dictionary", PropertyValue::dictionary({{"A", PropertyValue::fromUInt64(1)}}), false},
        {"a dictionary holding a long string",
         PropertyValue::dictionary({{"A", PropertyValue::string(std::string(limit, 'a'))}}), true},
        {"nested as deep as JSON allows", nested(PropertyValue::kMaxJSONDepth), false},
        {"nested deeper", nested(PropertyValue::kMaxJSONDepth + 1), true},
    };
    for (const auto& c : cases) {
        // No value, meaning nullopt, means the value is recorded as it is.
        const std::optional<PropertyValue> placeholder = stateValuePlaceholder(c.value);
        EXPECT_EQ(placeholder.has_value(), c.replaced) << c.name;
        // Any non-number is taken as 0 by a known key, so the placeholder must not be a number.
        if (placeholder) {
            // The placeholder must be a short string.
            EXPECT_TRUE(placeholder->isString() && placeholder->length() < 100) << c.name;
        }
    }
}

// Every key the algorithm reads: its tunables and each entry of the factor table.
std::vector<std::string> tunableKeys() {
    // The four scalar tunables come first, then the 23 entries of the factor table.
    std::vector<std::string> keys = {"Algs.EnableHoldSuppression", "Algs.EnableTapSuppression",
                                     "Algs.HoldTimeoutMilliseconds", "Algs.ActivationThreshold"};
    // Indices 0 to 22 are the entries the command-line checks accept.
    for (int i = 0; i < 23; ++i) keys.push_back("Algs.VirtualNormalizationFactors." + std::to_string(i));
    return keys;
}

// A 73-byte report whose first byte is 1. The other bytes depend on the frame number, so
// consecutive reports differ.
Bytes imageReport(uint32_t frameNumber) {
    Bytes report(73);
    report[0] = 1;
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(frameNumber * 31 + i * 7);
    return report;
}

// A recording trimmed under a flood of state keys still replays the algorithm's state exactly.
TEST(TrimmedReplay, ReproducesEveryTunableTheFloodLeftAlone) {
    auto live = std::make_shared<Pipeline>();
    PipelineRecording recording;
    recording.pipeline = live;
    // The pipeline's own target function decides which keys are inert or superseded while the
    // recording is trimmed.
    recording.setStateTargetOf(&Pipeline::stateTargetOf);
    // With at most 50 frames kept, 3000 reports plus their keys are sure to overflow.
    recording.setMaxFrameCount(50);

    uint64_t time = 1000;
    const auto write = [&](const std::string& key, const PropertyValue& value) {
        recording.setState(time++, key, value);
    };
    write("Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt64(700));
    write("Algs.VirtualNormalizationFactors.3", PropertyValue::fromFloat(1.5f));
    // The later write to the same entry is the one both pipelines must end up with.
    write("Algs.VirtualNormalizationFactors.03", PropertyValue::fromFloat(2.5f));  // the same entry, later
    write("Algs.EnableTapSuppression", PropertyValue::fromBool(false));
    // 1 MiB is past the recorded-value limit, so the replay gets a string placeholder. Both the
    // live value and the placeholder are non-numbers, so both read as 0.
    write("Algs.ActivationThreshold", PropertyValue::string(std::string(1 << 20, '7')));  // taken as 0
    // Each round writes one report and two extra keys. Factor indices from 23 up and the
    // Tool.Marker keys do not touch the tunables checked below.
    for (uint32_t frame = 0; frame < 3000; ++frame) {
        const Bytes report = imageReport(frame);
        recording.handleInputReport(time++, report.data(), report.size());
        write("Algs.VirtualNormalizationFactors." + std::to_string(23 + frame), PropertyValue::fromFloat(9.0f));
        write("Tool.Marker." + std::to_string(frame), PropertyValue::fromUInt64(frame));
        // A tunable written halfway through the flood, after many reports, must survive the
        // trimming.
        if (frame == 1500) write("Algs.EnableHoldSuppression", PropertyValue::fromBool(false));
    }

    // The replay is rebuilt only from the JSON, so whatever trimming happened is part of the file
    // it reads.
    PipelineRecording replay(recording.json());
    EXPECT_GT(replay.droppedStateFrames(), 0u) << "the flood must have met the cap";
    auto replayed = std::make_shared<Pipeline>();
    replay.pipeline = replayed;
    // With the fake clock, the sleeps between frames are only written down, so the loop runs at
    // once.
    replay.playReset(fakeClock());
    while (replay.playCanContinue()) replay.playNextFrame(1.0f);
    for (const std::string& key : tunableKeys()) {
        EXPECT_EQ(replayed->getState(key), live->getState(key)) << key;
    }
    // Guards against a vacuous pass: the live pipeline really holds 700 rather than a default that
    // the replay would also have.
    EXPECT_EQ(live->getState("Algs.HoldTimeoutMilliseconds"), PropertyValue::fromUInt64(700));
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
