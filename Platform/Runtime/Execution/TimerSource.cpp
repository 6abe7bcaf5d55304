/*
 * Implements a repeating timer source on an asio steady_timer; RunLoopSource calls startWaiting on
 * attach, rearm after each firing and stopWaiting on detach.
 */
#include "Platform/Runtime/Execution/TimerSource.h"

#include <stdexcept>

namespace ZeltoTouch::Platform {

TimerSource::TimerSource(std::chrono::nanoseconds interval, std::function<void()> callback)
    : RunLoopSource(std::move(callback)), _interval(interval) {
    // A zero interval would make every rearm expire at once.
    if (interval <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("TimerSource: the interval must be positive");
}

void TimerSource::startWaiting(asio::io_context& io) {
    _timer.emplace(io);
    _timer->expires_after(_interval);
    _timer->async_wait(guarded([this] { fired(); }));
}

void TimerSource::rearm() {
    // Adding to the previous expiry, not to now, keeps the schedule: with 10 ms, a firing handled
    // at 13 ms still re-arms for 20 ms.
    _timer->expires_at(_timer->expiry() + _interval);
    _timer->async_wait(guarded([this] { fired(); }));
}

// Destroying the timer aborts its wait, and guarded ignores that error.
void TimerSource::stopWaiting() noexcept { _timer.reset(); }

}  // namespace ZeltoTouch::Platform
