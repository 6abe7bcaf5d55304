// The service with its input report thread running; run under ThreadSanitizer too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Runtime/Diagnostics/Trace.h"
#include "Platform/Runtime/Execution/Thread.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tests/Service/ServiceTestSupport.h"

namespace ZeltoTouch::ServiceTest {
namespace {

// Script for reportsOfScript: 100 ms idle, a 120 ms tap on volume-up, then 600 ms idle, so the tap
// has lifted well before the reports run out.
constexpr const char* kTapScript = "idle 100ms\ntap volume-up 120ms\nidle 600ms\n";

// Each test starts with the service started on the registered device and opened with options 0.
// TearDown unschedules from the fixture queue and runs a barrier, so work still queued there runs
// before the members are destroyed.
class ServiceThread : public testing::Test {
protected:
    void SetUp() override {
        logCapture().clear();
        // Taken before anything is scheduled, so every later thread count is compared against the
        // process without the service's threads.
        baselineThreads = threadCount();
        // An ASSERT in SetUp stops the test body from running when start or open fails.
        ASSERT_EQ(service->startWithService(registered.service.handle(), PropertyValue()), kZeltoSuccess);
        ASSERT_TRUE(service->openWithOptions(0));
    }
    void TearDown() override {
        // This also runs after tests that already unscheduled in their body, so a repeated
        // unschedule must be harmless.
        service->unscheduleWithDispatchQueue(queue);
        queue->barrier();
    }

    // With withCallback false the service has no event callback, which the accelerometer test uses
    // to show that events are dropped.
    void schedule(bool withCallback = true) {
        if (withCallback) service->setEventCallback(EventCollector::callback, &collector, &refcon);
        service->scheduleWithDispatchQueue(queue);
        // Blocks until the device has been scheduled, so reports delivered after this reach the
        // input report thread.
        ASSERT_TRUE(registered.device->waitUntilScheduled());
    }
    void deliverAll(const std::vector<Bytes>& reports) {
        for (const Bytes& report : reports) ASSERT_TRUE(registered.device->deliver(report));
        // Every deliver must succeed, and the barrier lets callbacks already queued on the fixture
        // queue run before the test inspects the collector.
        queue->barrier();
    }

    size_t baselineThreads = 0;
    RegisteredDevice registered;
    ServicePointer service = makeService();
    std::shared_ptr<Platform::DispatchQueue> queue = Platform::DispatchQueue::create("test host queue");
    // The same address goes to setEventCallback and to the collector.
    int refcon = 0;
    // Built from queue, refcon and service, which are declared above it and so are initialized
    // first.
    EventCollector collector{queue, &refcon, service->getServiceInterface()};
};

TEST_F(ServiceThread, ScheduleStartsOneThreadASecondReplacesItAndUnscheduleEndsIt) {
    schedule();
    EXPECT_EQ(threadCount(), baselineThreads + 1);

    auto secondQueue = Platform::DispatchQueue::create("second host queue");
    EventCollector secondCollector(secondQueue, nullptr, service->getServiceInterface());
    // Counted before the service ever sees secondQueue, so the final check shows that unscheduling
    // gave back every reference the service took.
    const long references = secondQueue.use_count();
    service->setEventCallback(EventCollector::callback, &secondCollector, nullptr);
    // Scheduling on a second queue replaces the first scheduling instead of adding a second input
    // report thread.
    service->scheduleWithDispatchQueue(secondQueue);
    ASSERT_TRUE(registered.device->waitUntilScheduled());
    EXPECT_EQ(threadCount(), baselineThreads + 2) << "one input report thread and the second queue";
    deliverAll(reportsOfScript(kTapScript));
    secondQueue->barrier();
    // The callback was switched to secondCollector before the reports went in, so the first
    // collector gets nothing.
    EXPECT_TRUE(collector.events().empty());
    EXPECT_FALSE(secondCollector.events().empty());

    service->unscheduleWithDispatchQueue(secondQueue);
    EXPECT_EQ(threadCount(), baselineThreads + 1) << "only the second queue's";
    EXPECT_EQ(secondQueue.use_count(), references);
    // Posting fails once the device is unscheduled, which is why the cycling test below counts
    // only the posts that succeed.
    EXPECT_FALSE(registered.device->post({0x01})) << "the device is unscheduled";
}

TEST_F(ServiceThread, WithoutASchedulingOrADeviceNoThreadStartsNoQueueIsKeptAndOpenFails) {
    const long references = queue.use_count();
    // Unscheduling a queue that was never scheduled must not keep a reference to it.
    service->unscheduleWithDispatchQueue(queue);
    EXPECT_EQ(service->stop(), kZeltoSuccess);
    // After stop the service has no device, so open fails and close never reaches the device: the
    // device saw only SetUp's open with option 0 and no close.
    EXPECT_FALSE(service->openWithOptions(1));
    service->closeWithOptions(1);
    EXPECT_EQ(registered.device->openOptions, (std::vector<uint32_t>{0})) << "only the fixture's";
    EXPECT_TRUE(registered.device->closeOptions.empty());
    service->scheduleWithDispatchQueue(queue);
    EXPECT_EQ(threadCount(), baselineThreads);
    // Scheduling without a device starts no thread and logs "no device" exactly once.
    EXPECT_EQ(logCapture().countContaining("no device"), 1u);
    service->unscheduleWithDispatchQueue(queue);
    EXPECT_EQ(queue.use_count(), references);
}

// Samples wait in the history until a digitizer event goes out, then go to the recording as
// "Accel" metadata, narrowed to floats and stamped with their arrival.
TEST_F(ServiceThread, ADigitizerEventArmsTheAccelerometerFeedAndWithoutCallbackEventsAreDropped) {
    // No accel system can be created, hence the single failure line checked below.
    const ScopedNoEventServices noAccelerometer;  // the test hands the samples in itself
    schedule(false);
    EXPECT_EQ(logCapture().countContaining("Failed to create accel system: "), 1u);
    // Reads the "Recording" property again on each call and keeps only the "Accel" frames, so each
    // call shows the recording as it stands at that moment.
    const auto accelFrames = [&] {
        const PipelineRecording recording(service->getPropertyForKey(PropertyValue::string("Recording")));
        std::vector<PipelineRecording::Frame> frames;
        const auto isAccel = [](const PipelineRecording::Frame& frame) { return frame.key == "Accel"; };
        std::ranges::copy_if(recording.frames(), std::back_inserter(frames), isAccel);
        return frames;
    };
    const auto sample = HIDEvent::createAccelerometerEvent(1, 0.1, -0.2, -0.98, 0);
    // Taken before the first sample is handed in, so the history frame's timestamp can be checked
    // against it.
    const uint64_t before = Util::hostClock().machTimeNow();
    service->handleAccelerometerEvent(*sample);
    // No digitizer event has gone out yet, so the first sample is only held in the history.
    EXPECT_TRUE(accelFrames().empty());
    deliverAll(reportsOfScript(kTapScript));
    // No callback was set, so the tap's events are dropped and nothing reaches the collector.
    EXPECT_TRUE(collector.events().empty());

    service->handleAccelerometerEvent(*sample);
    const auto frames = accelFrames();
    // After the tap, the new sample releases the held one and is recorded itself.
    ASSERT_EQ(frames.size(), 2u) << "the history and the new sample";
    EXPECT_GE(frames[0].timestamp, Util::nanosecondsFromMachTime(before)) << "the arrival time, not the event's";
    // Compared with float literals because the values are narrowed to float before they are
    // recorded.
    EXPECT_EQ(frames[1].value.get("X").toFloat(), 0.1f);
    EXPECT_EQ(frames[1].value.get("Z").toFloat(), -0.98f);
}

// Without the privilege for realtime scheduling the thread logs the refusal and runs on.
TEST_F(ServiceThread, ReportsAreStampedWithTheProcessingTimeProbesTraceAndLogAndARefusedPolicyIsLogged) {
    int policyStatus = 0;
    // Runs on a short-lived thread so that a granted policy cannot change the test thread. Its
    // status shows whether the service's own attempt should be refused and logged.
    std::thread([&] { policyStatus = Platform::setRealtimeRoundRobin(63); }).join();
    // Installed before scheduling so that the input report thread's probes are captured from the
    // first report on.
    Platform::ScopedTraceRecorder traces;
    schedule();
    // before and after bracket only the first delivery, so that report's recorded timestamp must
    // fall between them.
    const uint64_t before = Util::hostClock().machTimeNow();
    ASSERT_TRUE(registered.device->deliver({0x07, 0x08}));
    const uint64_t after = Util::hostClock().machTimeNow();
    // An empty report is traced with all-zero arguments and logged as len==0.
    ASSERT_TRUE(registered.device->deliver({}));
    // Report ID 2 with event 5 and eight context bytes, which the probe reads big-endian as
    // 0x0102030405060708.
    ASSERT_TRUE(registered.device->deliver({0x02, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    ASSERT_TRUE(registered.device->deliver({0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));  // a reset: one vendor event
    auto images = reportsOfScript("idle 40ms\n");
    // Frame 0 is now followed by frame 2, which gives one disjoint-image line.
    images.erase(images.begin() + 1);  // frame 1 goes missing
    deliverAll(images);

    const PipelineRecording recording(service->getPropertyForKey(PropertyValue::string("Recording")));
    using Frame = PipelineRecording::Frame;
    // The first frame of type InputReport comes from the first delivery, the one bracketed above.
    const auto report = std::ranges::find(recording.frames(), Frame::Type::InputReport, &Frame::type);
    ASSERT_NE(report, recording.frames().end());
    EXPECT_GE(report->timestamp, Util::nanosecondsFromMachTime(before));
    EXPECT_LE(report->timestamp, Util::nanosecondsFromMachTime(after));

    using Record = Platform::TraceRecorder::Record;
    const auto inputTraces = traces.recorder().recordsWithCode(0x2B150180);
    // One record with this code per delivered report: the four direct deliveries plus each image
    // left after the erase.
    ASSERT_EQ(inputTraces.size(), 4 + images.size());
    // Arguments are the report's first bytes padded with zeros: {0x07, 0x08} gives {7, 8, 0, 0}.
    EXPECT_EQ(inputTraces[0], (Record{0x2B150180, {7, 8, 0, 0}}));
    EXPECT_EQ(inputTraces[1], (Record{0x2B150180, {0, 0, 0, 0}}));
    EXPECT_EQ(inputTraces[2], (Record{0x2B150180, {2, 5, 1, 2}}));
    EXPECT_EQ(traces.recorder().recordsWithCode(0x2B15018C),
              (std::vector<Record>{{0x2B15018C, {5, 0x0102030405060708u, 0, 0}}, {0x2B15018C, {0, 0, 0, 0}}}));
    // Both of these records come from the reset report, which yields one vendor-defined event.
    EXPECT_EQ(traces.recorder().recordsWithCode(0x2B150184), (std::vector<Record>{{0x2B150184, {1, 0, 0, 0}}}));
    EXPECT_EQ(traces.recorder().recordsWithCode(0x2B150188),
              (std::vector<Record>{{0x2B150188, {kHIDEventTypeVendorDefined, 0, 0, 0}}}));

    for (const char* line : {"Received input report (type 0, reportID 7, reportLength 2, timestampMach 7)",
                             "Invalid input report with ID 7", "Invalid input report len==0",
                             "Firmware event probe; event: 5, context: 102030405060708", "HID events probe: 1 event(s)",
                             "Dispatch 1 event(s) takeoff", "Dispatch 1 event(s) land", "Received image frame: 0",
                             "Received image frame: 2", "Disjoint image (frame number: 0 -> 2)\n\n"}) {
        // Each line must appear exactly once; the disjoint-image line is matched together with its
        // trailing blank lines.
        EXPECT_EQ(logCapture().countEqual(line), 1u) << line;
    }
    // A line is expected only when the probe call above failed; a status of 0 expects none.
    EXPECT_EQ(logCapture().countEqual(format("pthread_setschedparam failed: %d", policyStatus)),
              policyStatus ? 1u : 0u);
}

// A sensor whose frame numbers jump on every report logs a few disjoint images a second and
// counts the rest into one line; its statistics keep every one. (The recording takes each report
// before the pipeline and its probes see it.)
TEST_F(ServiceThread, AFloodOfDisjointImagesLogsAFewASecondButCountsThemAll) {
    schedule();
    // Keeping every other image makes each frame number jump by two, so every image after the
    // first is disjoint.
    const auto images = reportsOfScript("idle 1600ms\n");
    std::vector<Bytes> disjoint;
    for (size_t i = 0; i < images.size(); i += 2) disjoint.push_back(images[i]);
    const auto start = std::chrono::steady_clock::now();
    deliverAll(disjoint);
    // Frame 1 after the last even frame is one more jump: with k even-indexed images there are k −
    // 1 jumps among them plus this one, k in all.
    deliverAll({images[1]});  // frame 1 after the last even one
    // Rounded down to whole seconds. The upper bound allows seconds + 1 windows because a partial
    // second can log too.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);

    const size_t perSecond = ZeltoTouchHIDService::kDisjointImageLinesPerSecond;
    const size_t logged = logCapture().countContaining("Disjoint image (frame number: ");
    // The flood runs long enough to fill at least one second's quota of lines.
    EXPECT_GE(logged, perSecond);
    EXPECT_LE(logged, perSecond * static_cast<size_t>(seconds.count() + 1));
    EXPECT_EQ(service->getPropertyForKey(PropertyValue::string("Pipeline.DebugInfo")).get("DisjointImageCount"),
              PropertyValue::fromUInt32(static_cast<uint32_t>(disjoint.size())));  // frame 1 ends a run of jumps too
}

TEST_F(ServiceThread, TwoHundredScheduleCyclesWithReportsFlowing) {
    const auto reports = reportsOfScript(kTapScript);
    // Written by the feeder thread; it is read only after the feeder has been joined.
    std::atomic<uint64_t> posted{0};
    {
        // The jthread requests a stop and joins when the block ends, so reports keep arriving
        // through all 200 cycles and the feeder is gone before posted is read.
        std::jthread feeder([&](std::stop_token stop) {
            for (size_t i = 0; !stop.stop_requested(); ++i) {
                // Posts made while the service is unscheduled fail and are not counted.
                if (registered.device->post(reports[i % reports.size()])) ++posted;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int cycle = 0; cycle < 200; ++cycle) {
            service->scheduleWithDispatchQueue(queue);
            // Only every other cycle sleeps, so some schedulings live long enough for reports to
            // flow and others are torn down at once.
            if (cycle % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
            service->unscheduleWithDispatchQueue(queue);
        }
    }
    EXPECT_GT(posted.load(), 0u);
    queue->barrier();
    // Back at the baseline once the queue is drained: no input report thread survives the cycling.
    EXPECT_EQ(threadCount(), baselineThreads);
}

}  // namespace
}  // namespace ZeltoTouch::ServiceTest
