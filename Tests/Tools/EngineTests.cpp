#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Engine/EventCollector.h"
#include "Tools/Engine/FrameStore.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/RecordingSource.h"
#include "Tools/Engine/ReportQueueSource.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/ReplayDetails.h"
#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::ElementsAre;

// A clock that adds up the sleeps asked of it and never waits.
class CountingClock final : public Util::HostClock {
public:
    Util::Timebase timebase() const noexcept override { return {1, 1}; }
    uint64_t machTimeNow() const noexcept override { return 1'000; }
    void sleepMicroseconds(uint64_t microseconds) const noexcept override { slept += microseconds; }
    mutable uint64_t slept = 0;
};

// Each wait is the recorded spacing over the speed, cut to the cap; fast waits for nothing. The
// source waits through the clock it is given, never the process's. The frames keep their times.
TEST(RecordingSource, WaitsTheRecordedSpacingOverTheSpeedCappedUnlessFastOnItsOwnClock) {
    CountingClock processClock;
    Util::setHostClock(&processClock);
    const std::string container =
        R"({"Version":2,"Frames":[{"Type":"State","Timestamp":0,"Key":"a","Value":1},)"
        R"({"Type":"State","Timestamp":1000000000,"Key":"b","Value":2},)"
        R"({"Type":"State","Timestamp":1000000000000000000,"Key":"c","Value":3}]})";  // 31 years later
    const struct {
        Pacing pacing;
        uint64_t slept;
        std::vector<bool> shortened;
    } cases[] = {
        {{1.0f, false}, 1'000'000 + 10'000'000, {false, false, true}},
        {{2.0f, false}, 500'000 + 10'000'000, {false, false, true}},
        {{1.0f, false, 200'000}, 200'000 + 200'000, {false, true, true}},
        {{1.0f, true, 200'000}, 0, {false, false, false}},
    };
    for (const auto& c : cases) {
        CountingClock clock;
        OfflineSession session(std::make_unique<RecordingSource>(recordingOf(container), c.pacing, clock), {});
        std::vector<bool> shortened;
        std::vector<uint64_t> times;
        session.attach([&](const DeliveredFrame& delivered) {
            EXPECT_EQ(delivered.index, times.size());
            shortened.push_back(delivered.waitShortened);
            times.push_back(delivered.frame.timestamp);
        });
        session.run();
        EXPECT_EQ(clock.slept, c.slept);
        EXPECT_EQ(shortened, c.shortened);
        EXPECT_EQ(times, (std::vector<uint64_t>{0, 1'000'000'000, 1'000'000'000'000'000'000}));
    }
    EXPECT_EQ(processClock.slept, 0u);
    Util::setHostClock(nullptr);
}

// An observer that writes down what it is told, in one log shared by several.
class LoggingObserver final : public SessionObserver {
public:
    LoggingObserver(std::string name, std::vector<std::string>& log, bool eventsOnly = false)
        : _name(std::move(name)), _log(log), _eventsOnly(eventsOnly) {}
    void frame(const DeliveredFrame& delivered) override {
        std::string line = _name + " " + std::to_string(delivered.index);
        for (const HIDEventRef& event : delivered.events) line += " " + std::string(eventKind(*event));
        _log.push_back(line);
    }
    void finished(Pipeline& pipeline) override {
        const PropertyValue holdTime = pipeline.getState("Algs.HoldTimeoutMilliseconds");
        _log.push_back(_name + " finished, hold time " + holdTime.description());
    }
    bool eventsOnly() const noexcept override { return _eventsOnly; }

private:
    std::string _name;
    std::vector<std::string>& _log;
    bool _eventsOnly;
};

// Observers hear of each frame in the order they were attached, each frame's own events once, and
// of the end last; the writes are in force from the first frame on. One that looks at events only
// hears of the frames that have some, in its place among the others, and of the end.
TEST(OfflineSession, TellsObserversInOrderEachFrameWithItsEventsThenTheEnd) {
    const std::string tap = recordScript("idle 40ms\ntap volume-up 120ms\nidle 200ms\n");
    const size_t frames = recordingOf(tap).frames().size();
    OfflineSession session =
        fastReplay(recordingOf(tap), {StateWrite::parse("Algs.HoldTimeoutMilliseconds=250")});
    std::vector<std::string> log;
    LoggingObserver first("first", log), second("second", log), eventful("eventful", log, true);
    session.attach(first);
    session.attach([&log](const DeliveredFrame& delivered) {
        if (!delivered.events.empty()) log.push_back("function " + std::to_string(delivered.index));
    });
    session.attach(eventful);
    session.attach(second);
    session.run();

    size_t at = 0;
    std::string events;
    for (size_t index = 0; index < frames; ++index) {
        const std::string name = " " + std::to_string(index);
        ASSERT_TRUE(log.at(at).starts_with("first" + name)) << log.at(at);
        const std::string frameEvents = log.at(at++).substr(name.size() + 5);
        if (!frameEvents.empty()) {
            EXPECT_EQ(log.at(at++), "function" + name);
            EXPECT_EQ(log.at(at++), "eventful" + name + frameEvents);
        }
        EXPECT_EQ(log.at(at++), "second" + name + frameEvents);
        events += frameEvents;
    }
    EXPECT_EQ(events, " may-begin tap");
    EXPECT_THAT(std::vector(log.begin() + static_cast<std::ptrdiff_t>(at), log.end()),
                ElementsAre("first finished, hold time 250", "eventful finished, hold time 250",
                            "second finished, hold time 250"));
}

// Everything a session tells its observers about a replay, one line a frame, then the end.
std::vector<std::string> replayLog(OfflineSession session) {
    std::vector<std::string> log;
    session.attach([&log](const DeliveredFrame& delivered) {
        std::string line = std::to_string(delivered.index) + " " + std::to_string(delivered.frame.timestamp) + " " +
                           std::string(frameTypeName(delivered.frame.type)) + " " + delivered.frame.key;
        if (delivered.image) {
            line += " image " + std::to_string(delivered.image->frameNumber) + " state " +
                    std::to_string(stateDigest(TraceFrame::of(delivered.frame.timestamp, *delivered.image,
                                                              delivered.algs)));
        }
        for (const HIDEventRef& event : delivered.events) {
            line += " " + std::string(eventKind(*event)) + "@" + std::to_string(event->timestamp());
        }
        if (delivered.waitShortened) line += " shortened";
        log.push_back(line);
    });
    session.run();
    log.push_back("hold time " + session.pipeline().getState("Algs.HoldTimeoutMilliseconds").description());
    return log;
}

// A store replays like the recording it was made from, sorted the same way when its frames are
// out of order, however often it is replayed and with whatever writes, the events stamped alike.
TEST(FrameStore, ReplaysLikeTheRecordingItWasMadeFromAsOftenAsAsked) {
    CountingClock clock;
    Util::setHostClock(&clock);
    const RecordingExtras extras{{{300, "Algs.ActivationThreshold", PropertyValue::fromUInt32(90)}}, true};
    const std::string script = "idle 100ms\ntap play-pause 120ms\nidle 300ms\nhold volume-up 800ms\nidle 200ms\n";
    PipelineRecording outOfOrder = recordingOf(recordScript(script, extras));
    const uint64_t middle = std::next(outOfOrder.frames().begin(), 40)->timestamp;
    outOfOrder.appendFrame(
        {RecordingFrame::Type::State, 0, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(300), {}});
    outOfOrder.appendFrame({RecordingFrame::Type::Metadata, middle, "Accel", PropertyValue::null(), {}});
    const std::array<uint8_t, 10> firmwareReset{2, 0};
    outOfOrder.appendFrame({RecordingFrame::Type::InputReport, middle, "", {}, ReportBytes(std::span(firmwareReset))});

    const std::vector<StateWrite> noWrites, writes{StateWrite::parse("Algs.HoldTimeoutMilliseconds=450")};
    for (const PipelineRecording& recording : {recordingOf(recordScript(script, extras)), outOfOrder}) {
        const FrameStore store(recording);
        for (const std::vector<StateWrite>& settings : {noWrites, writes, noWrites}) {
            const std::vector<std::string> expected = replayLog(fastReplay(recording, settings));
            ASSERT_GT(expected.size(), 100u);
            EXPECT_EQ(replayLog(fastReplay(store, settings)), expected);
        }
    }
    Util::setHostClock(nullptr);
}

// A running sensor's reports, queued as they come and played on another thread: the session
// makes the events the pipeline makes of them fed straight in, each at its report's time; a
// report the queue has no room for, or too long to be an image, is dropped and counted instead
// of holding up the report thread.
TEST(ReportQueueSource, PlaysTheQueuedReportsInOrderAndCountsWhatDidNotFit) {
    const auto reports = reportsOf("idle 40ms\ntap volume-up 120ms\nidle 200ms\n");
    const struct {
        const char* name;
        size_t copies;  // of the reports, one after the other
        size_t tooLong;
    } rows[] = {{"within the queue", 1, 1}, {"past its end", ReportQueueSource::kQueueSize / reports.size() + 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportQueueSource* queue = nullptr;
        auto source = std::make_unique<ReportQueueSource>(std::chrono::milliseconds(1), [&] { queue->stop(); });
        queue = source.get();
        uint64_t mach = 0;
        for (size_t copy = 0; copy < row.copies; ++copy) {
            for (const auto& report : reports) queue->add(report.bytes.data(), report.bytes.size(), ++mach);
        }
        const std::vector<uint8_t> tooLong(ReportQueueSource::kMaxReportLength + 1, 1);
        for (size_t i = 0; i < row.tooLong; ++i) queue->add(tooLong.data(), tooLong.size(), ++mach);

        OfflineSession session(std::move(source), {});
        EventCollector events;
        size_t played = 0;
        session.attach(events);
        session.attach([&played](const DeliveredFrame&) { ++played; });
        session.run();  // one batch: the source stops after it

        const size_t queued = std::min(row.copies * reports.size(), ReportQueueSource::kQueueSize);
        EXPECT_EQ(played, queued);
        EXPECT_EQ(queue->droppedReports(), row.copies * reports.size() - queued + row.tooLong);
        if (row.copies != 1) continue;
        std::vector<std::pair<std::string, uint64_t>> made, seen;
        for (const auto& [index, event] : pipelineEvents(reports)) {
            made.emplace_back(eventKind(*event), Util::nanosecondsFromMachTime(index + 1));
        }
        for (const CollectedEvent& event : events.events()) seen.emplace_back(eventKind(*event.event), event.timestampNs);
        EXPECT_EQ(seen, made);
        EXPECT_FALSE(made.empty());
    }
}

// diff finds where the state first differs by digests of the trace: two frames have the same
// digest exactly when their per-frame descriptions read the same.
TEST(StateDigest, EqualExactlyWhenTheDescriptionsAre) {
    const std::string script = "idle 200ms\ntap play-pause 120ms\nidle 300ms\nhold volume-up 800ms\nidle 300ms\n"
                               "brush volume-down 250ms\nidle 300ms\n";
    OfflineSession session = fastReplay(recordingOf(recordScript(script)), {});
    std::map<std::string, std::set<uint64_t>> digestsOfDescription;
    std::map<uint64_t, std::set<std::string>> descriptionsOfDigest;
    session.attach([&](const DeliveredFrame& delivered) {
        if (!delivered.image) return;
        const FrameDescription description = FrameDescription::of(delivered.algs, *delivered.image);
        const std::string text = description.touch + "\n" + description.virtualState;
        const uint64_t at = delivered.frame.timestamp;
        const uint64_t digest = stateDigest(TraceFrame::of(at, *delivered.image, delivered.algs));
        digestsOfDescription[text].insert(digest);
        descriptionsOfDigest[digest].insert(text);
    });
    session.run();
    ASSERT_GT(digestsOfDescription.size(), 100u);
    EXPECT_EQ(descriptionsOfDigest.size(), digestsOfDescription.size());
    for (const auto& [text, digests] : digestsOfDescription) EXPECT_EQ(digests.size(), 1u) << text;
    EXPECT_EQ(descriptionsOfDigest.count(0), 0u);  // 0 stands for a frame without state
}

}  // namespace
}  // namespace ZeltoTouch::Tools
