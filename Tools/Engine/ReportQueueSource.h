#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Tools/Engine/Source.h"

namespace ZeltoTouch::Tools {

// A running sensor's input reports as a source, for a session on a thread of its own beside the
// plug-in (the live page's trace): the report thread only copies each report into a bounded
// queue, and a full queue drops the report and counts it, so the plug-in never waits. play()
// takes the queue in batches, one every batch interval, and calls batchDone after each, until
// stop().
class ReportQueueSource final : public Source {
public:
    static constexpr size_t kQueueSize = 2048;       // reports, about ten seconds of frames
    static constexpr size_t kMaxReportLength = 128;  // longer reports are no images: dropped

    ReportQueueSource(std::chrono::milliseconds batchInterval, std::function<void()> batchDone);

    // The report thread's part: a copy into the queue, no allocation, no wait beyond the lock.
    void add(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept;
    // Ends play() once the batch in hand is delivered; callable from any thread.
    void stop();
    uint64_t droppedReports() const noexcept { return _droppedReports.load(std::memory_order_relaxed); }

    void play(const std::shared_ptr<PipelineInput>& input,
              const std::function<void(const SourcedFrame&)>& delivered) override;
    size_t frameCount() const noexcept override { return 0; }
    uint64_t machTimeNow() const noexcept override;

private:
    struct QueuedReport {
        uint64_t timestampMach = 0;
        uint64_t length = 0;
        std::array<uint8_t, kMaxReportLength> bytes{};
    };
    // Waits out the batch interval (or the stop) and moves the queue into `taken`; false once stopped.
    bool takeBatch(std::vector<QueuedReport>& taken);

    const std::chrono::milliseconds _batchInterval;
    const std::function<void()> _batchDone;
    std::mutex _lock;  // guards the queue and _stopping
    std::condition_variable _wake;
    std::vector<QueuedReport> _queue;  // a ring of kQueueSize
    size_t _head = 0;                  // the oldest queued report
    size_t _count = 0;
    bool _stopping = false;
    std::atomic<uint64_t> _droppedReports = 0;
};

}  // namespace ZeltoTouch::Tools
