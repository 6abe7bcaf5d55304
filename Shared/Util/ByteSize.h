#pragma once

#include <cstdint>
#include <string>

namespace ZeltoTouch::Util {

// A size for people, in decimal units with one decimal: "512 bytes", "1.5 kB", "16.0 MB", "2.1 GB".
std::string byteSizeText(uint64_t bytes);

}  // namespace ZeltoTouch::Util
