/*
 * Checks that the fast scanner for the writer's own container layout accepts exactly the texts it
 * should, and that for each text it accepts it gives the same frames and dropped count as the
 * general JSON event reader. Each text goes through scanned. Only texts the scanner accepts are
 * also read through readThroughEvents, which feeds the event reader in chunks. Both results become
 * Read values via describe, so they compare as lists of strings.
 */
#include "Shared/Recording/ContainerScanner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Recording/DirectContainerReader.h"
#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

using RecordingContainer::DirectReadResult;

// Outcome of one read: whether the reader accepted the text, its frames rendered as strings so two
// readers can be compared, and the dropped-state count it reported.
struct Read {
    bool read = false;
    std::vector<std::string> frames;
    uint64_t dropped = 0;
};

Read scanned(const std::string& text) {
    PipelineRecording::FrameList frames;
    Read result;
    result.read = RecordingContainer::scanWriterShape(text, frames, result.dropped);
    result.frames = describe(frames);
    return result;
}

// The JSON event reader, through its piecewise entry, which never scans.
Read readThroughEvents(const std::string& text) {
    size_t offset = 0;
    // Hands out the text in pieces no larger than each buffer and advances offset, returning 0
    // once all of it is used; a 100-byte text with 64-byte buffers yields 64, then 36, then 0.
    const JSONChunkSource source = [&](std::span<char> buffer) {
        const size_t size = std::min(buffer.size(), text.size() - offset);
        std::memcpy(buffer.data(), text.data() + offset, size);
        offset += size;
        return size;
    };
    PipelineRecording::FrameList frames;
    Read result;
    // Any result other than DirectReadResult::Read counts as not read here.
    result.read = RecordingContainer::readDirect(source, frames, result.dropped) == DirectReadResult::Read;
    result.frames = describe(frames);
    return result;
}

// Frames with edge values: the largest uint64 timestamp, negative zero, exponents in both letter
// cases, nested empty arrays and objects, an empty key, a repeated object key and a State frame
// with no Value.
const std::string kFrames =
    R"({"Type":"InputReport","Timestamp":0,"Data":"01 ab "},)"
    R"({"Type":"State","Timestamp":18446744073709551615,"Key":"Algs.X","Value":-0},)"
    R"({"Type":"Metadata","Timestamp":9,"Key":"Accel","Value":{"X":0.25,"Y":-1.5e-3,"Z":1E+2}},)"
    R"({"Type":"Metadata","Timestamp":10,"Key":"caf\u00e9 \xc3\xa9","Value":[null,true,false,"s",[],{},[{"a":[1]}]]},)"
    R"({"Type":"State","Timestamp":11,"Key":"","Value":{"b":1,"a":2,"b":3}},)"
    R"({"Type":"State","Timestamp":12,"Key":"NoValue"})";

// Every text the scanner takes must read into the same frames as through the JSON events; the
// rest it must leave, whether the events take it or not.
TEST(ContainerScanner, TakesTheWritersShapeOnlyAndReadsItAsTheJSONEventsDo) {
    // Each text paired with whether the scanner must accept it.
    const std::pair<std::string, bool> cases[] = {
        {R"({"Version":2,"Frames":[]})", true},
        {R"({"Version":2,"Frames":[)" + kFrames + "]}", false},  // the escape in a key
        {R"({"Version":2,"DroppedStateFrames":7,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":2}]})",
         true},
        {R"({"Version":2,"Frames":[{"Type":"Metadata","Timestamp":3,"Key":"m","Value":{"X":0.25,"Y":-1.5e-3,)"
         R"("Z":1E+2,"N":[null,true,false,"s",[],{},[{"a":[-0]}]],"b":1,"b":3}}]})",
         true},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"1 2 ff"}]})", true},
        {std::string(R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":")") + "caf\xc3\xa9" +
             R"(","Value":")" + "\xe2\x82\xac" + R"("}]})",
         true},
        // Valid containers in another form: left to the events.
        {R"({"Version":2, "Frames":[]})", false},
        {R"({"Frames":[],"Version":2})", false},
        {R"({"Version":2.0,"Frames":[]})", false},
        {R"({"Version":2,"Frames":[{"Timestamp":1,"Type":"State","Key":"k"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":01,"Key":"k"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1.0,"Key":"k"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":[1, 2]}]})", false},
        {R"({"Version":2,"Frames":[]} )", false},
        // Texts that are no container of this shape at all.
        {R"({"Version":2,"Frames":[)", false},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"1ff "}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":1e999}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":-}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":01}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"\xff"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"Stat","Timestamp":1,"Key":"k"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":99999999999999999999,"Key":"k"}]})", false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k"},]})", false},
    };
    for (const auto& [text, takes] : cases) {
        const Read scan = scanned(text);
        EXPECT_EQ(scan.read, takes) << text;
        // A declined text must leave no partial frames behind. It is not checked against the event
        // reader, which may accept or reject it.
        if (!scan.read) {
            EXPECT_TRUE(scan.frames.empty()) << text;
            continue;
        }
        // An accepted text must also be read by the event reader with identical frames and dropped
        // count, such as 7 for the DroppedStateFrames case.
        const Read events = readThroughEvents(text);
        EXPECT_TRUE(events.read) << text;
        EXPECT_EQ(scan.frames, events.frames) << text;
        EXPECT_EQ(scan.dropped, events.dropped) << text;
    }
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
