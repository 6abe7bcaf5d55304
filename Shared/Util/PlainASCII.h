#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ZeltoTouch::Util {

// How many leading bytes of `text` a JSON string holds as they are and that are ASCII: neither
// a quote, a backslash, a control character nor a byte of 0x80 or above. Such a run is valid
// UTF-8 without decoding it; it is measured eight bytes at a time, since almost all of a
// recording's text (keys, hex reports) is such runs.
inline size_t plainASCIIPrefix(std::string_view text) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    // A high bit in each byte that is zero, or (for `below`) less than n; exact as a whole:
    // nonzero if and only if some byte is.
    const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    const auto below = [](uint64_t word, uint8_t n) { return (word - kOnes * n) & ~word & kHighs; };
    size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        const uint64_t special = (word & kHighs) | below(word, 0x20) | zeroBytes(word ^ (kOnes * '"')) |
                                 zeroBytes(word ^ (kOnes * '\\'));
        if (special != 0) break;
    }
    for (; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') break;
    }
    return pos;
}

}  // namespace ZeltoTouch::Util
