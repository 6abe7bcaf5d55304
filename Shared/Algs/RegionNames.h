#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Shared/Algs/Pixel.h"

namespace ZeltoTouch {

// Each region's two names: the one every output prints ("play/pause"), and the one word that the
// files people write (gesture scripts, labels) use for it ("play-pause").
struct RegionNames {
    PixelRegion region;
    std::string_view name;
    std::string_view word;
};

inline constexpr std::array<RegionNames, kRegionCount> kRegionNames = {{
    {PixelRegion::None, "no region", "none"},
    {PixelRegion::PlayPause, "play/pause", "play-pause"},
    {PixelRegion::VolumeDown, "volume down", "volume-down"},
    {PixelRegion::VolumeUp, "volume up", "volume-up"},
}};

// The names of a region number as events carry it; none for a number no region has.
std::optional<RegionNames> regionNamesOf(int64_t region) noexcept;

// The sensor region a file's word names (play-pause, volume-up, volume-down); "none" names no
// region of the sensor, so it is not one.
std::optional<PixelRegion> sensorRegionOfWord(std::string_view word) noexcept;

}  // namespace ZeltoTouch
