#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/Engine/PinnedState.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/ReplayDetails.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Python {

namespace py = pybind11;

// What one replay made, collected by the same observers the commands use. It is built without
// touching Python, so the GIL can be released meanwhile, and handed over as Python values after.
struct ReplayCapture {
    std::vector<Tools::EventFields> events;
    Tools::FinalStats stats;
    bool described = false;
    // One entry per image frame, when described:
    std::vector<Tools::FrameDescription> descriptions;
    std::vector<Tools::TraceFrame> trace;
    std::vector<std::string> virtualNames;
    Tools::SkippedWrites skippedWrites;  // the recorded writes the settings overruled
};

// Replays as `replay --fast` does, with the settings written before the first frame.
ReplayCapture captureReplay(PipelineRecording recording, std::vector<Tools::StateWrite> settings, bool describe);

// {"events": [dict, ...], "stats": {"EventStats": ..., "DebugInfo": ...}, "descriptions": [dict, ...]
// or None, "trace": {name: numpy array, ...} or None}; see zeltotouch.Replay.
py::dict toPython(const ReplayCapture& capture);

}  // namespace ZeltoTouch::Python
