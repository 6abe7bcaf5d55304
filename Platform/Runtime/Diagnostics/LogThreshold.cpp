/*
 * Parses threshold names and decides which levels a threshold lets through.
 */
#include "Platform/Runtime/Diagnostics/LogThreshold.h"

namespace ZeltoTouch::Platform {

std::optional<LogThreshold> parseLogThreshold(std::string_view text) noexcept {
    if (text == "debug") return LogThreshold::Debug;
    if (text == "default") return LogThreshold::Default;
    if (text == "error") return LogThreshold::Error;
    if (text == "off") return LogThreshold::Off;
    return std::nullopt;
}

bool thresholdAdmits(LogThreshold threshold, LogLevel level) noexcept {
    // Off is rejected before any number is compared. Otherwise a level passes when its underlying
    // number is at least the threshold's.
    return threshold != LogThreshold::Off && static_cast<uint8_t>(level) >= static_cast<uint8_t>(threshold);
}

std::string_view logLevelName(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Default: return "default";
        case LogLevel::Error: return "error";
    }
    // Reached only for a value outside the three enumerators, such as one cast from a raw number.
    return "unknown";
}

}  // namespace ZeltoTouch::Platform
