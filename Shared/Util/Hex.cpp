#include "Shared/Util/Hex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ZeltoTouch::Util {

namespace {

constexpr uint8_t kNotADigit = 0xFF;

constexpr std::array<uint8_t, 256> makeDigitValues() {
    std::array<uint8_t, 256> values{};
    values.fill(kNotADigit);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<uint8_t>(10 + i);
        values['A' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}
constexpr std::array<uint8_t, 256> kDigitValues = makeDigitValues();

// "xx " for every byte value.
constexpr std::array<std::array<char, 3>, 256> makeHexTriples() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 3>, 256> triples{};
    for (int i = 0; i < 256; ++i) triples[i] = {digits[i >> 4], digits[i & 15], ' '};
    return triples;
}
constexpr std::array<std::array<char, 3>, 256> kHexTriples = makeHexTriples();

uint8_t digitValue(char c) noexcept { return kDigitValues[static_cast<unsigned char>(c)]; }

// What the classic locale counts as whitespace.
bool isStreamSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One extraction of an unsigned 16-bit integer in base 16, step for step as the standard
// library's num_get does it: sign, then a leading zero that may open a 0x prefix, then digits.
// A lone "0" is a number; "0x" without digits is not. A negative value wraps modulo 2^16.
// Advances `pos` past what was consumed; returns no value when the extraction fails.
std::optional<uint16_t> extractHex16(std::string_view text, size_t& pos) noexcept {
    const size_t end = text.size();
    while (pos < end && isStreamSpace(text[pos])) ++pos;
    if (pos == end) return std::nullopt;

    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    bool numberSoFar = false;  // a leading zero is a number on its own
    if (pos < end && text[pos] == '0') {
        numberSoFar = true;
        ++pos;
        if (pos < end && (text[pos] == 'x' || text[pos] == 'X')) {
            numberSoFar = false;
            ++pos;
        }
    }
    uint32_t value = 0;
    bool overflow = false;
    for (uint8_t digit; pos < end && (digit = digitValue(text[pos])) != kNotADigit; ++pos) {
        numberSoFar = true;
        value = (value << 4) | digit;
        if (value > 0xFFFF) {
            overflow = true;
            value &= 0xFFFF;
        }
    }
    if (!numberSoFar || overflow) return std::nullopt;
    return static_cast<uint16_t>(negative ? 0x10000 - value : value);
}

}  // namespace

void appendHexText(std::string& out, std::span<const uint8_t> bytes) {
    const size_t start = out.size();
    out.resize(start + 3 * bytes.size());
    char* cursor = out.data() + start;
    for (uint8_t byte : bytes) {
        std::memcpy(cursor, kHexTriples[byte].data(), 3);
        cursor += 3;
    }
}

PropertyValue hexStringFromBytes(std::span<const uint8_t> bytes) {
    std::string text;
    appendHexText(text, bytes);
    return PropertyValue::string(text);
}

namespace {

// The byte two hex digits spell, indexed by the two characters as they lie in memory (the first
// in the low byte); kNotAPair for any pair that is not two digits. 128 KiB, of which the digit
// pairs touch a few dozen cache lines; built on first use (too large for a compile-time table).
constexpr uint16_t kNotAPair = 0x100;
using PairValues = std::array<uint16_t, 65536>;
PairValues makePairValues() noexcept {
    PairValues values{};
    for (size_t pair = 0; pair < values.size(); ++pair) {
        const uint8_t high = kDigitValues[pair & 0xFF], low = kDigitValues[pair >> 8];
        values[pair] = (high | low) < 16 ? static_cast<uint16_t>(high << 4 | low) : kNotAPair;
    }
    return values;
}

uint16_t pairValue(const PairValues& values, const char* text) noexcept {
    return values[static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8];
}

#if defined(__x86_64__)
// Sixteen bytes from the 48 characters of sixteen triples, in three 16-character lanes; the triple
// layout repeats every three lanes, so each lane has its own masks of what each of its characters
// must be and of which are a byte's high and low digit.
constexpr uint8_t kDecimal = 1, kLetter = 2, kSpace = 4;  // a character's kinds, as bits
struct TripleLanes {
    std::array<std::array<uint8_t, 16>, 3> expected{};  // the kinds each character may be
    std::array<std::array<uint8_t, 16>, 3> highs{};     // per output byte: its high digit's place in the lane, or 0x80
    std::array<std::array<uint8_t, 16>, 3> lows{};      // the same for its low digit
    // A character's kinds are those its high nibble allows and its low nibble allows:
    // '0'-'9' are 0x30-0x39, 'A'-'F' 0x41-0x46, 'a'-'f' 0x61-0x66, ' ' 0x20.
    std::array<uint8_t, 16> kindsOfHigh{};
    std::array<uint8_t, 16> kindsOfLow{};
    std::array<uint8_t, 16> letterOffset{};  // what a letter adds to its low nibble: 'a' is 1 + 9
};

constexpr TripleLanes makeTripleLanes() {
    TripleLanes lanes;
    for (auto& lane : lanes.highs) lane.fill(0x80);
    for (auto& lane : lanes.lows) lane.fill(0x80);
    for (size_t byte = 0; byte < 16; ++byte) {
        const size_t high = 3 * byte, low = high + 1, space = high + 2;
        lanes.highs[high / 16][byte] = static_cast<uint8_t>(high % 16);
        lanes.lows[low / 16][byte] = static_cast<uint8_t>(low % 16);
        lanes.expected[high / 16][high % 16] = kDecimal | kLetter;
        lanes.expected[low / 16][low % 16] = kDecimal | kLetter;
        lanes.expected[space / 16][space % 16] = kSpace;
    }
    lanes.kindsOfHigh[0x2] = kSpace;
    lanes.kindsOfHigh[0x3] = kDecimal;
    lanes.kindsOfHigh[0x4] = lanes.kindsOfHigh[0x6] = kLetter;
    lanes.kindsOfLow[0x0] = kDecimal | kSpace;
    for (size_t nibble = 1; nibble <= 9; ++nibble) {
        lanes.kindsOfLow[nibble] = static_cast<uint8_t>(kDecimal | (nibble <= 6 ? kLetter : 0));
    }
    lanes.letterOffset[0x4] = lanes.letterOffset[0x6] = 9;
    return lanes;
}

alignas(16) constexpr TripleLanes kTripleLanes = makeTripleLanes();

inline __m128i loadLane(const std::array<uint8_t, 16>& bytes) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// Decodes whole blocks of sixteen triples while every one is two digits and a space; returns how
// many bytes, a multiple of sixteen. A block with any other triple is left to the caller whole.
__attribute__((target("ssse3"))) size_t decodeWrittenHexBlocks(const char* text, size_t whole, uint8_t* out) noexcept {
    const __m128i kindsOfHigh = loadLane(kTripleLanes.kindsOfHigh), kindsOfLow = loadLane(kTripleLanes.kindsOfLow);
    const __m128i letterOffset = loadLane(kTripleLanes.letterOffset), nibble = _mm_set1_epi8(0x0F);
    size_t done = 0;
    for (; done + 16 <= whole; done += 16, text += 48) {
        __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128(), wrong = _mm_setzero_si128();
        for (size_t i = 0; i < 3; ++i) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
            // A byte above 0x7F has a high nibble of 8 or more, which no kind allows.
            const __m128i highNibble = _mm_and_si128(_mm_srli_epi16(chars, 4), nibble);
            const __m128i lowNibble = _mm_and_si128(chars, nibble);
            const __m128i kinds = _mm_and_si128(_mm_shuffle_epi8(kindsOfHigh, highNibble),
                                                _mm_shuffle_epi8(kindsOfLow, lowNibble));
            const __m128i fits = _mm_and_si128(kinds, loadLane(kTripleLanes.expected[i]));
            wrong = _mm_or_si128(wrong, _mm_cmpeq_epi8(fits, _mm_setzero_si128()));
            const __m128i value = _mm_add_epi8(lowNibble, _mm_shuffle_epi8(letterOffset, highNibble));
            high = _mm_or_si128(high, _mm_shuffle_epi8(value, loadLane(kTripleLanes.highs[i])));
            low = _mm_or_si128(low, _mm_shuffle_epi8(value, loadLane(kTripleLanes.lows[i])));
        }
        if (_mm_movemask_epi8(wrong) != 0) break;
        // Digits are at most 15, so shifting in 16-bit steps carries nothing into the next byte.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_or_si128(_mm_slli_epi16(high, 4), low));
    }
    return done;
}
#endif

}  // namespace

size_t decodeWrittenHex(std::string_view text, uint8_t* out) noexcept {
    static const PairValues pairs = makePairValues();
    const size_t whole = text.size() / 3;
    const char* cursor = text.data();
    size_t done = 0;
    // Sixteen bytes a step where the processor allows, then four while the text lasts, then one; a
    // step stops at the first triple that is not two digits and a space, leaving it to the caller.
#if defined(__x86_64__)
    static const bool blocks = __builtin_cpu_supports("ssse3");
    if (blocks) {
        done = decodeWrittenHexBlocks(cursor, whole, out);
        cursor += 3 * done;
    }
#endif
    for (; done + 4 <= whole; done += 4, cursor += 12) {
        const uint16_t v0 = pairValue(pairs, cursor), v1 = pairValue(pairs, cursor + 3);
        const uint16_t v2 = pairValue(pairs, cursor + 6), v3 = pairValue(pairs, cursor + 9);
        const bool spaced = cursor[2] == ' ' && cursor[5] == ' ' && cursor[8] == ' ' && cursor[11] == ' ';
        if (((v0 | v1 | v2 | v3) & kNotAPair) != 0 || !spaced) break;
        out[done] = static_cast<uint8_t>(v0);
        out[done + 1] = static_cast<uint8_t>(v1);
        out[done + 2] = static_cast<uint8_t>(v2);
        out[done + 3] = static_cast<uint8_t>(v3);
    }
    for (; done < whole; ++done, cursor += 3) {
        const uint16_t value = pairValue(pairs, cursor);
        if ((value & kNotAPair) != 0 || cursor[2] != ' ') break;
        out[done] = static_cast<uint8_t>(value);
    }
    return done;
}

void appendBytesFromHexText(std::string_view text, std::vector<uint8_t>& out) {
    // Every byte takes at least two characters ("0 "), so the bytes fit in half the text, and
    // are written in place; `out` is cut to what was read, whichever way the reading ends.
    const size_t start = out.size();
    out.resize(start + text.size() / 2 + 1);
    uint8_t* cursor = out.data() + start;
    const auto cut = [&] { out.resize(static_cast<size_t>(cursor - out.data())); };
    size_t pos = 0;
    for (;;) {
        const size_t triples = decodeWrittenHex(text.substr(pos), cursor);
        pos += 3 * triples;
        cursor += triples;
        // Then one token the written form's way (two digits ending the text or before any
        // whitespace) or, failing that, the way the extraction below reads it.
        if (pos + 2 <= text.size()) {
            const uint8_t high = digitValue(text[pos]), low = digitValue(text[pos + 1]);
            const size_t next = pos + 2;
            if ((high | low) < 16 && (next == text.size() || isStreamSpace(text[next]))) {
                *cursor++ = static_cast<uint8_t>(high << 4 | low);
                pos = next == text.size() ? next : next + 1;
                continue;
            }
        }
        const std::optional<uint16_t> value = extractHex16(text, pos);
        if (!value) break;
        if (*value > 0xFF) {
            cut();
            throw std::invalid_argument("invalid hex string");
        }
        *cursor++ = static_cast<uint8_t>(*value);
    }
    cut();
}

std::vector<uint8_t> bytesFromHexString(const PropertyValue& string) {
    std::vector<uint8_t> bytes;
    appendBytesFromHexText(string.stringView(), bytes);
    return bytes;
}

}  // namespace ZeltoTouch::Util
