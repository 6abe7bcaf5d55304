#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <utility>

#include "Host/HIDEvent.h"
#include "Platform/Runtime/Execution/DispatchQueue.h"

namespace ZeltoTouch {

// A report's events on their way to the host's queue, in storage made once: the report thread
// copies the event references into a free batch and submits the task kept in the batch, so the
// hand-over allocates nothing. A batch is free again once its task has delivered it; when every
// batch is still waiting (a queue far behind) or a list does not fit, the caller hands the events
// over the allocating way.
class DispatchBatches {
public:
    static constexpr size_t kBatches = 32;  // reports whose events may wait on the queue at once
    static constexpr size_t kEventsPerBatch = 4;

    class Batch {
    public:
        std::span<const HIDEventRef> events() const noexcept { return {_events.data(), _count}; }
        Platform::DispatchQueue::TaskStorage& taskStorage() noexcept { return _task; }

    private:
        friend class DispatchBatches;
        std::array<HIDEventRef, kEventsPerBatch> _events;
        size_t _count = 0;
        std::atomic<bool> _claimed{false};
        Platform::DispatchQueue::TaskStorage _task;
    };

    // A claimed batch, given back (its events let go) when the claim ends: after its task has
    // run, or when a task that never ran is destroyed.
    class Claim {
    public:
        Claim() = default;
        explicit Claim(Batch* batch) noexcept : _batch(batch) {}
        Claim(Claim&& other) noexcept : _batch(std::exchange(other._batch, nullptr)) {}
        Claim& operator=(Claim&& other) noexcept;
        ~Claim() { giveBack(); }

        explicit operator bool() const noexcept { return _batch != nullptr; }
        Batch& batch() const noexcept { return *_batch; }

    private:
        void giveBack() noexcept;
        Batch* _batch = nullptr;
    };

    DispatchBatches() = default;
    DispatchBatches(const DispatchBatches&) = delete;
    DispatchBatches& operator=(const DispatchBatches&) = delete;

    // A free batch holding references to `events`; empty when the list does not fit or no
    // batch is free. Any thread; never allocates, never waits.
    Claim claim(std::span<const HIDEventRef> events) noexcept;

private:
    std::array<Batch, kBatches> _batches;
    std::atomic<size_t> _next{0};  // where the search for a free batch starts
};

}  // namespace ZeltoTouch
