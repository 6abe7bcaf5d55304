#pragma once

#include <cstdint>
#include <string>

#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SimulatedSensor.h"
#include "Tools/Engine/LiveSessionEnd.h"

namespace ZeltoTouch::Tools {

// What `demo` plays on the simulated sensor: the script at path, or the built-in session when
// path is empty. Throws std::runtime_error naming the file and what is wrong with it.
Platform::GestureScript loadGestureScript(const std::string& path);

// "zelto-demo-YYYYmmdd-HHMMSS.json" in local time: where a demo saves unless told.
std::string demoRecordingName();

// The simulated session's end: its script played, or reports that stopped coming in time (10 s
// past the script's length), which throws std::runtime_error.
SessionWatch simulatedPlaybackWatch(const Platform::SimulatedSensor& sensor, uint32_t durationMs);

}  // namespace ZeltoTouch::Tools
