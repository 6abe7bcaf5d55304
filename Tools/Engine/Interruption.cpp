/*
 * Turns SIGINT into a flag. InterruptRequest installs a handler that only sets a sig_atomic_t, and
 * its destructor restores the earlier handler. InterruptibleClock sleeps in slices of at most 20
 * ms and checks the flag between slices.
 */
#include "Tools/Engine/Interruption.h"

#include <algorithm>

namespace ZeltoTouch::Tools {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;

void noteInterrupt(int) { interruptRequested = 1; }

constexpr uint64_t kLongestSleepMicroseconds = 20'000;  // how late an interrupt may be noticed

}  // namespace

InterruptRequest::InterruptRequest() {
    // Clears any flag left over from an earlier request.
    interruptRequested = 0;
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // The earlier handler is saved so that the destructor can put it back.
    sigaction(SIGINT, &action, &_previous);
}

InterruptRequest::~InterruptRequest() { sigaction(SIGINT, &_previous, nullptr); }

bool InterruptRequest::requested() const noexcept { return interruptRequested != 0; }

void InterruptibleClock::sleepMicroseconds(uint64_t microseconds) const noexcept {
    while (microseconds > 0 && !_interrupt.requested()) {
        // For example, a 50 ms sleep runs as 20, 20 and 10 ms, with a check for an interrupt
        // before each slice.
        const uint64_t step = std::min(microseconds, kLongestSleepMicroseconds);
        _base.sleepMicroseconds(step);
        microseconds -= step;
    }
}

}  // namespace ZeltoTouch::Tools
