// The input report thread is real-time: once warmed up, a report that produces no event must
// reach the recording, the pipeline and the touch algorithm without a single heap allocation.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorReportGenerator.h"
#include "Service/DispatchBatches.h"
#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/LogRateLimiter.h"
#include "Tools/Engine/LiveLatency.h"

// AddressSanitizer brings its own operator new and reports a replacement mixed with it.
#if defined(__SANITIZE_ADDRESS__)
#define ZELTO_COUNT_ALLOCATIONS 0
#else
#define ZELTO_COUNT_ALLOCATIONS 1
#endif

static thread_local long tAllocations = 0;

// Every replacement stays out of line: once inlined next to each other, malloc and free draw
// false mismatched-allocation warnings. The array forms need no replacement: the standard
// library's own forward to these.
#if ZELTO_COUNT_ALLOCATIONS
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    ++tAllocations;
    const auto align = static_cast<std::size_t>(alignment);
    if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
#endif

namespace ZeltoTouch {
namespace {

constexpr uint64_t kServiceFrameLimit = 4350;
// The list grows to twice the limit and is trimmed once, so every pool and buffer on the path
// has reached its working size.
constexpr size_t kWarmUp = 2 * kServiceFrameLimit + 500;

// Idle stretches, taps, a hold, a slide, a brush and a palm: frames that rest, touch and hold.
constexpr const char* kSessionCycle = R"(
idle 400ms
tap play-pause 120ms
idle 300ms
hold volume-up 1500ms
idle 300ms
slide volume-down volume-up 600ms
idle 300ms
brush play-pause 400ms
palm 500ms
)";

// The session cycle played over and over.
std::vector<Platform::SimulatedReport> sessionReports(int cycles) {
    std::string script;
    for (int i = 0; i < cycles; ++i) script += kSessionCycle;
    return Platform::SensorReportGenerator(Platform::GestureScriptParser::parse(script)).generateAll();
}

// The service's arrangement: the recording in front of the pipeline, and a probe that sees
// which reports produce events.
struct ReportPath {
    ReportPath() {
        pipeline->hidEventsProbe = std::make_shared<std::function<void(uint64_t, const HIDEventList&)>>(
            [this](uint64_t, const HIDEventList&) { producedEvents = true; });
        recording.setMaxFrameCount(kServiceFrameLimit);
        recording.pipeline = pipeline;
    }

    // Once warm, a report that produces no event and is not logged must allocate nothing.
    void play(const std::vector<Platform::SimulatedReport>& reports) {
        ASSERT_GT(reports.size(), kWarmUp + 3000);
        for (size_t i = 0; i < reports.size(); ++i) {
            const std::vector<uint8_t>& bytes = reports[i].bytes;
            producedEvents = logged = false;
            const long before = tAllocations;
            recording.handleInputReport(uint64_t{reports[i].scriptTimeMs} * 1000000, bytes.data(), bytes.size());
            const long allocations = tAllocations - before;
            if (i < kWarmUp || producedEvents || logged) continue;
            ++checked;
            ASSERT_EQ(allocations, 0) << "report " << i;  // one report tells the story
        }
    }

    std::shared_ptr<Pipeline> pipeline = std::make_shared<Pipeline>();
    PipelineRecording recording;
    bool producedEvents = false;
    bool logged = false;  // set by a test's logging probe
    size_t checked = 0;
};

TEST(ReportPathAllocations, NoneForReportsWithoutEventsOnceWarm) {
    if (!ZELTO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    const auto reports = sessionReports(40);
    ReportPath path;
    path.play(reports);
    EXPECT_GT(tAllocations, 0);  // the counter sees this thread's allocations
    EXPECT_GT(path.checked, 3000u);
    EXPECT_LT(path.checked, reports.size() - kWarmUp);  // the session did produce events along the way
    // The measured stretch spans trims: the list never holds more than twice the limit.
    EXPECT_LE(path.recording.frames().size(), 2 * kServiceFrameLimit);
}

// A sensor whose frame numbers jump on every report: the service's disjoint-image probe logs
// a few lines a second through its rate limiter; a report it only counts allocates nothing.
TEST(ReportPathAllocations, NoneForDisjointImagesLeftOutOfTheLog) {
    if (!ZELTO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    const auto generated = sessionReports(80);
    std::vector<Platform::SimulatedReport> reports;  // every other one goes missing: each one that comes is disjoint
    for (size_t i = 0; i < generated.size(); i += 2) reports.push_back(generated[i]);

    ReportPath path;
    Util::LogRateLimiter limiter(5);
    size_t disjoint = 0;
    path.pipeline->disjointImageProbe =
        std::make_shared<std::function<void(uint64_t, uint32_t, const InputReport::Image&)>>(
            [&](uint64_t timestamp, uint32_t, const InputReport::Image&) {
                ++disjoint;
                path.logged = limiter.admit(timestamp).log;
            });
    path.play(reports);
    EXPECT_GT(disjoint, reports.size() * 9 / 10);  // images: all but the few firmware events
    EXPECT_GT(path.checked, 3000u);
}

// A live session stamps every report on the report thread and every event and key on the host's
// queue: the stamps land in storage made beforehand.
TEST(ReportPathAllocations, NoneForLatencyStamps) {
    if (!ZELTO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    Tools::LiveLatency latency;
    const HIDEventRef event = HIDEvent::createVendorDefinedEvent(0, 0xff00, 1, 0, nullptr, 0, 0);
    const long before = tAllocations;
    for (uint64_t report = 1; report <= 2000; ++report) {
        latency.reportArriving(report * 100);
        latency.reportHandled();
        event->setTimestamp(report * 100 + 1);
        latency.eventDelivered(*event);
        latency.keyWritten();
    }
    EXPECT_EQ(tAllocations - before, 0);
    EXPECT_EQ(latency.summary(Tools::LatencyStage::ReportToEvents).count, 2000u);
}


// A report's events leave the report thread through a batch made beforehand and the task kept in
// it: handing them to the host's queue allocates nothing on that thread, they arrive in order
// among the queue's other tasks, and every batch is given back once delivered.
TEST(ReportPathAllocations, NoneForHandingEventsToTheHostsQueue) {
    if (!ZELTO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    const auto queue = Platform::DispatchQueue::create("test.batches");
    DispatchBatches batches;
    const HIDEventList events = {HIDEvent::createVendorDefinedEvent(0, 0xff00, 1, 0, nullptr, 0, 0),
                                 HIDEvent::createVendorDefinedEvent(0, 0xff00, 2, 0, nullptr, 0, 0)};
    std::vector<uint32_t> delivered;  // the queue's thread only, read after a barrier
    delivered.reserve(4096);
    constexpr int kReports = 1000;
    long allocations = 0;
    for (int report = 0; report < kReports; ++report) {
        const long before = tAllocations;
        DispatchBatches::Claim claim = batches.claim(events);
        ASSERT_TRUE(claim) << "report " << report;
        DispatchBatches::Batch& batch = claim.batch();
        queue->asyncInPlace(batch.taskStorage(), [&delivered, claim = std::move(claim)] {
            for (const HIDEventRef& event : claim.batch().events()) delivered.push_back(event->usage());
        });
        allocations += tAllocations - before;
        if (report % 100 == 0) queue->async([&delivered] { delivered.push_back(0); });
        if (report % 16 == 15) queue->barrier();  // a queue this far behind would leave no batch free
    }
    queue->barrier();
    EXPECT_EQ(allocations, 0);
    std::vector<uint32_t> expected;
    for (int report = 0; report < kReports; ++report) {
        expected.insert(expected.end(), {1, 2});
        if (report % 100 == 0) expected.push_back(0);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(events[0].use_count(), 1);  // every batch let go of its references
}

// A queue far behind holds every batch: the next claim comes back empty (the service then hands
// the events over the allocating way) until a delivery gives one back; a list longer than a
// batch never fits.
TEST(ReportPathAllocations, BatchesRunOutWhileTheQueueHoldsThemAll) {
    DispatchBatches batches;
    const HIDEventList one = {HIDEvent::createVendorDefinedEvent(0, 0xff00, 1, 0, nullptr, 0, 0)};
    std::vector<DispatchBatches::Claim> waiting;
    for (size_t i = 0; i < DispatchBatches::kBatches; ++i) waiting.push_back(batches.claim(one));
    EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](const auto& claim) { return bool(claim); }));
    EXPECT_FALSE(batches.claim(one));
    waiting[5] = {};
    const DispatchBatches::Claim again = batches.claim(one);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.batch().events().size(), 1u);
    waiting.clear();
    const HIDEventList tooMany(DispatchBatches::kEventsPerBatch + 1, one[0]);
    EXPECT_FALSE(batches.claim(tooMany));
    EXPECT_TRUE(batches.claim(std::span(tooMany).first(DispatchBatches::kEventsPerBatch)));
}

}  // namespace
}  // namespace ZeltoTouch
