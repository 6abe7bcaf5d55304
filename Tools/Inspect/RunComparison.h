#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {

// What the report draws of a second run beside the first: its events, the trace columns that
// differ from the first run's, and the differences as diff finds them (diffRuns), each with its
// time as diff prints it; its writes before the first frame, its final statistics and, when the
// second trace has labels, how they fared ("scoring"), so that the page shows both runs alike.
// Times count from originNs, the first run's first frame, as diff's do. The result is the page
// data's "compare" object.
std::string comparisonJSON(std::string_view title, const InspectTrace& first, const InspectTrace& second,
                           const PropertyValue& secondFinalStats, const RunDifference& difference, uint64_t originNs);

}  // namespace ZeltoTouch::Tools
