#pragma once

#include <cstdint>
#include <string>

#include "Host/PropertyValue.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Pipeline/InputReport.h"
#include "Shared/Pipeline/Pipeline.h"

namespace ZeltoTouch::Tools {

// What `replay` prints besides the events, taken from the pipeline by one piece of code for the
// command and the Python module alike. Lines end without a newline, text with one.

// The algorithm's state after it handled an image frame (--describe).
struct FrameDescription {
    uint32_t frameNumber = 0;
    uint32_t timeMs = 0;        // device time
    std::string touch;          // Algs::touchStateDescription
    std::string virtualState;   // Algs::virtualStateDescription

    static FrameDescription of(const Algs& algs, const InputReport::Image& image);

    // {"describe": {"frame": F, "timeMs": T, "touch": "...", "virtual": "..."}}
    std::string jsonLine() const;
    // "frame F @Tms touch:   ..." and "frame F @Tms virtual: ..." on two lines.
    std::string text() const;
};

// The event statistics and the pipeline's debug counters at the end of a replay (--stats).
struct FinalStats {
    PropertyValue eventStats;  // "Algs.EventStats"
    PropertyValue debugInfo;   // "DebugInfo"

    static FinalStats of(Pipeline& pipeline);

    // {"stats": {"EventStats": {...}, "DebugInfo": {...}}}
    std::string jsonLine() const;
    // "Event statistics: key value, ..." and "Debug info: key value, ..." on two lines; nested
    // dictionaries as "key: {...}".
    std::string text() const;
};

}  // namespace ZeltoTouch::Tools
