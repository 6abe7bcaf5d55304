// Field recordings: a file per stretch of use, cut after an idle gap, named by its start, kept
// within a count and a size, never replacing a file; driven by a clock the test moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Host/HIDEvent.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Engine/FieldRecorder.h"
#include "Tools/Engine/FieldRecordingFolder.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using namespace std::chrono_literals;

// 2026-12-08 06:35:12 UTC.
const std::chrono::system_clock::time_point kWallStart = std::chrono::system_clock::from_time_t(1796711712);

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FieldRecordingFolder, NamesByTheStartInUTCAndNeverTakesANameThatIsThere) {
    TemporaryDirectory root;
    const FieldRecordingFolder folder(root.path("hidraw3"), {});
    EXPECT_EQ(FieldRecordingFolder::stemFor(kWallStart + 999ms), "20261208T063512Z");
    EXPECT_EQ(folder.freePathFor(kWallStart), root.path("hidraw3/20261208T063512Z.json"));
    root.write("hidraw3/20261208T063512Z.json", "x");
    std::filesystem::create_directory(root.path("hidraw3/20261208T063512Z-2.json"));  // not a file, still taken
    std::filesystem::create_symlink("/nowhere", root.path("hidraw3/20261208T063512Z-3.json"));  // a dangling link too
    EXPECT_EQ(folder.freePathFor(kWallStart), root.path("hidraw3/20261208T063512Z-4.json"));
    EXPECT_THROW(FieldRecordingFolder(root.path("missing/hidraw3"), {}), std::runtime_error);
}

TEST(FieldRecordingFolder, RemovesTheOldestOfItsOwnFilesUntilTheLimitsHoldButNeverTheCurrent) {
    struct Case {
        const char* name;
        std::map<std::string, size_t> files;  // name → size
        FieldRecordingFolder::Limits limits;
        std::string current;
        std::vector<std::string> left;
    };
    const std::map<std::string, size_t> three{{"20261208T063512Z.json", 10},
                                              {"20261208T063512Z-2.json", 10},
                                              {"20261209T000000Z.json", 10}};
    const std::vector<Case> cases = {
        {"within both", three, {3, 30}, "20261209T000000Z.json",
         {"20261208T063512Z-2.json", "20261208T063512Z.json", "20261209T000000Z.json"}},
        {"by count, the plain name before its copy", three, {2, 1000}, "20261209T000000Z.json",
         {"20261208T063512Z-2.json", "20261209T000000Z.json"}},
        {"by bytes", three, {100, 15}, "20261209T000000Z.json", {"20261209T000000Z.json"}},
        {"the current one stays even when oldest", three, {1, 1000}, "20261208T063512Z.json",
         {"20261208T063512Z.json"}},
        {"the current one stays when it alone is too large", {{"20261209T000000Z.json", 50}}, {5, 10},
         "20261209T000000Z.json", {"20261209T000000Z.json"}},
        {"files of other names are neither counted nor removed",
         {{"notes.json", 99}, {"20261208T063512Z.json.bak", 99}, {"2026-12-08.json", 99}, {"20261209T000000Z.json", 5}},
         {1, 10}, "", {"2026-12-08.json", "20261208T063512Z.json.bak", "20261209T000000Z.json", "notes.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        const FieldRecordingFolder folder(root.path("s"), c.limits);
        for (const auto& [name, size] : c.files) root.write("s/" + name, std::string(size, 'x'));
        const std::vector<std::string> removed = folder.prune(c.current.empty() ? "" : root.path("s/" + c.current));
        EXPECT_EQ(namesIn(root.path("s")), c.left);
        EXPECT_EQ(removed.size(), c.files.size() - c.left.size());
    }
}

// The plug-in as the recorder sees it: a recording that keeps only its newest frames, on a clock
// the test moves, ten milliseconds a report.
class FakePlugin {
public:
    static constexpr uint64_t kFrameNs = 10'000'000;

    FakePlugin() { _window.setMaxFrameCount(4350); }

    std::string recording() {
        PipelineRecording copy = _window;
        return std::string(PropertyValue::stringFromData(copy.jsonOrThrow()).stringView());
    }
    // A report, with or without an event, then the recorder's tick, as the main thread would.
    void reports(FieldRecorder& recorder, size_t count, bool events = false) {
        for (size_t i = 0; i < count; ++i) {
            nowNs += kFrameNs;
            const uint8_t byte = static_cast<uint8_t>(++_sent);
            _window.appendFrame({RecordingFrame::Type::InputReport, nowNs, "", {}, ReportBytes(&byte, 1)});
            recorder.report(&byte, 1, nowNs);
            if (events) recorder.event(*HIDEvent::createVendorDefinedEvent(nowNs, 0xFF00, 9, 0, nullptr, 0, 0));
            if (i % 100 == 99) recorder.tick();
        }
        recorder.tick();
    }
    // A write between two reports.
    void write(const std::string& key, uint32_t value) {
        nowNs += 1;
        _window.appendFrame({RecordingFrame::Type::State, nowNs, key, PropertyValue::fromUInt32(value), {}});
    }
    FieldRecorder::Clocks clocks() {
        return {[this] { return nowNs; }, [this] { return kWallStart + std::chrono::nanoseconds(nowNs); }};
    }

    uint64_t nowNs = 0;

private:
    PipelineRecording _window;
    uint64_t _sent = 0;
};

struct SavedFile {
    std::string name;
    size_t reports = 0;
    std::map<std::string, uint64_t> state;  // the newest write of each key
};

std::vector<SavedFile> savedFiles(const std::string& folder) {
    std::vector<SavedFile> files;
    for (const std::string& name : namesIn(folder)) {
        const PipelineRecording recording(PropertyValue::string(readFile(folder + "/" + name)));
        SavedFile file{name, 0, {}};
        for (const RecordingFrame& frame : recording.frames()) {
            if (frame.type == RecordingFrame::Type::InputReport) ++file.reports;
            if (frame.type == RecordingFrame::Type::State) file.state[frame.key] = frame.value.toUInt64();
        }
        files.push_back(file);
    }
    return files;
}

class FieldRecorderTest : public testing::Test {
protected:
    TemporaryDirectory root;
    FakePlugin plugin;
    FieldRecorder recorder{FieldRecordingFolder(root.path("s"), {}), 5s, [this] { return plugin.recording(); },
                           plugin.clocks()};
};

// A stretch much longer than the plug-in keeps is saved whole; the idle gap ends it; the next
// begins with the state then in force and its own reports only, named by its first report.
TEST_F(FieldRecorderTest, CutsAtTheIdleGapKeepingEachStretchWholeAndReplayableOnItsOwn) {
    plugin.write("Algs.ActivationThreshold", 250);
    plugin.reports(recorder, 6000, true);  // a minute of touching, past the plug-in's 4350 frames
    plugin.reports(recorder, 499);         // 4.99 s without an event: not yet idle
    EXPECT_TRUE(namesIn(root.path("s")).empty());
    plugin.reports(recorder, 2);  // past the gap: the stretch is saved
    ASSERT_EQ(namesIn(root.path("s")).size(), 1u);
    EXPECT_EQ(recorder.currentPath(), "");

    plugin.write("Algs.ActivationThreshold", 300);
    plugin.reports(recorder, 50, true);
    recorder.finished();
    const std::vector<SavedFile> files = savedFiles(root.path("s"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "20261208T063512Z.json");  // its first report, 10 ms in
    EXPECT_EQ(files[0].reports, 6501u);
    EXPECT_EQ(files[0].state.at("Algs.ActivationThreshold"), 250);
    EXPECT_EQ(files[1].name, "20261208T063617Z.json");  // 65.01 s in
    EXPECT_EQ(files[1].reports, 50u);
    EXPECT_EQ(files[1].state.at("Algs.ActivationThreshold"), 300);
}

// Idle with no event at all keeps no file, only a short lead into the stretch that follows;
// SIGUSR1 saves the current stretch whatever it holds, and saving it again replaces only it.
TEST_F(FieldRecorderTest, KeepsNoIdleStretchButALeadAndSavesTheCurrentOneOnRequest) {
    plugin.write("Algs.HoldTimeoutMilliseconds", 400);
    plugin.reports(recorder, 20'000);  // over three minutes untouched
    EXPECT_TRUE(namesIn(root.path("s")).empty());
    plugin.reports(recorder, 10, true);
    recorder.saveNow();
    const std::string path = recorder.currentPath();
    const std::vector<SavedFile> once = savedFiles(root.path("s"));
    ASSERT_EQ(once.size(), 1u);
    EXPECT_GE(once[0].reports, 10u + FieldRecorder::kLeadReports);
    EXPECT_LE(once[0].reports, 10u + FieldRecorder::kLeadReports + FieldRecorder::kPullReports);
    EXPECT_EQ(once[0].state.at("Algs.HoldTimeoutMilliseconds"), 400);  // the state from before the lead

    plugin.reports(recorder, 10, true);
    const PipelineRecording current(PropertyValue::string(recorder.current()));
    recorder.saveNow();
    EXPECT_EQ(recorder.currentPath(), path);
    const std::vector<SavedFile> twice = savedFiles(root.path("s"));
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].reports, once[0].reports + 10);
    EXPECT_EQ(static_cast<size_t>(std::count_if(current.frames().begin(), current.frames().end(),
                                                [](const RecordingFrame& f) {
                                                    return f.type == RecordingFrame::Type::InputReport;
                                                })),
              twice[0].reports);
}

TEST_F(FieldRecorderTest, NeverReplacesAFileItDidNotWriteAndKeepsWithinItsLimits) {
    const std::string other = root.write("s/20261208T063512Z.json", "somebody else's");
    plugin.reports(recorder, 10, true);
    recorder.finished();
    EXPECT_EQ(readFile(other), "somebody else's");
    EXPECT_EQ(namesIn(root.path("s")), (std::vector<std::string>{"20261208T063512Z-2.json", "20261208T063512Z.json"}));

    FieldRecorder keepingTwo(FieldRecordingFolder(root.path("t"), {2, 1u << 30}), 1s,
                             [this] { return plugin.recording(); }, plugin.clocks());
    std::set<std::string> saved;
    for (int stretch = 0; stretch < 3; ++stretch) {
        plugin.reports(keepingTwo, 10, true);
        plugin.reports(keepingTwo, 150);  // past the gap
        for (const std::string& name : namesIn(root.path("t"))) saved.insert(name);
    }
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(namesIn(root.path("t")), std::vector<std::string>(std::next(saved.begin()), saved.end()));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
