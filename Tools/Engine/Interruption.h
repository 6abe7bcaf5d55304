#pragma once

#include <csignal>
#include <cstdint>

#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Tools {

// SIGINT as a request to end an offline session early, so that what it has done so far can still
// be finished (a replay's statistics): while one lives, SIGINT only sets a flag the session looks
// at between frames. One at a time; the handler before it returns on destruction.
class InterruptRequest {
public:
    InterruptRequest();
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

    bool requested() const noexcept;

private:
    struct sigaction _previous {};
};

// A clock whose sleeps end early once an interrupt is requested, so that a paced session stops
// within a few milliseconds, not at the end of a long pause.
class InterruptibleClock final : public Util::HostClock {
public:
    InterruptibleClock(const Util::HostClock& base, const InterruptRequest& interrupt) noexcept
        : _base(base), _interrupt(interrupt) {}
    Util::Timebase timebase() const noexcept override { return _base.timebase(); }
    uint64_t machTimeNow() const noexcept override { return _base.machTimeNow(); }
    void sleepMicroseconds(uint64_t microseconds) const noexcept override;

private:
    const Util::HostClock& _base;
    const InterruptRequest& _interrupt;
};

}  // namespace ZeltoTouch::Tools
