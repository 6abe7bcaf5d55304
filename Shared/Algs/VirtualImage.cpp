/*
 * Turns the constant virtual-channel table into per-instance names, gains and starting
 * strongest-member channels, then runs the per-frame summing step inline through runKernel.
 */
#include "Shared/Algs/VirtualImage.h"

#include "Shared/Algs/LaneKernels.h"
#include "Shared/Algs/VirtualImageStep.h"

namespace ZeltoTouch {

using namespace VirtualImageStep;

std::string_view virtualChannelName(size_t virtualChannel) noexcept { return kVirtualChannels[virtualChannel].name; }

VirtualImage::VirtualImage() {
    for (size_t v = 0; v < kVirtualChannels.size(); ++v) {
        names.emplace_back(kVirtualChannels[v].name);
        // Each combination's strongest member starts as its first letter's channel, so "ABE"
        // starts at channel 0 (A), and the first frame's gather reads a real member's value.
        maxPixelIndices[v] = channelOfLetter(kVirtualChannels[v].name.front());
        normalizationFactors.push_back(kVirtualChannels[v].normalizationFactor);
    }
}

void VirtualImage::updateValues(const ChannelState& channels) noexcept { runKernel<updateValuesStep>(*this, channels); }

}  // namespace ZeltoTouch
