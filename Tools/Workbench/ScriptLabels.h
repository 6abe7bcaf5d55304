#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Simulation/GestureScript.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {

// The labels of a gesture script played from scriptStartNs on the recording's clock: one per
// step that takes time, spanning the step; a reset step is no gesture and has none.
std::vector<GestureLabel> labelsOfScript(const Platform::GestureScript& script, uint64_t scriptStartNs);

}  // namespace ZeltoTouch::Tools
