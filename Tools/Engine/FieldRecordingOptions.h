#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "Tools/Engine/FieldRecorder.h"
#include "Tools/Engine/FieldRecordingFolder.h"

namespace ZeltoTouch::Tools {

// run's --field-recordings FOLDER and its limits: a sensor's recordings go to FOLDER/SENSOR/.
struct FieldRecordingOptions {
    std::string folder;  // none when empty
    unsigned idleGapSeconds = 30;
    FieldRecordingFolder::Limits limits;

    // The recorder for a session on the sensor `sensorName` names, taking the plug-in's frames
    // from `pluginRecording`; none without --field-recordings. Makes the sensor's folder; throws
    // std::runtime_error when it cannot.
    std::unique_ptr<FieldRecorder> recorderFor(const std::string& sensorName,
                                               FieldRecorder::PluginRecording pluginRecording) const;
};
void addFieldRecordingOptions(CLI::App& command, FieldRecordingOptions& options);

}  // namespace ZeltoTouch::Tools
