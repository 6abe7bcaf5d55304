#pragma once

#include <string_view>
#include <vector>

#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorReportGenerator.h"

namespace ZeltoTouch::Testing {

// The input reports of a gesture script, as the simulated sensor would send them.
inline std::vector<Platform::SimulatedReport> reportsOf(std::string_view script,
                                                        Platform::SensorReportGenerator::Options options = {}) {
    return Platform::SensorReportGenerator(Platform::GestureScriptParser::parse(script), options).generateAll();
}

}  // namespace ZeltoTouch::Testing
