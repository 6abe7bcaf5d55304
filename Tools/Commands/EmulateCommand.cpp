// zelto-touch emulate: makes the sensor in the kernel through uhid and plays a recording's input
// reports into it at their recorded pace, so that `run`, the udev rule and the service can be
// tried on a machine without the hardware.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <utility>

#include "Host/Format.h"
#include "Platform/Linux/EmulatedSensor.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/HostClock.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {

namespace {

using Platform::EmulatedSensor;

struct EmulateOptions {
    std::string path;
    PacingOptions pacing;
    bool loop = false;
    std::string uhidPath = std::string(Platform::UhidDevice::kDefaultPath);
    int standInFd = -1;
};

// Waits for time to pass, a stop signal or the kernel's requests, and answers the requests
// while it waits: a reader asking for a feature report must not wait for the next report's
// turn. A stop signal or the first failure ends every later wait at once; stopped() and
// rethrowFailure() hand them to the playback loop, since the clock that waits may not throw.
class SensorWaiter {
public:
    SensorWaiter(EmulatedSensor& sensor, Platform::SignalWatcher& signals) : _sensor(sensor), _signals(signals) {}

    // Waits up to timeoutMs (-1: without limit) for something to happen and handles it.
    void waitOnce(int timeoutMs) noexcept {
        if (stopped()) return;
        pollfd watched[] = {{_signals.signalDescriptor(), POLLIN, 0}, {_sensor.fd(), POLLIN, 0}};
        if (::poll(watched, 2, timeoutMs) < 0) {
            if (errno != EINTR) _failure = std::make_exception_ptr(std::runtime_error(
                                    format("Cannot wait for the kernel: %s", std::strerror(errno))));
            return;
        }
        if (watched[0].revents & POLLIN) {
            while (const int signal = _signals.takeSignal()) _stopSignalled = _stopSignalled || signal != SIGUSR1;
        }
        try {
            _sensor.answerRequests();
        } catch (...) {
            _failure = std::current_exception();
        }
    }

    // Answers the kernel until `microseconds` have passed or the waiting is stopped.
    void waitFor(uint64_t microseconds) noexcept {
        const auto deadline = Clock::now() + std::chrono::microseconds(microseconds);
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitOnce(static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
        } while (!stopped() && Clock::now() < deadline);
    }

    void waitUntilOpen() {
        while (!stopped() && !_sensor.isOpen()) waitOnce(-1);
    }

    bool stopped() const noexcept { return _stopSignalled || _failure; }
    void rethrowFailure() const {
        if (_failure) std::rethrow_exception(_failure);
    }

private:
    using Clock = std::chrono::steady_clock;

    EmulatedSensor& _sensor;
    Platform::SignalWatcher& _signals;
    bool _stopSignalled = false;
    std::exception_ptr _failure;
};

// The installed clock's time, with a sleep that keeps answering the sensor: the recording's own
// playback then paces the reports exactly as `replay` does.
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

// The end of the playback chain: input reports go to the sensor; state writes and metadata
// (accelerometer samples) are the host's side of the recording and have no place on the wire.
class SensorReportSink final : public PipelineInput {
public:
    explicit SensorReportSink(EmulatedSensor& sensor) : _sensor(sensor) {}

    void setState(uint64_t, const std::string&, const PropertyValue&) override {}
    void handleInputReport(uint64_t, const uint8_t* bytes, uint64_t length) override {
        _sensor.sendInputReport({bytes, static_cast<size_t>(length)});
        ++_sent;
    }
    void handleMetadata(uint64_t, const std::string&, const PropertyValue&) override {}

    uint64_t sentCount() const noexcept { return _sent; }

private:
    EmulatedSensor& _sensor;
    uint64_t _sent = 0;
};

std::unique_ptr<Platform::UhidDevice> makeDevice(const EmulateOptions& options) {
    if (options.standInFd < 0) return Platform::UhidDevice::open(options.uhidPath, EmulatedSensor::deviceDescription());
    if (::fcntl(options.standInFd, F_GETFD) < 0) {
        throw std::runtime_error(format("Descriptor %d is not open", options.standInFd));
    }
    return std::make_unique<Platform::UhidDevice>(options.standInFd, EmulatedSensor::deviceDescription());
}

size_t inputReportCount(const PipelineRecording& recording) {
    const auto& frames = recording.frames();
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [](const auto& frame) {
        return frame.type == PipelineRecording::Frame::Type::InputReport;
    }));
}

void emulate(const EmulateOptions& options) {
    PipelineRecording recording = loadRecordingFile(options.path).recording;
    if (inputReportCount(recording) == 0) throw std::runtime_error(format("%s holds no input reports", options.path));

    Platform::SignalWatcher signals;  // before the device exists, so that no signal can leave it behind
    EmulatedSensor sensor(makeDevice(options));
    SensorWaiter waiter(sensor, signals);
    printText(stderr,
              "Made the virtual sensor \"%s\" (5a54:0001); playback starts when a program opens it. SIGINT "
              "or SIGTERM end.\n",
              EmulatedSensor::kName);
    waiter.waitUntilOpen();

    auto sink = std::make_shared<SensorReportSink>(sensor);
    recording.pipeline = sink;
    const AnsweringClock clock(Util::hostClock(), waiter);
    bool shortenedWaitReported = false;
    do {
        recording.playReset(clock);
        while (!waiter.stopped() && recording.playCanContinue()) {
            const bool shortened = recording.playNextFrame(options.pacing.speed, options.pacing.maxWaitMicroseconds());
            if (shortened && !std::exchange(shortenedWaitReported, true)) {
                printText(stderr, "%s\n", options.pacing.shortenedWaitNote());
            }
            waiter.waitOnce(0);  // frames without a gap between them do not sleep
        }
    } while (options.loop && !waiter.stopped());
    waiter.rethrowFailure();
    printText(stderr, "Sent %ju input reports; removing the virtual sensor\n", static_cast<uintmax_t>(sink->sentCount()));
}

}  // namespace

void addEmulateCommand(CLI::App& app) {
    auto options = std::make_shared<EmulateOptions>();
    auto* command = app.add_subcommand(
        "emulate", "Make a virtual sensor through uhid and play a recording's input reports into the kernel");
    command->footer(
        "The virtual sensor has the sensor's IDs (5a54:0001), so `zelto-touch run` and the udev rule take it for\n"
        "the real one. Playback starts when a program opens the sensor and is paced as recorded, pauses cut to\n"
        "--max-wait; the sensor is removed at the end (with --loop: on SIGINT or SIGTERM). Needs /dev/uhid\n"
        "(modprobe uhid) and root.");
    command->add_option("FILE", options->path, "Recording container (JSON, version 0, 1 or 2)")->required();
    addPacingOptions(*command, options->pacing);
    command->add_flag("--loop", options->loop, "Play the recording again and again until SIGINT or SIGTERM");
    // Stand-ins, for tests and unusual systems.
    auto* uhid = command->add_option("--uhid", options->uhidPath, "The uhid device")->group("")->capture_default_str();
    command
        ->add_option("--stand-in-fd", options->standInFd,
                     "Exchange uhid events over this inherited descriptor (one per read or write) instead of --uhid")
        ->group("")
        ->excludes(uhid);
    command->callback([options] { runCommand([&] { emulate(*options); }); });
}

}  // namespace ZeltoTouch::Tools
