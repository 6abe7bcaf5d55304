// The input report thread and event dispatch of ZeltoTouchHIDService.

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "Platform/Runtime/Diagnostics/Trace.h"
#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Runtime/Execution/Thread.h"
#include "Platform/Runtime/HostServices/HIDDevice.h"
#include "Service/AccelSystem.h"
#include "Service/ZeltoTouchHIDService.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch {

namespace {

// Event codes for Platform::trace, each with up to four arguments: the report probe passes the
// first four report bytes, the batch trace the event count, the event trace the type and phase,
// and the firmware trace the event and its context.
enum TraceCode : uint32_t {
    kTraceInputReport = 0x2B150180,
    kTraceDispatchBatch = 0x2B150184,
    kTraceDispatchEvent = 0x2B150188,
    kTraceFirmwareEvent = 0x2B15018C,
};

// Passed to setRealtimeRoundRobin when the report thread starts; a nonzero status is only logged,
// and the thread keeps reading reports under its default scheduling.
constexpr int kInputReportThreadPriority = 63;
constexpr uint32_t kAccelSamplesPerSecond = 100;
// The device writes each input report into a buffer of this size, which lives on the report
// thread's stack until the run loop stops.
constexpr size_t kReportBufferSize = 512;

// Wraps a callable in the shared std::function that a Pipeline probe slot holds, so removeProbes
// can clear a slot by assigning nullptr.
template <typename Signature, typename Function>
Pipeline::Probe<Signature> makeProbe(Function function) {
    return std::make_shared<std::function<Signature>>(std::move(function));
}

// Gives 0 past the end, so tracing a short report never reads beyond it; a report of length 2
// traces bytes 0 and 1, then 0 and 0.
uint64_t byteOrZero(const uint8_t* bytes, uint64_t length, uint64_t index) {
    return index < length ? bytes[index] : 0;
}

// Folds the context bytes with the first byte most significant, so context {0x01, 0x02} gives
// 0x0102; past eight bytes the earliest bytes are shifted out of the 64 bits.
uint64_t bigEndianContext(const InputReport::FirmwareEvent& event) {
    uint64_t context = 0;
    for (uint8_t byte : event.context) context = (context << 8) | byte;
    return context;
}

}  // namespace

// Only stores the callback; scheduleWithDispatchQueue copies it into the report thread, so a
// change made while a thread runs reaches events only after the next schedule.
void ZeltoTouchHIDService::setEventCallback(ZeltoHIDEventCallback callback, void* target, void* refcon) {
    _log.debug("%@", "setEventCallback:target:refcon:");
    _dispatchEventInfo.callback = callback;
    _dispatchEventInfo.target = target;
    _dispatchEventInfo.refcon = refcon;
}

void ZeltoTouchHIDService::scheduleWithDispatchQueue(const std::shared_ptr<Platform::DispatchQueue>& queue) {
    _log.debug("%@", "scheduleWithDispatchQueue:");
    // A second schedule replaces the first: one thread per service at most.
    stopInputReportThread();

    _dispatchEventInfo.queue = queue;
    _dispatchEventInfo.sender = getServiceInterface();
    if (!queue) {
        _log.error("scheduleWithDispatchQueue: no queue; input reports are not read");
        return;
    }
    if (!_zeltoDevice) {
        _log.error("scheduleWithDispatchQueue: no device (not started); input reports are not read");
        return;
    }
    if (!_dispatchEventInfo.callback) _log.error("scheduleWithDispatchQueue: no event callback; events are dropped");

    // The thread gets its own snapshot, and the hidEventsProbe keeps that snapshot; later changes
    // to _dispatchEventInfo do not reach a running thread.
    const DispatchEventInfo info = _dispatchEventInfo;
    // Starts at 0: the thread signals once when its run loop is published and once when report
    // handling has ended; the wait below takes the first signal and stopInputReportThread takes
    // the second.
    const auto signal = std::make_shared<Platform::Semaphore>(0);
    _inputReportThreadSignal = signal;
    try {
        _inputReportThread = std::thread(
            [this, self = ServiceReference(this), info, device = _zeltoDevice, signal] {
                runInputReportThread(info, device, signal);
            });
    } catch (const std::system_error& error) {
        _log.error("Failed to start the input report thread: %s", error.what());
        // The thread never ran, so no run loop was published and stopInputReportThread will
        // neither wait on this signal nor join.
        _inputReportThreadSignal = nullptr;
        return;
    }
    // Returns once _inputReportRunLoop is set, so a stop that follows right away finds the run
    // loop and can end it.
    signal->wait();
}

// The queue argument is ignored: the service's single report thread is stopped, whatever queue is
// passed.
void ZeltoTouchHIDService::unscheduleWithDispatchQueue(const std::shared_ptr<Platform::DispatchQueue>&) {
    _log.debug("%@", "unscheduleWithDispatchQueue:");
    stopInputReportThread();
    _dispatchEventInfo.queue = nullptr;
}

void ZeltoTouchHIDService::stopInputReportThread() {
    if (_inputReportRunLoop) {
        _log.debug("signalling input report thread to exit");
        // Clearing the member first makes a second call, such as an unschedule after a reschedule,
        // skip the wait and only join.
        const auto runLoop = std::exchange(_inputReportRunLoop, nullptr);
        // Queued in the thread's own mode, the stop is not lost even if the loop is not turning yet.
        runLoop->perform(kInputReportsRunLoopMode, [] { Platform::RunLoop::current()->stop(); });
        // Wakes a loop that is blocked waiting for a source, so it runs the queued stop block.
        runLoop->wakeUp();
        _log.debug("waiting for input report thread to exit");
        // Takes the thread's second signal, which is given after the device is unscheduled and the
        // probes are removed.
        _inputReportThreadSignal->wait();
        _inputReportThreadSignal = nullptr;
        _log.debug("input report thread exited");
    }
    if (_inputReportThread.joinable()) _inputReportThread.join();
}

void ZeltoTouchHIDService::runInputReportThread(const DispatchEventInfo& info,
                                                const std::shared_ptr<Platform::HIDDevice>& device,
                                                const std::shared_ptr<Platform::Semaphore>& signal) {
    Platform::setCurrentThreadName("zelto-input");
    _log.debug("input report thread start");
    // Set before the first signal, so the scheduling thread sees it as soon as its wait returns.
    _inputReportRunLoop = Platform::RunLoop::current();
    signal->signal();
    handleInputReports(info, device);
    signal->signal();
    _log.debug("input report thread end");
}

void ZeltoTouchHIDService::handleInputReports(DispatchEventInfo info,
                                              const std::shared_ptr<Platform::HIDDevice>& device) {
    // Applied to the report thread itself, so only report handling runs at this priority.
    if (const int status = Platform::setRealtimeRoundRobin(kInputReportThreadPriority); status != 0) {
        _log.error("pthread_setschedparam failed: %d", status);
    }

    const auto runLoop = Platform::RunLoop::current();
    // Held in an optional so that a failed construction leaves reports still read, only without
    // accelerometer samples; it is destroyed when the run loop has stopped.
    std::optional<AccelSystem> accel;
    try {
        accel.emplace(runLoop, kInputReportsRunLoopMode, kAccelSamplesPerSecond,
                      [this](const HIDEvent& event) { handleAccelerometerEvent(event); });
    } catch (const std::exception& error) {
        _log.error("Failed to create accel system: %s", error.what());
    }

    // Installed before the device is scheduled, so the first report already finds the probes.
    installProbes(info);

    std::array<uint8_t, kReportBufferSize> reportBuffer{};
    device->registerInputReportCallback(reportBuffer.data(), reportBuffer.size(), inputReportCallback, this);
    device->scheduleWithRunLoop(runLoop, kInputReportsRunLoopMode);

    // Returns only when the stop block queued by stopInputReportThread runs.
    runLoop->runInMode(kInputReportsRunLoopMode);

    // Unscheduling and then clearing the callback ensures that no report is written into the stack
    // buffer after this function returns.
    device->unscheduleFromRunLoop(runLoop, kInputReportsRunLoopMode);
    device->registerInputReportCallback(reportBuffer.data(), reportBuffer.size(), nullptr, nullptr);

    removeProbes();
}

void ZeltoTouchHIDService::installProbes(const DispatchEventInfo& info) {
    // The report path runs the probes under the same lock, so it never sees a half-installed or
    // half-removed set.
    std::lock_guard lock(_pipelineLock);
    Pipeline& pipeline = *_pipeline;
    using Bytes = void(uint64_t, const uint8_t*, uint64_t);

    pipeline.inputReportProbe = makeProbe<Bytes>([this](uint64_t, const uint8_t* bytes, uint64_t length) {
        Platform::trace(kTraceInputReport, byteOrZero(bytes, length, 0), byteOrZero(bytes, length, 1),
                        byteOrZero(bytes, length, 2), byteOrZero(bytes, length, 3));
        _log.debug("Input report probe");
    });
    pipeline.invalidInputReportProbe = makeProbe<Bytes>([this](uint64_t, const uint8_t* bytes, uint64_t length) {
        if (length != 0) {
            _log.debug("Invalid input report with ID %ju", bytes[0]);
        } else {
            _log.debug("Invalid input report len==0");
        }
    });
    pipeline.firmwareEventProbe = makeProbe<void(uint64_t, const InputReport::FirmwareEvent&)>(
        [this](uint64_t, const InputReport::FirmwareEvent& event) {
            const uint64_t context = bigEndianContext(event);
            Platform::trace(kTraceFirmwareEvent, event.event, context, 0, 0);
            _log.log("Firmware event probe; event: %jx, context: %jx", event.event, context);
        });
    pipeline.imageProbe = makeProbe<void(uint64_t, const InputReport::Image&)>(
        [this](uint64_t, const InputReport::Image& image) {
            _log.log("Received image frame: %ju", image.frameNumber);
        });
    pipeline.disjointImageProbe = makeProbe<void(uint64_t, uint32_t, const InputReport::Image&)>(
        [this](uint64_t timestamp, uint32_t previousFrameNumber, const InputReport::Image& image) {
            // Admission is decided by time, so a burst of disjoint frames logs a few lines, and
            // leftOutBefore counts the ones skipped since the last logged one.
            const auto admission = _disjointImageLog.admit(Util::nanosecondsFromMachTime(timestamp));
            if (!admission.log) return;
            if (admission.leftOutBefore != 0) {
                _log.error("Disjoint image: %ju more were not logged", admission.leftOutBefore);
            }
            _log.error("Disjoint image (frame number: %ju -> %ju)\n\n", previousFrameNumber, image.frameNumber);
        });
    pipeline.hidEventsProbe = makeProbe<void(uint64_t, const HIDEventList&)>(
        [this, info](uint64_t, const HIDEventList& events) { handleHIDEvents(info, events); });
}

void ZeltoTouchHIDService::removeProbes() {
    std::lock_guard lock(_pipelineLock);
    Pipeline& pipeline = *_pipeline;
    pipeline.inputReportProbe = nullptr;
    pipeline.invalidInputReportProbe = nullptr;
    pipeline.firmwareEventProbe = nullptr;
    pipeline.imageProbe = nullptr;
    pipeline.disjointImageProbe = nullptr;
    pipeline.hidEventsProbe = nullptr;
}

// Runs under _pipelineLock, inside the report path.
void ZeltoTouchHIDService::handleHIDEvents(const DispatchEventInfo& info, const HIDEventList& events) {
    _log.debug("HID events probe: %ju event(s)", events.size());
    for (const HIDEventRef& event : events) {
        // Each digitizer event in the list calls arm, even when the list holds several.
        if (event->type() == kHIDEventTypeDigitizer) _accel.arm();
    }
    if (events.empty()) return;
    _log.debug("Dispatch %ju event(s) takeoff", events.size());
    submitPendingDispatch();  // a second list within one report goes after the first
    // A claimed batch is not queued yet: it waits in _pendingDispatch until the report ends
    // (handleInputReport submits it after releasing the lock) or until another list in the same
    // report arrives.
    if (auto claim = _dispatchBatches.claim(events)) {
        _pendingDispatch = {std::move(claim), info};
        return;
    }
    // Every batch still waits on the queue, or the list is too long for one: the events go in a
    // block of their own, late but in order.
    info.queue->async([this, self = ServiceReference(this), copy = events, info] { dispatchEvents(info, copy); });
}

void ZeltoTouchHIDService::submitPendingDispatch() {
    // Called under the pipeline lock from handleHIDEvents and after the lock from
    // handleInputReport; with nothing claimed it does nothing.
    if (!_pendingDispatch.claim) return;
    PendingDispatch pending = std::move(_pendingDispatch);
    const std::shared_ptr<Platform::DispatchQueue> queue = pending.info.queue;
    Platform::DispatchQueue::TaskStorage& storage = pending.claim.batch().taskStorage();
    // The block is placed in the claimed batch's task storage and owns the claim, so it reads the
    // events from the batch when it runs on the queue.
    queue->asyncInPlace(storage, [this, self = ServiceReference(this), pending = std::move(pending)] {
        dispatchEvents(pending.info, pending.claim.batch().events());
    });
}

// On the host's queue, without any lock: only the block's own copies are touched.
void ZeltoTouchHIDService::dispatchEvents(const DispatchEventInfo& info, std::span<const HIDEventRef> events) const {
    Platform::trace(kTraceDispatchBatch, events.size(), 0, 0, 0);
    _log.debug("Dispatch %ju event(s) land", events.size());
    for (const HIDEventRef& event : events) {
        Platform::trace(kTraceDispatchEvent, event->type(), event->phase(), 0, 0);
        _log.log("Dispatch event: %@", *event);
        // A null callback drops every event; this was already logged when the thread was
        // scheduled.
        if (info.callback) info.callback(info.target, info.refcon, info.sender, event.get(), 0);
    }
}

void ZeltoTouchHIDService::inputReportCallback(void* context, ZeltoReturn, void*, uint32_t reportType,
                                               uint32_t reportID, uint8_t* report, uint64_t reportLength,
                                               uint64_t timestampMach) {
    // The context is the service registered as the callback target; the report ID is narrowed to 8
    // bits, so 0x1A5 arrives as 0xA5.
    static_cast<ZeltoTouchHIDService*>(context)->handleInputReport(reportType, static_cast<uint8_t>(reportID), report,
                                                                   reportLength, timestampMach);
}

void ZeltoTouchHIDService::handleInputReport(uint32_t reportType, uint8_t reportID, const uint8_t* report,
                                             uint64_t reportLength, uint64_t deviceTimestamp) {
    _log.debug("Received input report (type %ju, reportID %ju, reportLength %ju, timestampMach %ju)", reportType,
               reportID, reportLength, deviceTimestamp);
    {
        std::lock_guard lock(_pipelineLock);
        // The host clock stamps the report on arrival; the device's timestamp is only logged.
        const uint64_t now = Util::hostClock().machTimeNow();
        _recording.handleInputReport(now, report, reportLength);
    }
    // Queues the batch this report claimed, after the lock is released, so the queue never
    // receives it while the lock is held.
    submitPendingDispatch();
}

void ZeltoTouchHIDService::handleAccelerometerEvent(const HIDEvent& event) {
    // The host clock stamps each sample on arrival rather than the event, and the doubles are
    // narrowed to float.
    const AccelSample sample{
        .timestamp = Util::hostClock().machTimeNow(),
        .x = static_cast<float>(event.doubleValue(kHIDEventFieldAccelerometerX)),
        .y = static_cast<float>(event.doubleValue(kHIDEventFieldAccelerometerY)),
        .z = static_cast<float>(event.doubleValue(kHIDEventFieldAccelerometerZ)),
    };
    // handleSample writes into _recording, which the report path also uses under this lock.
    std::lock_guard lock(_pipelineLock);
    _accel.handleSample(sample, _recording);
}

}  // namespace ZeltoTouch
