// zelto-touch emulate: makes the sensor in the kernel through uhid and plays a recording's input
// reports into it at their recorded pace, so that `run`, the udev rule and the service can be
// tried on a machine without the hardware.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <utility>

#include "Host/Format.h"
#include "Platform/Linux/EmulatedSensor.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Shared/Util/HostClock.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Engine/RecordingSource.h"
#include "Tools/Engine/UhidSink.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {

namespace {

using Platform::EmulatedSensor;

// Holds the settings for one emulate run; a standInFd of -1 means the device is opened at uhidPath
// instead.
struct EmulateOptions {
    std::string path;
    PacingOptions pacing;
    bool loop = false;
    std::string writeTimesPath;  // for timing the kernel's round trip
    bool force = false;
    std::string uhidPath = std::string(Platform::UhidDevice::kDefaultPath);
    int standInFd = -1;
};

std::unique_ptr<Platform::UhidDevice> makeDevice(const EmulateOptions& options) {
    if (options.standInFd < 0) return Platform::UhidDevice::open(options.uhidPath, EmulatedSensor::deviceDescription());
    if (::fcntl(options.standInFd, F_GETFD) < 0) {
        throw std::runtime_error(format("Descriptor %d is not open", options.standInFd));
    }
    return std::make_unique<Platform::UhidDevice>(options.standInFd, EmulatedSensor::deviceDescription());
}

// Counts only the InputReport frames, the ones played into the device. The count rejects
// recordings that hold none and sizes the sink's record of write times.
size_t inputReportCount(const PipelineRecording& recording) {
    const auto& frames = recording.frames();
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [](const auto& frame) {
        return frame.type == PipelineRecording::Frame::Type::InputReport;
    }));
}

void emulate(const EmulateOptions& options) {
    PipelineRecording recording = loadRecordingFile(options.path).recording;
    const size_t reports = inputReportCount(recording);
    if (reports == 0) throw std::runtime_error(format("%s holds no input reports", options.path));
    std::optional<OutputFile> writeTimesFile;
    // The write-times file is set up before the sensor is made.
    if (!options.writeTimesPath.empty()) writeTimesFile.emplace(options.writeTimesPath, options.force);

    Platform::SignalWatcher signals;  // before the device exists, so that no signal can leave it behind
    EmulatedSensor sensor(makeDevice(options));
    SensorWaiter waiter(sensor, signals);
    printText(stderr,
              "Made the virtual sensor \"%s\" (5a54:0001); playback starts when a program opens it. SIGINT "
              "or SIGTERM end.\n",
              EmulatedSensor::kName);
    // Blocks until a program opens the virtual sensor, as the message above says; playback does
    // not start before that.
    waiter.waitUntilOpen();

    // The sink is given the report count only when write times are to be saved, and 0 otherwise.
    auto sink = std::make_shared<UhidSink>(sensor, writeTimesFile ? reports : 0);
    const AnsweringClock clock(Util::hostClock(), waiter);
    RecordingSource source(std::move(recording), {options.pacing.speed, false, options.pacing.maxWaitMicroseconds()},
                           clock);
    bool shortenedWaitReported = false;
    while (!waiter.stopped()) {
        source.play(sink, [&](const SourcedFrame& frame) {
            // std::exchange returns the old flag and sets it to true, so the shortened-wait note
            // is printed once per command, even across --loop passes.
            if (frame.waitShortened && !std::exchange(shortenedWaitReported, true)) {
                printText(stderr, "%s\n", options.pacing.shortenedWaitNote());
            }
            waiter.waitOnce(0);  // frames without a gap between them do not sleep
            // Stop is checked after every frame, so a signal ends playback within one frame.
            if (waiter.stopped()) source.stop();
        });
        // Without --loop the recording plays once; with it, passes repeat until the waiter reports
        // a stop.
        if (!options.loop) break;
    }
    // A failure the waiter caught during playback is rethrown only here, before the write times
    // are saved, so a failed run writes none.
    waiter.rethrowFailure();
    if (writeTimesFile) writeTimesFile->write(sink->writeTimesText());
    printText(stderr, "Sent %ju input reports; removing the virtual sensor\n",
              static_cast<uintmax_t>(sink->sentCount()));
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
    auto* loop =
        command->add_flag("--loop", options->loop, "Play the recording again and again until SIGINT or SIGTERM");
    command
        ->add_option("--write-times", options->writeTimesPath,
                     "Save when each report's write to uhid began (CLOCK_MONOTONIC ns, a line each) at the end")
        ->excludes(loop);
    command->add_flag("--force", options->force, "Replace the --write-times file if it exists");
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
