#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZeltoTouch::RecordingContainer {

// The only version written; older ones are migrated on reading.
inline constexpr uint64_t kVersion = 2;

// The top-level key that counts the State frames the recording dropped to stay bounded.
// Written only when it is not 0, so a recording that dropped nothing keeps the bytes it has
// always had; readers that do not know the key ignore it.
inline constexpr std::string_view kDroppedStateFramesKey = "DroppedStateFrames";

// A container refused as a whole, as every way of reading it says so.
[[noreturn]] inline void refuseContainer(std::string_view reason) {
    throw std::runtime_error("migrateSerializedContainer failed: " + std::string(reason));
}

// What a frame that is no object is refused with (std::invalid_argument).
inline constexpr const char* kInvalidFrame = "invalid frame";

}  // namespace ZeltoTouch::RecordingContainer
