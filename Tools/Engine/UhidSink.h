#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Linux/EmulatedSensor.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Tools {

// Waits for time to pass, a stop signal or the kernel's requests, and answers the requests
// while it waits: a reader asking for a feature report must not wait for the next report's
// turn. A stop signal or the first failure ends every later wait at once; stopped() and
// rethrowFailure() hand them to the playback, since the clock that waits may not throw.
class SensorWaiter {
public:
    SensorWaiter(Platform::EmulatedSensor& sensor, Platform::SignalWatcher& signals)
        : _sensor(sensor), _signals(signals) {}

    // Waits up to timeoutMs (-1: without limit) for something to happen and handles it.
    void waitOnce(int timeoutMs) noexcept;
    // Answers the kernel until `microseconds` have passed or the waiting is stopped.
    void waitFor(uint64_t microseconds) noexcept;
    void waitUntilOpen();

    bool stopped() const noexcept { return _stopSignalled || _failure; }
    void rethrowFailure() const {
        if (_failure) std::rethrow_exception(_failure);
    }

private:
    Platform::EmulatedSensor& _sensor;
    Platform::SignalWatcher& _signals;
    bool _stopSignalled = false;
    std::exception_ptr _failure;
};

// A clock's time, with a sleep that keeps answering the sensor: a source paced through it then
// plays the reports exactly as `replay` does, and the process-wide clock stays as it is.
class AnsweringClock final : public Util::HostClock {
public:
    AnsweringClock(const Util::HostClock& base, SensorWaiter& waiter) noexcept : _base(base), _waiter(waiter) {}
    Util::Timebase timebase() const noexcept override { return _base.timebase(); }
    uint64_t machTimeNow() const noexcept override { return _base.machTimeNow(); }
    void sleepMicroseconds(uint64_t microseconds) const noexcept override { _waiter.waitFor(microseconds); }

private:
    const Util::HostClock& _base;
    SensorWaiter& _waiter;
};

// The uhid sensor as the end of a source's frames: input reports go to the kernel; state writes
// and metadata (accelerometer samples) are the host's side of a recording and have no place on
// the wire. Asked to, it keeps each write's time (CLOCK_MONOTONIC, ns, taken as the write begins)
// for timing the kernel's round trip, in room made beforehand for the reports it expects.
class UhidSink final : public PipelineInput {
public:
    // expectedReports: how many write times to keep room for; 0 keeps none.
    UhidSink(Platform::EmulatedSensor& sensor, size_t expectedReports);

    void setState(uint64_t, const std::string&, const PropertyValue&) override {}
    void handleInputReport(uint64_t, const uint8_t* bytes, uint64_t length) override;
    void handleMetadata(uint64_t, const std::string&, const PropertyValue&) override {}

    uint64_t sentCount() const noexcept { return _sent; }
    // A line per report written: the nanoseconds its write began.
    std::string writeTimesText() const;

private:
    Platform::EmulatedSensor& _sensor;
    uint64_t _sent = 0;
    const bool _keepWriteTimes;
    std::vector<uint64_t> _writeTimes;
};

}  // namespace ZeltoTouch::Tools
