#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Host/PropertyValue.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Formats/RecordingSummary.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {

// Told how many of a replay's frames are done, and how many it has.
using ReplayProgress = std::function<void(size_t done, size_t total)>;

// What the inspect report shows of a replay.
struct ReportReplay {
    RecordingSummary summary;
    InspectTrace trace;
    PropertyValue finalStats;     // {"EventStats": ..., "DebugInfo": ...}
    SkippedWrites skippedWrites;  // the recorded writes the writes overruled
};

// Replays the recording as fast as it goes with the writes made first, collecting what the report
// shows. The trace lists the writes as the settings in force.
ReportReplay replayForReport(RecordingFile file, std::vector<StateWrite> writes, const ReplayProgress& progress = {});

// The page's "compare" object (RunComparison.h): the second run drawn beside the first, whose trace
// the report already holds, with the differences diff would list, and scored against secondLabels
// when there are some.
std::string reportComparison(const Run& first, const InspectTrace& firstTrace, const Run& second, uint64_t maxSize,
                             std::optional<std::vector<GestureLabel>> secondLabels,
                             const ReplayProgress& progress = {});

}  // namespace ZeltoTouch::Tools
