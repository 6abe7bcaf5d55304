#pragma once

#include <cstddef>

#include "Shared/Algs/ChannelState.h"

namespace ZeltoTouch {

// The lane of channel `channel` counted as the frame counts them: the 15 physical channels, then
// the 23 virtual ones.
constexpr size_t laneOf(int channel) {
    return channel < kPixelCount ? static_cast<size_t>(channel)
                                 : virtualLane(static_cast<size_t>(channel - kPixelCount));
}

// The 15 physical and 23 virtual channels at gain 1, all reading 0, for tests that set channel
// state by hand. A physical channel's index is its own; each virtual channel's strongest member
// is A.
inline ChannelState channelsAtGainOne() {
    ChannelState channels;
    for (int channel = 0; channel < kChannelCount; ++channel) channels.gain[laneOf(channel)] = 1.0f;
    for (int channel = 0; channel < kPixelCount; ++channel) channels.index[laneOf(channel)] = channel;
    return channels;
}

}  // namespace ZeltoTouch
