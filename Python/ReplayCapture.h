#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "Shared/Algs/Pixel.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Output/EventLines.h"
#include "Tools/Output/ReplayDetails.h"
#include "Tools/Support/Tunables.h"

namespace ZeltoTouch::Python {

namespace py = pybind11;

// The virtual channels after one image frame, which the inspect trace leaves out.
struct VirtualChannels {
    std::array<int32_t, kVirtualPixelCount> values{};
    std::array<bool, kVirtualPixelCount> active{};
};

// What one replay made, collected by the same code the command prints from. It is built without
// touching Python, so the GIL can be released meanwhile, and handed over as Python values after.
struct ReplayCapture {
    std::vector<Tools::EventFields> events;
    Tools::FinalStats stats;
    bool described = false;
    // One entry per image frame, when described:
    std::vector<Tools::FrameDescription> descriptions;
    Tools::InspectTrace trace;
    std::vector<VirtualChannels> virtualChannels;
    std::vector<std::string> virtualNames;
};

// Replays as `replay --fast` does, with the settings written before the first frame.
ReplayCapture captureReplay(PipelineRecording recording, std::vector<Tools::StateWrite> settings, bool describe);

// {"events": [dict, ...], "stats": {"EventStats": ..., "DebugInfo": ...}, "descriptions": [dict, ...]
// or None, "trace": {name: numpy array, ...} or None}; see zeltotouch.Replay.
py::dict toPython(const ReplayCapture& capture);

}  // namespace ZeltoTouch::Python
