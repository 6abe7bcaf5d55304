// Hostile recording containers: huge timestamps and numbers, nesting to the limit, huge arrays,
// values that would take a hundred times their text in memory. Each is read into a recording or
// refused with its documented error; whatever is read writes back into a container that reads
// as the same frames.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Recording/PipelineRecording.h"

namespace ZeltoTouch::Reliability {
namespace {

std::string repeat(std::string_view text, size_t count) {
    std::string result;
    for (size_t i = 0; i < count; ++i) result += text;
    return result;
}

// "[element,element,...]", `count` times.
std::string list(std::string_view element, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) (text += element) += ',';
    text.back() = ']';
    return text;
}

std::string stateFrame(std::string_view timestamp, std::string_view value) {
    return std::string(R"({"Type":"State","Timestamp":)") + std::string(timestamp) + R"(,"Key":"K","Value":)" +
           std::string(value) + "}";
}

std::string container(std::string_view frames) {
    return std::string(R"({"Version":2,"Frames":[)") + std::string(frames) + "]}";
}

// Reads the text (into read, if given); a recording must survive its own writer. Returns the
// error text, or "" when read.
std::string outcome(std::string_view text, PipelineRecording* read = nullptr) {
    try {
        const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        PipelineRecording recording(PropertyValue::data(bytes));
        const PropertyValue written = recording.json();
        EXPECT_TRUE(written.hasValue()) << "a recording read from JSON must write back";
        EXPECT_TRUE(!written || PipelineRecording(written).json() == written) << "and read back the same";
        if (read) *read = std::move(recording);
        return "";
    } catch (const std::invalid_argument& error) {
        return std::string("invalid-argument: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime: ") + error.what();
    }
}

constexpr const char* kRefused = "runtime: migrateSerializedContainer failed: invalid container";

// The other malformed containers, and the numbers the JSON reader takes or refuses, are covered
// with the recording's and the reader's own tests.
TEST(HostileContainers, ReadOrRefusedWithTheirError) {
    const auto withTimestamp = [](std::string_view timestamp) { return container(stateFrame(timestamp, "1")); };
    const auto withValue = [](std::string_view value) { return container(stateFrame("1", value)); };
    const size_t allowed = PropertyValue::kMaxJSONDepth - 3;  // object, array, frame object
    const std::pair<std::string, std::string> cases[] = {
        {withTimestamp("18446744073709551615"), ""}, {withTimestamp("-1"), ""}, {withTimestamp("1.5"), ""},
        {withTimestamp("1e308"), ""}, {withTimestamp("18446744073709551616"), ""},
        {withTimestamp("null"), "invalid-argument: invalid frame timestamp"},
        // Nesting up to the limit counts the container's own levels.
        {withValue(repeat("[", allowed) + repeat("]", allowed)), ""},
        {withValue(repeat("[", allowed + 1) + repeat("]", allowed + 1)), kRefused},
        {withValue("[" + repeat("1,", 299'999) + "1]"), ""},
        {container(R"({"Type":"InputReport","Timestamp":1,"Data":")" + repeat("ab ", 100'000) + "\"}"), ""},
        {"", kRefused}, {withValue("\"\xC3\""), kRefused},  // a truncated sequence in a value
        {container(R"({"Type":"State","Timestamp":1,"Key":")" + std::string("\xFF") + "\"}"), kRefused},
        {R"({"Version":-1})", std::string(kRefused) + " version: 18446744073709551615"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text.substr(0, 60);
}

TEST(HostileContainers, TheLargestTimestampAndThirtyThousandFramesAreReadWhole) {
    PipelineRecording largest;
    ASSERT_EQ(outcome(container(stateFrame("18446744073709551615", "1")), &largest), "");
    EXPECT_EQ(largest.frames().front().timestamp, UINT64_MAX);
    std::string many = stateFrame("1", "null");
    for (int i = 0; i < 30'000; ++i) many += "," + stateFrame(std::to_string(i), std::to_string(i));
    PipelineRecording read;
    EXPECT_EQ(outcome(container(many), &read), "");
    EXPECT_EQ(read.frames().size(), 30'001u);
}

// Numbers are read as the double nearest to their text, and one beyond the double range is
// refused like any other number too big: never a NaN, an infinity or another number.
TEST(HostileContainers, NumbersReadExactlyOrRefused) {
    const std::pair<const char*, double> cases[] = {  // NaN: refused
        {"0e300", 0.0}, {"0.000e308", 0.0}, {"1.7976931348623157e308", 1.7976931348623157e308}, {"4.9e-324", 4.9e-324},
        {"1.8e308", NAN}, {"2e308", NAN}, {"184467441e300", NAN},
    };
    for (const auto& [text, value] : cases) {
        PipelineRecording read;
        const std::string result = outcome(container(stateFrame("1", text)), &read);
        EXPECT_EQ(result, std::isnan(value) ? kRefused : "") << text;
        if (result.empty()) {
            EXPECT_EQ(read.frames().front().value.toDouble(), value) << text;
        }
    }
}

// A few bytes of JSON may take a hundred times their size as values. Whatever form a container
// takes, it is read within its memory limit (here the least, 16 MB: each text is 3 to 6 MB) or
// refused before it takes more.
TEST(HostileContainers, WhatWouldTakeMoreMemoryThanItsLimitIsRefusedInEveryForm) {
    const auto inValue = [](const std::string& value) {
        return std::string(R"({"Type":"Metadata","Timestamp":1,"Key":"K","Value":)") + value + "}";
    };
    std::string members = "{";
    for (int i = 0; i < 400'000; ++i) members += "\"" + std::to_string(i) + "\":0,";
    members.back() = '}';
    const std::string tinyFrames = list(R"({"Type":"State","Timestamp":1,"Key":""})", 130'000);
    const struct {
        const char* shape;
        std::string frames;  // the Frames array
        bool refused;
    } cases[] = {
        {"two million zeros", "[" + inValue(list("0", 2'000'000)) + "]", true},
        {"numbers in arrays of their own", "[" + inValue(list("[0]", 1'000'000)) + "]", true},
        {"empty arrays", "[" + inValue(list("[]", 1'500'000)) + "]", true},
        {"empty objects", "[" + inValue(list("{}", 1'500'000)) + "]", true},
        {"empty strings", "[" + inValue(list("\"\"", 1'500'000)) + "]", true},
        {"an object of many members", "[" + inValue(members) + "]", true},
        {"frames as small as they come", tinyFrames, true},
        {"a million halves", "[" + inValue(list("0.5", 1'000'000)) + "]", false},
    };
    const auto read = [](const std::string& text, bool inPieces) {
        RecordingFrameList frames;
        try {
            if (inPieces) {
                const auto open = [&text]() -> JSONChunkSource {
                    return [&text, offset = size_t{0}](std::span<char> buffer) mutable {
                        const size_t count = std::min(buffer.size(), text.size() - offset);
                        std::copy_n(text.data() + offset, count, buffer.data());
                        offset += count;
                        return count;
                    };
                };
                RecordingContainer::readInPieces(open, text.size(), frames);
            } else {
                RecordingContainer::read(PropertyValue::string(text), frames);
            }
        } catch (const RecordingContainer::MemoryLimitExceeded& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith("refused: reading it would take more than 16.0 MB of "
                                                            "memory, the limit for a container of "));
            return std::string("refused");
        }
        uint64_t heapBytes = 0;
        for (const RecordingFrame& frame : frames) heapBytes += frameHeapBytes(frame) + frame.value.heapBytes();
        EXPECT_LE(heapBytes, RecordingContainer::memoryLimitFor(text.size()));
        return "read " + std::to_string(frames.size());
    };
    for (const auto& c : cases) {
        const std::string expected = c.refused ? "refused" : "read 1";
        const std::string asWritten = R"({"Version":2,"Frames":)" + c.frames + "}";
        EXPECT_EQ(read(asWritten, false), expected) << c.shape << ", as written";
        EXPECT_EQ(read(asWritten, true), expected) << c.shape << ", in pieces";
        EXPECT_EQ(read(R"({"Frames":)" + c.frames + R"(,"Version":2})", true), expected) << c.shape << ", reordered";
        EXPECT_EQ(read(R"({"Version":1,"Frames":)" + c.frames + "}", false), expected) << c.shape << ", version 1";
    }
}

}  // namespace
}  // namespace ZeltoTouch::Reliability
