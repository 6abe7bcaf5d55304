/*
 * Formats a byte count in decimal units with one decimal, moving up a unit only when the tenths
 * would round to 1000.0.
 */
#include "Shared/Util/ByteSize.h"

#include <cmath>

#include "Host/Format.h"

namespace ZeltoTouch::Util {

std::string byteSizeText(uint64_t bytes) {
    if (bytes < 1000) return format("%ju %s", bytes, bytes == 1 ? "byte" : "bytes");
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // Up a unit once the tenths would round to 1000.0.
    while (std::round(value * 10) >= 10000 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    return format("%.1f %s", value, kUnits[unit]);
}

}  // namespace ZeltoTouch::Util
