#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Algs/ChannelState.h"
#include "Shared/Algs/Pixel.h"

namespace ZeltoTouch {

// Twenty-three virtual channels, each the sum of three or four neighbouring physical
// channels, so that a finger covering several channels is seen as one. Per frame it sums
// the members above noise and tracks each combination's strongest member.
struct VirtualImage {
    VirtualImage();

    // Recomputes values and maxPixelIndices from the physical channels' values of this frame.
    void updateValues(const ChannelState& channels) noexcept;

    // Each one entry per virtual channel; the numbers have one more, always 0, so that they are
    // whole vectors of four.
    alignas(16) VirtualLanes values{};           // summed member values of this frame
    std::vector<std::string> names;              // member letters, ascending
    alignas(16) VirtualLanes maxPixelIndices{};  // strongest member; persists across frames
    std::vector<float> normalizationFactors;     // gain given to each virtual channel when built
};

// The name of virtual channel `virtualChannel` (0 to 22), as in VirtualImage::names.
std::string_view virtualChannelName(size_t virtualChannel) noexcept;

}  // namespace ZeltoTouch
