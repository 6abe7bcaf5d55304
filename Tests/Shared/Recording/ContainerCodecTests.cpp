/*
 * Tests the recording container's JSON codec: PipelineRecording writing frames as version 2 JSON,
 * reading every version back, and RecordingContainer's two read paths. Text in the writer's own
 * shape is matched by scanWriterShape; other forms go through a general reader. readInPieces pulls
 * the text from a JSONChunkSource that its open callback can recreate, so a test can count how
 * often the text is read from the start. Errors are checked down to the exact message and
 * exception type, and frames are compared through describe, which renders each frame as one line
 * of text.
 */
#include "Shared/Recording/PipelineRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Recording/Container/ContainerScanner.h"
#include "Tests/Shared/Recording/RecordingTestSupport.h"

namespace ZeltoTouch::RecordingTest {
namespace {

// Wraps JSON text as a data PropertyValue, the form PipelineRecording and RecordingContainer::read
// take as input.
PropertyValue text(std::string_view json) {
    return PropertyValue::data(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

// Writes the recording and returns the JSON bytes as a string.
std::string jsonText(PipelineRecording& recording) {
    const PropertyValue data = recording.json();
    return std::string(data.bytes().begin(), data.bytes().end());
}

// Hands out `text` in pieces of at most `pieceSize` bytes.
JSONChunkSource piecesOf(const std::string& text, size_t pieceSize) {
    // offset lives in the mutable lambda, so each call continues where the last one stopped; text
    // is captured by reference and must outlive the source.
    return [&text, pieceSize, offset = size_t{0}](std::span<char> buffer) mutable {
        // Each piece is bounded by the piece size, the caller's buffer and what remains: 10 bytes
        // in pieces of 7 come out as 7, then 3, then 0 once the text is used up.
        const size_t count = std::min({pieceSize, buffer.size(), text.size() - offset});
        std::copy_n(text.data() + offset, count, buffer.data());
        offset += count;
        return count;
    };
}

TEST(ContainerWriting, FrameObjectsWithTheirFieldNames) {
    PipelineRecording recording;
    // An empty recording still writes Version and an empty Frames array.
    EXPECT_EQ(jsonText(recording), R"({"Version":2,"Frames":[]})");
    recording.appendFrame(reportFrame(7, {0x01, 0xab}));
    recording.appendFrame(stateFrame(8, "Algs.X", PropertyValue::fromUInt64(3)));
    recording.appendFrame(metadataFrame(9, "Accel", {}));
    // Report data is written as lowercase hex bytes each followed by a space, and a metadata frame
    // without a value has no Value member.
    EXPECT_EQ(jsonText(recording), R"({"Version":2,"Frames":[)"
                                   R"({"Type":"InputReport","Timestamp":7,"Data":"01 ab "},)"
                                   R"({"Type":"State","Timestamp":8,"Key":"Algs.X","Value":3},)"
                                   R"({"Type":"Metadata","Timestamp":9,"Key":"Accel"}]})");
}

// The writer puts the container's structure in as ready text; keys must still come out as
// RapidJSON escapes them, and a frame left out first must not leave a stray comma.
TEST(ContainerWriting, KeysAreEscapedAsRapidJSONEscapesThem) {
    // Keys cover an empty string, a quote, a backslash, control characters, an embedded NUL kept
    // by giving its length, DEL, and UTF-8 text.
    const std::vector<std::string> keys = {"plain",         "", "quote\"", "back\\slash", "tab\tnew\nline",
                                           {"nul\0x", 5}, "\x01\x1f\x7f", "caf\xc3\xa9 /"};
    for (const std::string& key : keys) {
        rapidjson::StringBuffer escaped;
        rapidjson::Writer<rapidjson::StringBuffer> writer(escaped);
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        PipelineRecording recording;
        // The NaN state frame cannot be written, so it is left out first, and the metadata frame
        // must then open the array without a comma.
        recording.appendFrame(stateFrame(1, "Bad", PropertyValue::fromDouble(std::nan(""))));
        recording.appendFrame(metadataFrame(2, key, PropertyValue::string(key)));
        size_t leftOut = 0;
        const PropertyValue data = recording.jsonLeavingOutUnwritable(leftOut);
        const std::string quoted = escaped.GetString();
        EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().end()),
                  R"({"Version":2,"Frames":[{"Type":"Metadata","Timestamp":2,"Key":)" + quoted + R"(,"Value":)" +
                      quoted + "}]}");
        // Reading the output back gives the key unchanged, embedded NUL included.
        EXPECT_EQ(PipelineRecording(data).frames().front().key, key);
    }
}

TEST(ContainerWriting, TrimsWithTheLimitAndSortsTheRecordingItself) {
    PipelineRecording recording;
    for (uint64_t t : {30, 10, 20, 40}) recording.appendFrame(reportFrame(t, {static_cast<uint8_t>(t)}));
    // The limit of 3 drops 30, the frame appended first, not the lowest timestamp.
    recording.setMaxFrameCount(3);
    // json() yields a value that tests true once the recording is written.
    ASSERT_TRUE(recording.json());
    // Sorted after trimming 30, the oldest.
    EXPECT_EQ(describe(recording.frames()), (std::vector<std::string>{"InputReport 10 0a ", "InputReport 20 14 ",
                                                                      "InputReport 40 28 "}));
}

TEST(ContainerWriting, FrameJSONCannotHoldFailsClearlyOrIsLeftOut) {
    // A one-byte binary value, which the metadata case shows cannot be written as JSON.
    const PropertyValue data = PropertyValue::data(std::vector<uint8_t>{1});
    const std::pair<Frame, const char*> cases[] = {
        {metadataFrame(2, "Bad", data),
         "cannot write frame 1 (Metadata \"Bad\"): its value cannot be represented in JSON"},
        {stateFrame(2, "Bad", PropertyValue::fromDouble(std::nan(""))),
         "cannot write frame 1 (State \"Bad\"): its value cannot be represented in JSON"},
        {stateFrame(2, "\xff", {}), "cannot write frame 1 (State \"\xff\"): its key is not valid UTF-8"},
    };
    for (const auto& [frame, error] : cases) {
        PipelineRecording recording;
        // The unwritable frame goes second, between two good ones, so the messages name it as
        // frame 1, counting from 0.
        recording.appendFrame(reportFrame(1, {1}));
        recording.appendFrame(frame);
        recording.appendFrame(stateFrame(3, "After", PropertyValue::fromInt32(7)));
        EXPECT_FALSE(recording.json().hasValue());
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] { recording.jsonOrThrow(); }), error);
        size_t leftOut = 0;
        const PipelineRecording rest(recording.jsonLeavingOutUnwritable(leftOut));
        EXPECT_EQ(leftOut, 1u);
        // Only the bad frame is dropped; the frames before and after it survive in order.
        EXPECT_EQ(describe(rest.frames()), (std::vector<std::string>{"InputReport 1 01 ", "State 3 After=7"}));
    }
}

TEST(ContainerRoundTrip, ReaderGivesBackEveryFrameField) {
    PipelineRecording recording;
    // One frame of each kind and value: a double, an absent value, an explicit null, a 200-byte
    // report, an empty report, escaped UTF-8 text, and a dictionary at the largest timestamp.
    for (const Frame& frame : {
             stateFrame(1, "Algs.Threshold", PropertyValue::fromDouble(0.25)), stateFrame(2, "Absent", {}),
             stateFrame(3, "Null", PropertyValue::null()), reportFrame(5, Bytes(200, 0x01)), reportFrame(6, {}),
             metadataFrame(7, "Text \"quoted\" \xc3\xa9", PropertyValue::string("a\nb")),
             metadataFrame(UINT64_MAX, "Accel", PropertyValue::dictionary({{"X", PropertyValue::fromFloat(-1.5f)},
                                                                           {"Z", PropertyValue::fromFloat(9.75f)}})),
         }) {
        recording.appendFrame(frame);
    }
    const PipelineRecording read(recording.json());
    EXPECT_EQ(describe(read.frames()), describe(recording.frames()));
    EXPECT_FALSE(read.pipeline);
    // A recording read from JSON has no pipeline and no frame limit (0), so neither is stored in
    // the container.
    EXPECT_EQ(read.maxFrameCount(), 0u);
}

// Frames come in file order, from every version. The writer's own shape is read straight from
// the text; every other valid form goes the general way and must read the same. A recording that
// dropped state says so at the top level, where readers that do not know the key ignore it; one
// that dropped nothing is written as it always was.
TEST(ContainerReading, EveryVersionAndFormInFileOrderAndDroppedStateFramesWrittenOnlyWhenSomeWere) {
    using Lines = std::vector<std::string>;
    const std::string value = R"({"A":[1,{"B":null}]})";
    const std::string frames = R"("Frames":[{"Type":"Metadata","Timestamp":7,"Key":"m","Value":)" + value + "}]";
    // The expected line is what describe prints for the nested value after it goes through
    // fromJSON.
    const Lines metadata = {"Metadata 7 m=" + PropertyValue::fromJSON(value).description()};
    // The writer's own shape, with DroppedStateFrames between Version and Frames.
    const std::string asWritten = R"({"Version":2,"DroppedStateFrames":12,)" + frames + "}";
    const struct {
        std::string container;
        Lines frames;
        uint64_t dropped;
    } cases[] = {
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":9,"Data":"01 02 "},)"
         R"({"Type":"State","Timestamp":3,"Key":"k","Value":null},)"
         R"({"Type":"InputReport","Timestamp":5,"Data":"0x1f"}]})",
         {"InputReport 9 01 02 ", "State 3 k=null", "InputReport 5 1f "}, 0},
        {R"({"Version":0,"Reports":[{"Timestamp":5,"ReportData":"01 02 "}]})", {"InputReport 5 01 02 "}, 0},
        {R"({"Version":0})", {}, 0},
        {R"({"Version":1,"Extra":1,"Frames":[{"Type":"InputReport","Timestamp":5,"Report":"ff "},)"
         R"({"Type":"Metadata","Timestamp":6,"Key":"Accel","Value":1}]})",
         {"InputReport 5 ff ", "Metadata 6 Accel=1"}, 0},
        {R"({"Version":1})", {}, 0},
        {R"({"Version":2,"Extra":true,"Frames":[]})", {}, 0},
        // Members a frame of its type does not use are ignored; of a repeated one the last wins.
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"a","Key":"b","Value":1,"Data":"not hex"},)"
         R"({"Type":"InputReport","Timestamp":2,"Key":"k","Data":"ff "}]})",
         {"State 1 b=1", "InputReport 2 ff "}, 0},
        {asWritten, metadata, 12},
        {"{" + frames + R"(,"DroppedStateFrames":12,"Version":2})", metadata, 12},  // members in another order
        {R"({"Version":2,"DroppedStateFrames":12.0,)" + frames + "}", metadata, 12},
        {R"({"Version":2,"DroppedStateFrames":"many",)" + frames + "}", metadata, 0},
        {R"({"Version":2,)" + frames + "}", metadata, 0},
        {R"({"Version":2.0,)" + frames + "}", metadata, 0},
        {R"({"Version":2,"Note":1,)" + frames + "}", metadata, 0},
        {R"({"Version":1,"DroppedStateFrames":12,)" + frames + "}", metadata, 0},  // older versions never had it
        // The last version named decides how the frames read, whichever came first.
        {R"({"Version":0,"Reports":[],"Version":1,"Frames":[{"Type":"InputReport","Timestamp":5,"Report":"ff "}]})",
         {"InputReport 5 ff "}, 0},
        {R"({"Version":1,"Frames":[{"Type":"InputReport","Timestamp":5,"Report":"ff "}],"Version":0,)"
         R"("Reports":[{"Timestamp":6,"ReportData":"01 "}],"Reports":[{"Timestamp":7,"ReportData":"02 "}]})",
         {"InputReport 7 02 "}, 0},
    };
    for (const auto& c : cases) {
        PipelineRecording recording(text(c.container));
        EXPECT_EQ(describe(recording.frames()), c.frames) << c.container;
        // The cases show that a DroppedStateFrames of 12.0 reads as 12, while a string, a missing
        // member or a version below 2 reads as 0.
        EXPECT_EQ(recording.droppedStateFrames(), c.dropped) << c.container;
        const std::string written = jsonText(recording);
        // After rewriting, the member appears only when the count is nonzero, and it reads back as
        // the same count.
        EXPECT_EQ(written.find("DroppedStateFrames") != std::string::npos, c.dropped != 0) << written;
        EXPECT_EQ(PipelineRecording(text(written)).droppedStateFrames(), c.dropped) << written;
    }
    // Migration keeps the count as an unsigned 64-bit value.
    EXPECT_EQ(PipelineRecording::migrateSerializedContainer(PropertyValue::fromJSON(asWritten))
                  .get("DroppedStateFrames"),
              PropertyValue::fromUInt64(12));
}

// Frames of each type, with every kind of value, the largest timestamp and an empty key.
const std::string kFrames =
    R"({"Type":"InputReport","Timestamp":0,"Data":"01 ab "},)"
    R"({"Type":"State","Timestamp":18446744073709551615,"Key":"","Value":-0},)"
    R"({"Type":"Metadata","Timestamp":3,"Key":"m","Value":{"X":0.25,"Y":-1.5e-3,"Z":1E+2,)"
    R"("N":[null,true,false,"s",[],{},[{"a":[-0]}]],"b":1,"b":3}},)"
    R"({"Type":"State","Timestamp":12,"Key":"NoValue"})";

// Read whole, a text in the writer's own shape is matched by the scanner; read in pieces, it
// goes through the JSON events, which never scan. Either way, and in pieces of any size, a
// container gives the same frames, version and error; only a form the direct reader does not
// take is read again (the general way reads it twice more, never whole).
TEST(ContainerReading, InPiecesReadsAsWholeAndReadsAgainOnlyWhatTheDirectReaderDoesNotTake) {
    using namespace std::string_literals;
    const struct {
        std::string container;
        bool scanned, readOnce;
    } cases[] = {
        {R"({"Version":2,"Frames":[]})", true, true},
        {R"({"Version":2,"Frames":[)" + kFrames + "]}", true, true},
        {R"({"Version":2,"DroppedStateFrames":7,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":2}]})",
         true, true},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"1 2 ff"}]})", true, true},
        // Timestamps up to the longest read without an overflow check, and the shortest read with one.
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":9876543210987654321,"Key":"k"},)"
         R"({"Type":"State","Timestamp":10000000000000000000,"Key":"k"},)"
         R"({"Type":"State","Timestamp":12345678,"Key":"k"},{"Type":"State","Timestamp":90817263544536271,"Key":"k"},)"
         R"({"Type":"State","Timestamp":1234567,"Key":"k"}]})",
         true, true},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"caf)"s + "\xc3\xa9" + R"(","Value":")" +
             "\xe2\x82\xac" + R"("}]})",
         true, true},
        // Past the first eight bytes of plain ASCII, and hex in either case or not the writer's spacing.
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"abcdefghij)"s + "\xc3\xa9" + R"("}]})", true,
         true},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"0A 1b 2C 3d 4E 5f "}]})", true, true},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"00 11 22 33 44"}]})", true, true},
        // Valid containers in another form: left to the events.
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":9,"Data":"01 02 "},)"
         R"({"Type":"Metadata","Timestamp":3,"Key":"m","Value":{"A":[1,"x\"y"]}}]})",  // an escape
         false, true},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"caf\u00e9"}]})", false, true},  // an escape
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"00 11 22 33 44 55\t66 "}]})", false,
         true},
        {R"({"Version":2, "Frames":[]})", false, true},
        {R"({"Version":2.0,"Frames":[]})", false, false},
        {R"({"Version":2,"Frames":[{"Timestamp":1,"Type":"State","Key":"k"}]})", false, true},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1.0,"Key":"k"}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":[1, 2]}]})", false, true},
        {R"({"Version":2,"Frames":[]} )", false, true},
        {R"({"Frames":[{"Type":"State","Timestamp":3,"Key":"k","Value":null}],"Version":2})", false, false},
        {R"({"Version":0,"Reports":[{"Timestamp":5,"ReportData":"01 02 "}]})", false, false},
        {R"({"Version":1,"Frames":[{"Type":"InputReport","Timestamp":5,"Report":"ff "}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":99999999999999999999,"Key":"k"}]})", false, false},
        // Refused, with the general way's message.
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":1}]})", false, false},
        {R"({"Version":2,"Frames":[]} x)", false, false},
        {"{\"Version\":2,\"Frames\":[]}\0{}"s, false, false},  // a NUL byte ends no document early
        {"", false, false},
        {R"({"Version":2,"Frames":[)", false, false},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"1ff "}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":01,"Key":"k"}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":1e999}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":-}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":01}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"\xff"}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"abcdefghij)"s + "\xed\xa0\x80" + R"("}]})",
         false, false},  // a surrogate
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"abcdefghij)"s + "\x01" + R"("}]})", false,
         false},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"00 11 22 33 1ff "}]})", false, false},
        // A raw control character, which JSON allows in no string: in a report, a key, a value, a member name.
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"00 11)"s + "\x1f" + R"( "}]})", false,
         false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k)"s + "\t" + R"("}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":"a)"s + "\n" + R"("}]})", false,
         false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k","Value":{"a)"s + "\x01" + R"(":1}}]})",
         false, false},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":5,"Data":"00 11 22 33 44 )", false, false},
        {R"({"Version":2,"Frames":[{"Type":"Stat","Timestamp":1,"Key":"k"}]})", false, false},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k"},]})", false, false},
        // What is certain to be refused is refused without a tree.
        {"[1,2,3]", false, true},
        {"42", false, true},
        {R"({"Version":2,"Frames":[1,2,3]})", false, true},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"k"},[{"a":[]}],{}],)"
         R"("Extra":{"Frames":1}})",
         false, true},
        {R"({"Version":2,"Frames":[1,2)", false, true},
        // ... unless a later member replaces the version or the frames.
        {R"({"Version":2,"Frames":[1],"Version":3})", false, false},
        {R"({"Version":2,"Frames":[1],"Frames":[]})", false, false},
    };
    // Turns either the frames with version and dropped count, or the exception message, into one
    // string, so the whole read and the reads in pieces compare equal whether they succeed or
    // fail.
    const auto outcome = [](const auto& read) {
        // A fresh frame list for each read, so a failed read shows no frames left over from
        // another one.
        RecordingFrameList frames;
        try {
            const RecordingContainer::ContainerFacts facts = read(frames);
            return "version " + std::to_string(facts.version) + ", dropped " +
                   std::to_string(facts.droppedStateFrames) + ": " + ::testing::PrintToString(describe(frames));
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    };
    for (const auto& c : cases) {
        RecordingFrameList scanned;
        uint64_t dropped = 0;
        // An unlimited budget, so memory limits play no part in whether the scanner matches.
        MemoryBudget unlimited(UINT64_MAX);
        // Only whether the scanner took the text is checked; its frames are checked through the
        // readers below.
        EXPECT_EQ(RecordingContainer::scanWriterShape(c.container, scanned, dropped, unlimited), c.scanned)
            << c.container;
        // The whole read is the reference that every piece size must reproduce.
        const std::string whole =
            outcome([&](auto& frames) { return RecordingContainer::read(text(c.container), frames); });
        // Pieces of 1 and 7 bytes split tokens at every position; 1 MiB takes each container in a
        // single piece.
        for (const size_t pieceSize : {size_t{1}, size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE(c.container + " in pieces of " + std::to_string(pieceSize));
            size_t reads = 0;
            // Every call starts a fresh source at offset 0, and reads counts how many passes
            // readInPieces makes over the text.
            const auto open = [&] {
                ++reads;
                return piecesOf(c.container, pieceSize);
            };
            EXPECT_EQ(outcome([&](auto& frames) {
                          // The total size is passed along with open.
                          return RecordingContainer::readInPieces(open, c.container.size(), frames);
                      }),
                      whole);
            // A readOnce case must finish in one pass; any other takes more, but never more than
            // three in all.
            EXPECT_EQ(reads == 1, c.readOnce);
            EXPECT_LE(reads, 3u);
        }
    }
}

TEST(ContainerErrors, RefusedWithTheExactMessage) {
    constexpr bool kArg = true, kRun = false;  // std::invalid_argument or std::runtime_error
    const std::string m = "migrateSerializedContainer failed: ";
    const std::tuple<const char*, bool, std::string> cases[] = {  // container (nullptr: no data), error
        {nullptr, kArg, "json not supplied"},
        {"[]", kRun, m + "invalid container"},
        {"{}", kRun, m + "invalid version"},
        {R"({"Version":"2"})", kRun, m + "invalid version"},
        {R"({"Version":0,"Reports":[{"ReportData":"01"}]})", kRun, m + "frame lacks Timestamp"},
        {R"({"Version":0,"Reports":[{"Timestamp":1}]})", kRun, m + "frame lacks ReportData"},
        {R"({"Version":1,"Frames":[{"Type":1}]})", kRun, m + "frame Type isn't a string"},
        {R"({"Version":1,"Frames":[{"Type":"InputReport","Timestamp":1}]})", kRun, m + "frame lacks Report"},
        {R"({"Version":0,"Reports":{}})", kRun, m + "Reports isn't an array"},
        {R"({"Version":1,"Frames":"x"})", kRun, m + "Frames isn't an array"},
        {R"({"Version":0,"Reports":[5]})", kRun, m + "frame isn't an object"},
        {R"({"Version":2,"Frames":[[]]})", kArg, "invalid frame"},
        {R"({"Version":2,"Frames":[{"Type":"Bogus"}]})", kArg, "invalid frame timestamp"},  // checked before the type
        {R"({"Version":2,"Frames":[{"Type":"Bogus","Timestamp":1}]})", kArg, "invalid frame type"},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":"1"}]})", kArg, "invalid frame timestamp"},
        {R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":1}]})", kArg, "invalid state key"},
        {R"({"Version":2,"Frames":[{"Type":"InputReport","Timestamp":1,"Data":1}]})", kArg, "invalid report"},
        {R"({"Version":1,"Frames":[{"Type":"InputReport","Timestamp":1,"Report":"ff "}],"Version":2})", kArg,
         "invalid report"},
        {R"({"Version":2,"Frames":[{"Type":"Bogus","Timestamp":1},{"Type":1}],"Version":1})", kRun,
         m + "frame Type isn't a string"},  // migration checks every frame before the first is read
    };
    for (const auto& [container, invalidArgument, message] : cases) {
        // A null container becomes an empty PropertyValue, which gives "json not supplied".
        const auto read = [&] { PipelineRecording(container ? text(container) : PropertyValue()); };
        // The cases show the split: version 2 reading and missing data raise invalid_argument with
        // a bare message, and migration of versions 0 and 1 raises runtime_error with the
        // migrateSerializedContainer prefix.
        const std::string thrown =
            invalidArgument ? thrownMessage<std::invalid_argument>(read) : thrownMessage<std::runtime_error>(read);
        // A Version 2 named after version 1 frames sends them to the version 2 reader, which
        // refuses "Report" as "invalid report".
        EXPECT_EQ(thrown, message) << (container ? container : "(no data)");
    }
    // Called directly, migration raises the unwrapped message.
    const auto migrate = [](const PropertyValue& v) { PipelineRecording::migrateSerializedContainer(v); };
    // Version 3 is refused, and the message gives the version number.
    EXPECT_EQ(thrownMessage<std::invalid_argument>([&] { migrate(PropertyValue::fromJSON(R"({"Version":3})")); }),
              "invalid container version: 3");
    // Called directly, migration also raises invalid_argument when there is no data at all.
    EXPECT_THROW(migrate(PropertyValue()), std::invalid_argument);
}

}  // namespace
}  // namespace ZeltoTouch::RecordingTest
