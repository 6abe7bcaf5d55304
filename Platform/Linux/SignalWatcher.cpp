/*
 * Routes four signals through a signalfd, and wake-ups from other threads through an eventfd, so
 * one poll in wait() covers both. Each failure path in the constructor restores the earlier mask
 * and closes what was already opened.
 */
#include "Platform/Linux/SignalWatcher.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "Host/Format.h"

namespace ZeltoTouch::Platform {

SignalWatcher::SignalWatcher() {
    sigemptyset(&_signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&_signals, signal);
    // Blocked signals stay pending instead of taking their default action, and only pending
    // signals can be read from the signalfd.
    pthread_sigmask(SIG_BLOCK, &_signals, &_previousMask);
    _signalFd = signalfd(-1, &_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (_signalFd < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
        throw std::runtime_error(format("Cannot watch for signals: %s", std::strerror(error)));
    }
    _wakeUpFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeUpFd < 0) {
        const int error = errno;
        ::close(_signalFd);
        pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
        throw std::runtime_error(format("Cannot create an event descriptor: %s", std::strerror(error)));
    }
}

SignalWatcher::~SignalWatcher() {
    // A signal that came during the shutdown would end the process once unblocked.
    while (takeSignal() != 0) {
    }
    ::close(_wakeUpFd);
    ::close(_signalFd);
    pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
}

void SignalWatcher::wake() noexcept {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(_wakeUpFd, &one, sizeof one);
}

void SignalWatcher::wait(int timeoutMs) {
    pollfd watched[] = {{_signalFd, POLLIN, 0}, {_wakeUpFd, POLLIN, 0}};
    // EINTR counts as an ordinary return; the caller checks takeSignal and waits again.
    if (::poll(watched, 2, timeoutMs) < 0 && errno != EINTR) {
        throw std::runtime_error(format("Cannot wait for events: %s", std::strerror(errno)));
    }
    if (watched[1].revents & POLLIN) {
        // Reading an eventfd returns its counter and resets it to zero. Several wake() calls
        // therefore end a single wait, and the next wait blocks again.
        uint64_t count;
        [[maybe_unused]] const auto read = ::read(_wakeUpFd, &count, sizeof count);
    }
}

int SignalWatcher::takeSignal() noexcept {
    signalfd_siginfo info{};
    return ::read(_signalFd, &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace ZeltoTouch::Platform
