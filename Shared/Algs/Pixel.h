#pragma once

#include <cstdint>
#include <string>

#include "Shared/Pipeline/InputReport.h"  // kPixelCount

namespace ZeltoTouch {

// The part of the sensor a channel, and so a gesture, belongs to. The numbers reach the
// host in the gesture events and key the event statistics.
enum class PixelRegion : uint32_t {
    None = 0,
    PlayPause = 1,   // A to F and K
    VolumeDown = 2,  // L to O
    VolumeUp = 3,    // G to J
};

inline constexpr int kVirtualPixelCount = 23;
inline constexpr int kChannelCount = kPixelCount + kVirtualPixelCount;  // physical, then virtual
inline constexpr int kRegionCount = 4;                         // including PixelRegion::None

// A channel value above this is above noise.
inline constexpr int32_t kNoiseLevel = 75;

// The region of a physical channel index (0 to 14); any other index has no region.
constexpr PixelRegion regionOfChannel(int32_t index) noexcept {
    constexpr uint32_t kVolumeUpChannels = 0b000'0011'1100'0000;    // G H I J
    constexpr uint32_t kVolumeDownChannels = 0b111'1000'0000'0000;  // L M N O
    constexpr uint32_t kPlayPauseChannels = 0b000'0100'0011'1111;   // A to F, K
    if (index < 0 || index >= 32) return PixelRegion::None;
    const uint32_t bit = 1u << index;
    if (bit & kVolumeUpChannels) return PixelRegion::VolumeUp;
    if (bit & kVolumeDownChannels) return PixelRegion::VolumeDown;
    if (bit & kPlayPauseChannels) return PixelRegion::PlayPause;
    return PixelRegion::None;
}

// Gain of physical channel `index` (0 to 14).
float channelGain(int index) noexcept;

// One channel's state as a plain record: what Algs::pixels() and Algs::virtualPixels() hand out,
// read from the channel arrays (ChannelState.h) where the algorithm keeps it.
struct Pixel {
    int32_t value = 0;  // gain × raw, truncated toward zero
    float gain = 0;
    float normalizedValue = 0;
    float peak = 0;    // active: highest normalizedValue since activation; else the current one
    float trough = 0;  // inactive: lowest normalizedValue since deactivation; else the current one
    bool active = false;
    bool aboveNoise = false;
    bool everAboveNoise = false;
    bool everActive = false;
    float maxAboveNoise = 0;  // highest normalizedValue among frames above noise
    int32_t index = 0;        // channel index; for a virtual pixel its strongest member

    PixelRegion getPixelRegion() const noexcept { return regionOfChannel(index); }
};

// One of the virtual image's channel combinations, with its name.
struct VirtualPixel : Pixel {
    std::string name;  // member letters in ascending order
};

}  // namespace ZeltoTouch
