/*
 * Looks up kRegionNames linearly, by an event's region number or a file's word, giving an empty
 * optional when nothing matches.
 */
#include "Shared/Algs/RegionNames.h"

namespace ZeltoTouch {

std::optional<RegionNames> regionNamesOf(int64_t region) noexcept {
    for (const RegionNames& names : kRegionNames) {
        // Widening the region to int64_t lets negative event numbers compare exactly, without
        // wrapping.
        if (static_cast<int64_t>(names.region) == region) return names;
    }
    return std::nullopt;
}

std::optional<PixelRegion> sensorRegionOfWord(std::string_view word) noexcept {
    for (const RegionNames& names : kRegionNames) {
        if (names.region != PixelRegion::None && names.word == word) return names.region;
    }
    return std::nullopt;
}

}  // namespace ZeltoTouch
