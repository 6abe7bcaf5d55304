/*
 * Hands out the fixed batches without allocating. claim searches round-robin from _next for a
 * batch whose _claimed flag it can flip to true, copies the events in, and returns a Claim owning
 * that batch. Giving back clears the references, then publishes the free flag with release order.
 */
#include "Service/DispatchBatches.h"

#include <algorithm>

namespace ZeltoTouch {

DispatchBatches::Claim& DispatchBatches::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        // The batch this claim already holds is given back before the other claim's batch is taken
        // over.
        giveBack();
        _batch = std::exchange(other._batch, nullptr);
    }
    return *this;
}

void DispatchBatches::Claim::giveBack() noexcept {
    if (_batch == nullptr) return;
    // Only the used slots are nulled, which lets go of those event references.
    std::fill_n(_batch->_events.begin(), _batch->_count, nullptr);
    _batch->_count = 0;
    _batch->_claimed.store(false, std::memory_order_release);
    _batch = nullptr;
}

DispatchBatches::Claim DispatchBatches::claim(std::span<const HIDEventRef> events) noexcept {
    // A list longer than four events gets an empty claim, and the caller takes the allocating
    // path.
    if (events.size() > kEventsPerBatch) return {};
    const size_t start = _next.load(std::memory_order_relaxed);
    for (size_t i = 0; i < kBatches; ++i) {
        Batch& batch = _batches[(start + i) % kBatches];
        // The acquire exchange pairs with giveBack's release store, so the new owner sees the
        // slots already cleared.
        if (batch._claimed.exchange(true, std::memory_order_acquire)) continue;
        std::copy(events.begin(), events.end(), batch._events.begin());
        batch._count = events.size();
        // Batches are taken in turn, so the one just given back is the last to be reused.
        _next.store(start + i + 1, std::memory_order_relaxed);
        return Claim(&batch);
    }
    return {};
}

}  // namespace ZeltoTouch
