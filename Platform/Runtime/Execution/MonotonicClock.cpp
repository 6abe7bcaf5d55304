/*
 * Gives the process a host clock that reads CLOCK_MONOTONIC in nanoseconds and sleeps the calling
 * thread; installMonotonicClock registers one shared instance with Util::setHostClock.
 */
#include "Platform/Runtime/Execution/MonotonicClock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace ZeltoTouch::Platform {

uint64_t MonotonicClock::machTimeNow() const noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds fold into one count: tv_sec 2 and tv_nsec 500 give 2000000500.
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

void MonotonicClock::sleepMicroseconds(uint64_t microseconds) const noexcept {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void installMonotonicClock() noexcept {
    // A function-local static is built once, so repeated calls install the same object.
    static const MonotonicClock clock;
    Util::setHostClock(&clock);
}

}  // namespace ZeltoTouch::Platform
