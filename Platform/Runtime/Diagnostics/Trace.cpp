/*
 * Sends each trace point to a static probe and, when one is installed, to one process-wide
 * observer held in a function-local slot. An atomic flag lets trace skip the mutex when no
 * observer is set. Otherwise trace copies the shared_ptr under the mutex and calls the observer
 * outside it, so a slow observer holds up neither setTraceObserver nor other tracing threads.
 */
#include "Platform/Runtime/Diagnostics/Trace.h"

#include <atomic>
#include <sys/sdt.h>

namespace ZeltoTouch::Platform {

namespace {

struct ObserverSlot {
    std::atomic<bool> installed{false};
    std::mutex lock;
    std::shared_ptr<TraceObserver> observer;
};

ObserverSlot& observerSlot() {
    static ObserverSlot slot;
    return slot;
}

}  // namespace

void trace(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d) noexcept {
    STAP_PROBE5(zelto_touch, trace, code, a, b, c, d);
    ObserverSlot& slot = observerSlot();
    // Acquire pairs with the release store in setTraceObserver. A stale true after removal only
    // leads to taking the lock and finding no observer.
    if (!slot.installed.load(std::memory_order_acquire)) return;
    std::shared_ptr<TraceObserver> observer;
    {
        std::lock_guard lock(slot.lock);
        observer = slot.observer;
    }
    if (observer) {
        try {
            observer->traced(code, a, b, c, d);
        } catch (...) {
            // An observer is a diagnostic aid; its failure must not reach the traced code.
        }
    }
}

void setTraceObserver(std::shared_ptr<TraceObserver> observer) {
    ObserverSlot& slot = observerSlot();
    std::lock_guard lock(slot.lock);
    slot.installed.store(observer != nullptr, std::memory_order_release);
    slot.observer = std::move(observer);
}

void TraceRecorder::traced(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    std::lock_guard lock(_lock);
    _records.push_back({code, {a, b, c, d}});
}

std::vector<TraceRecorder::Record> TraceRecorder::records() const {
    std::lock_guard lock(_lock);
    return _records;
}

std::vector<TraceRecorder::Record> TraceRecorder::recordsWithCode(uint32_t code) const {
    std::vector<Record> matching;
    // Filters a snapshot taken by records, so the lock is not held during the scan.
    for (const Record& record : records()) {
        if (record.code == code) matching.push_back(record);
    }
    return matching;
}

ScopedTraceRecorder::ScopedTraceRecorder() : _recorder(std::make_shared<TraceRecorder>()) {
    setTraceObserver(_recorder);
}

ScopedTraceRecorder::~ScopedTraceRecorder() { setTraceObserver(nullptr); }

}  // namespace ZeltoTouch::Platform
