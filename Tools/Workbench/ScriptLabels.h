#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Simulation/GestureScript.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {

// The labels of a gesture script played from scriptStartNs on the recording's clock: one per
// step that takes time, spanning the step; a reset step is no gesture and has none.
std::vector<GestureLabel> labelsOfScript(const Platform::GestureScript& script, uint64_t scriptStartNs);

// Script time 0 on the clock of a recording (container text) that a simulated sensor played:
// the sensor stamps each image with its script time, the service records it with the time it
// arrived. nullopt when the recording holds no image to tell by.
std::optional<uint64_t> scriptStartInRecording(std::string_view container);

}  // namespace ZeltoTouch::Tools
