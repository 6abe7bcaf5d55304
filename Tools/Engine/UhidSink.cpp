/*
 * Drives the emulated uhid sensor during a replay. SensorWaiter polls the signal descriptor and
 * the sensor's descriptor together, keeps stop signals and failures instead of throwing, and
 * answers the kernel's requests after each wake; waitFor repeats this until a deadline. UhidSink
 * writes each input report to the sensor and can keep the monotonic time each write began.
 */
#include "Tools/Engine/UhidSink.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

void SensorWaiter::waitOnce(int timeoutMs) noexcept {
    if (stopped()) return;
    pollfd watched[] = {{_signals.signalDescriptor(), POLLIN, 0}, {_sensor.fd(), POLLIN, 0}};
    // An interrupted poll is no failure: this wait just ends early and the caller's loop decides
    // whether to wait again.
    if (::poll(watched, 2, timeoutMs) < 0) {
        if (errno != EINTR) {
            _failure = std::make_exception_ptr(
                std::runtime_error(format("Cannot wait for the kernel: %s", std::strerror(errno))));
        }
        return;
    }
    // Drains every pending signal; SIGUSR1 leaves the stop flag as it is, any other signal sets
    // it, and nothing clears it.
    if (watched[0].revents & POLLIN) {
        while (const int signal = _signals.takeSignal()) _stopSignalled = _stopSignalled || signal != SIGUSR1;
    }
    try {
        _sensor.answerRequests();
    } catch (...) {
        _failure = std::current_exception();
    }
}

void SensorWaiter::waitFor(uint64_t microseconds) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::microseconds(microseconds);
    do {
        // Rounds up, so 1500 µs left polls for 2 ms rather than 1, and clamps into poll's int
        // range.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        waitOnce(static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
    } while (!stopped() && Clock::now() < deadline);
}

void SensorWaiter::waitUntilOpen() {
    while (!stopped() && !_sensor.isOpen()) waitOnce(-1);
}

UhidSink::UhidSink(Platform::EmulatedSensor& sensor, size_t expectedReports)
    : _sensor(sensor), _keepWriteTimes(expectedReports > 0) {
    _writeTimes.reserve(expectedReports);
}

void UhidSink::handleInputReport(uint64_t, const uint8_t* bytes, uint64_t length) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    _sensor.sendInputReport({bytes, static_cast<size_t>(length)});
    if (_keepWriteTimes) {
        _writeTimes.push_back(static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec));
    }
    ++_sent;
}

std::string UhidSink::writeTimesText() const {
    std::string text;
    for (const uint64_t time : _writeTimes) text += std::to_string(time) + "\n";
    return text;
}

}  // namespace ZeltoTouch::Tools
