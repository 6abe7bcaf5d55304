#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Host/HIDEvent.h"

namespace ZeltoTouch::Tools {

// The names every command prints for gesture events and regions, so a line of `demo`, `run`,
// `replay`, the jsonl lines and the inspect report all say the same thing.

// The gesture an event stands for: "may-begin", "hold-start", "hold-change", "hold-end", "tap",
// "cancel", "firmware-reset"; "digitizer", "vendor-defined" or "other" for an event the pipeline
// does not produce.
std::string_view eventKind(const HIDEvent& event);

// The name people use for a region number as gesture events carry it (kRegionNames,
// Shared/Algs/RegionNames.h): "play/pause", "volume down", "volume up", "no region" for 0; "region N"
// for anything else.
std::string regionName(int64_t region);

// Whether a name is one eventKind gives, or one regionName gives for no region or a region of the
// sensor: what a file these tools wrote can hold.
bool isEventKindName(std::string_view name) noexcept;
bool isRegionName(std::string_view name);

// Only digitizer events carry a region; for any other event there is nothing to name.
bool hasRegion(const HIDEvent& event);
// The region number a digitizer event carries.
int64_t regionOf(const HIDEvent& event);

}  // namespace ZeltoTouch::Tools
