/*
 * Hands reports from the report thread to a session thread through a ring of kQueueSize slots
 * under one mutex. add copies a report into the slot after the newest, or counts a drop when it is
 * too long or the ring is full. play wakes once per batch interval, empties the ring oldest first
 * into the pipeline input, then calls batchDone. stop sets a flag under the lock and wakes the
 * waiter.
 */
#include "Tools/Engine/ReportQueueSource.h"

#include <algorithm>
#include <utility>

#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch::Tools {

ReportQueueSource::ReportQueueSource(std::chrono::milliseconds batchInterval, std::function<void()> batchDone)
    : _batchInterval(batchInterval), _batchDone(std::move(batchDone)), _queue(kQueueSize) {}

void ReportQueueSource::add(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept {
    std::lock_guard lock(_lock);
    if (length > kMaxReportLength || _count == _queue.size()) {
        _droppedReports.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The index wraps: with _head 2047 and _count 1, the new report lands in slot (2047 + 1) %
    // 2048 = 0.
    QueuedReport& slot = _queue[(_head + _count++) % _queue.size()];
    slot.timestampMach = timestampMach;
    slot.length = length;
    std::copy(bytes, bytes + length, slot.bytes.begin());
}

void ReportQueueSource::stop() {
    {
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _wake.notify_all();
}

uint64_t ReportQueueSource::machTimeNow() const noexcept { return Util::hostClock().machTimeNow(); }

bool ReportQueueSource::takeBatch(std::vector<QueuedReport>& taken) {
    std::unique_lock lock(_lock);
    // Waits the whole interval unless stopped; a stop returns false at once and leaves any queued
    // reports undelivered.
    _wake.wait_for(lock, _batchInterval, [this] { return _stopping; });
    if (_stopping) return false;
    taken.clear();
    for (; _count > 0; --_count, _head = (_head + 1) % _queue.size()) taken.push_back(_queue[_head]);
    return true;
}

void ReportQueueSource::play(const std::shared_ptr<PipelineInput>& input,
                             const std::function<void(const SourcedFrame&)>& delivered) {
    std::vector<QueuedReport> taken;
    RecordingFrame frame;
    frame.type = RecordingFrame::Type::InputReport;
    while (takeBatch(taken)) {
        for (const QueuedReport& report : taken) {
            frame.timestamp = Util::nanosecondsFromMachTime(report.timestampMach);
            frame.data = ReportBytes(report.bytes.data(), static_cast<size_t>(report.length));
            input->handleInputReport(report.timestampMach, frame.data.data(), frame.data.size());
            delivered({frame, false});
        }
        _batchDone();
    }
}

}  // namespace ZeltoTouch::Tools
