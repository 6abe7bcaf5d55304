/*
 * Turns the field-recording command-line options into a recorder for each sensor session.
 * addFieldRecordingOptions binds four flags to a FieldRecordingOptions. recorderFor later makes
 * the sensor's folder under FOLDER/SENSOR and a FieldRecorder with the idle gap, the limits and a
 * clock that gives the host time in nanoseconds. The three limit flags need --field-recordings, so
 * giving one alone is a command-line error.
 */
#include "Tools/Engine/FieldRecordingOptions.h"

#include <filesystem>
#include <utility>

#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch::Tools {

std::unique_ptr<FieldRecorder> FieldRecordingOptions::recorderFor(
    const std::string& sensorName, FieldRecorder::PluginRecording pluginRecording) const {
    // Without --field-recordings the caller gets nullptr and records nothing.
    if (folder.empty()) return nullptr;
    // Building the folder creates FOLDER/SENSOR but not FOLDER itself, and throws when it cannot,
    // so the failure shows before any session starts.
    FieldRecordingFolder sensorFolder(std::filesystem::path(folder) / sensorName, limits);
    // Reads the host clock in mach ticks and converts them to nanoseconds at each call.
    const FieldRecorder::Clocks clocks{[] { return Util::nanosecondsFromMachTime(Util::hostClock().machTimeNow()); }};
    return std::make_unique<FieldRecorder>(std::move(sensorFolder), std::chrono::seconds(idleGapSeconds),
                                           std::move(pluginRecording), clocks);
}

void addFieldRecordingOptions(CLI::App& command, FieldRecordingOptions& options) {
    auto* folder = command
                       .add_option("--field-recordings", options.folder,
                                   "Keep the sessions' recordings in FOLDER/SENSOR/, a file per stretch of use "
                                   "named by its start (UTC), never replacing a file")
                       ->type_name("FOLDER");
    // The idle gap is limited to between one second and one day (86400 s).
    command
        .add_option("--field-idle-gap", options.idleGapSeconds,
                    "Seconds without an event after which the stretch's file ends and the next begins")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 86400u))
        ->needs(folder)
        ->capture_default_str();
    // At least one file is kept, so pruning can never empty the folder of the current recording.
    command
        .add_option("--field-keep-files", options.limits.files,
                    "Keep at most this many field recordings of a sensor, removing the oldest")
        ->type_name("COUNT")
        ->check(CLI::Range(size_t{1}, size_t{1'000'000}))
        ->needs(folder)
        ->capture_default_str();
    // AsSizeValue(false) reads K, M and G as powers of 1024, so "512M" is 512 << 20, the same as
    // the Limits default; the default is shown as text instead of the raw byte count.
    command
        .add_option("--field-keep-bytes", options.limits.bytes,
                    "Keep a sensor's field recordings within this size (K, M, G: powers of 1024), removing the "
                    "oldest; the current file stays whatever its size")
        ->transform(CLI::AsSizeValue(false))
        ->type_name("SIZE")
        ->needs(folder)
        ->default_str("512M");
}

}  // namespace ZeltoTouch::Tools
