#pragma once

#include <csignal>

namespace ZeltoTouch::Platform {

// Turns SIGINT, SIGTERM, SIGHUP and SIGUSR1 into wake-ups of a daemon's main loop, alongside the
// wake-ups other threads ask for (a lost device, a timeout that changed). Make it before any
// thread starts: it blocks the four signals for the calling thread, every thread started
// afterwards inherits the mask, and only wait() ever sees them. Signals still pending on
// destruction are taken, then the old mask returns.
class SignalWatcher {
public:
    // Throws std::runtime_error when the kernel refuses the descriptors it needs.
    SignalWatcher();
    ~SignalWatcher();

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Ends the current or next wait(); callable from any thread.
    void wake() noexcept;

    // Returns once a watched signal is pending, wake() was called, or timeoutMs milliseconds
    // passed (-1: no limit). Throws std::runtime_error when waiting fails.
    void wait(int timeoutMs);

    // The next pending watched signal, or 0 when none is pending.
    int takeSignal() noexcept;

    // Readable while a watched signal is pending, for a run loop that waits on descriptors
    // instead of wait().
    int signalDescriptor() const noexcept { return _signalFd; }

private:
    sigset_t _signals{};
    sigset_t _previousMask{};
    int _signalFd = -1;
    int _wakeUpFd = -1;
};

}  // namespace ZeltoTouch::Platform
