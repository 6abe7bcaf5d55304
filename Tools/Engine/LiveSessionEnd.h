#pragma once

#include <functional>

#include "Platform/Linux/SignalWatcher.h"

namespace ZeltoTouch::Tools {

// Why a live session ended: a stop signal (SIGINT, SIGTERM or SIGHUP), or its source's end (the
// sensor was lost, the simulated one played its script).
struct SessionEnd {
    int stopSignal = 0;  // 0: the source ended

    bool stopped() const noexcept { return stopSignal != 0; }
};

// What the main thread looks after while a live session runs.
struct SessionWatch {
    std::function<bool()> sourceEnded;  // looked at on every wake-up
    std::function<void()> saveNow = {};  // on SIGUSR1; may be empty
    // The longest wait before sourceEnded and tick are looked at again (-1: until woken).
    std::function<int()> timeoutMs = [] { return -1; };
    std::function<void()> tick = [] {};  // after every wake-up (due key repetitions)
};

// Waits on the signals until a stop signal or the source's end, saving on SIGUSR1 meanwhile.
SessionEnd waitForEnd(Platform::SignalWatcher& signals, const SessionWatch& watch);

}  // namespace ZeltoTouch::Tools
