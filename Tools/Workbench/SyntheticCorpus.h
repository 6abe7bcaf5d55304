#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorReportGenerator.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {

// A varied session of use made up on the simulated sensor: what the person does (kinds,
// regions, how long each touch lasts, the pauses between, how firmly and how broad a finger
// presses), firmware resets, the sensor's noise level and drift, frame period and clock, and
// stretches where frames were lost. The same seed and index give
// the same session on every machine.
struct SyntheticSession {
    struct FrameGap {
        uint32_t fromMs;  // script time of the first lost frame
        uint32_t toMs;    // and past the last
    };
    Platform::GestureScript script;
    Platform::SensorReportGenerator::Options sensor;
    std::vector<FrameGap> gaps;
};

SyntheticSession syntheticSession(uint64_t seed, uint64_t index);

// A session recorded as the service would record it, and its labels.
struct LabelledRecording {
    std::string container;  // the version 2 container text
    std::vector<GestureLabel> labels;
};

// Plays the session into a recording without waiting for real time: script time 0 is recorded
// at kSyntheticRecordingStartNs on the recording's clock.
LabelledRecording recordSyntheticSession(const SyntheticSession& session);

inline constexpr uint64_t kSyntheticRecordingStartNs = 1'000'000'000;

}  // namespace ZeltoTouch::Tools
