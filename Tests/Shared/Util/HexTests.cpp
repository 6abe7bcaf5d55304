#include "Shared/Util/Hex.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::Util {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hexText(const Bytes& bytes) { return std::string(hexStringFromBytes(bytes).stringView()); }
Bytes readHex(std::string_view text) { return bytesFromHexString(PropertyValue::string(text)); }

TEST(HexWriting, TwoLowercaseDigitsAndASpacePerByteThatReadBackAsEveryByteValue) {
    EXPECT_EQ(hexText({0x00, 0x10, 0x9f, 0xff}), "00 10 9f ff ");
    EXPECT_TRUE(hexStringFromBytes({}).isString());
    std::string text = "x";
    appendHexText(text, Bytes{0xab});
    EXPECT_EQ(text, "xab ");
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(readHex(hexText(all)), all);
}

TEST(HexReading, ReadsTheBytesBeforeTheFirstFailedExtraction) {
    const std::pair<std::string, Bytes> cases[] = {
        {"0A\tFF\n", {0x0a, 0xff}}, {"   \n\t", {}}, {"1g", {0x01}}, {"0a zz 0b", {0x0a}}, {"0X1F", {0x1f}},
        {"0xg", {}},
        {"0a0b0c", {}},     // beyond 16 bits: the extraction fails
        {"-ffff", {0x01}},  // negation wraps modulo 2^16
        {"0x0x1", {0x00}}, {"\v1\f2\r3", {1, 2, 3}}, {"- 1", {}}, {"00000000000000ff", {0xff}}, {"01 02 ,03", {1, 2}},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(readHex(text), bytes) << '"' << text << '"';
}

TEST(HexReading, ValuesFrom0x100To0xFFFFThrow) {
    for (const char* text : {"100", "0a0b", "ffff", "0xffff", "-1", "01 02 100"}) {
        EXPECT_EQ(Testing::thrownMessage<std::invalid_argument>([&] { readHex(text); }), "invalid hex string") << text;
    }
}

// What the standard formatted extraction reads from the text, as the reading promises: bytes up
// to the first failed extraction, or no value where a token from 0x100 to 0xFFFF throws.
std::optional<Bytes> streamReading(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    for (uint16_t value; in >> std::hex >> value;) {
        if (value > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// The written form, in wide steps, with one flaw put at every place of a long text: the wide
// steps must hand every shape they do not decode back to the stream-compatible reading.
TEST(HexReading, TheWrittenFormReadsAsTheStreamDoesWithAFlawAnywhere) {
    std::mt19937 random(37);
    Bytes bytes(37);  // two blocks of sixteen and a tail
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const std::string written = hexText(bytes);
    const std::pair<std::string, bool> flaws[] = {  // the flaw, and whether it replaces a character
        {"\t", true}, {"\n", true}, {"G", true}, {"F", true}, {"1", false}, {"  ", false}, {"+", false},
        {"-", false}, {"0x", false}, {"1", true}, {"", true},
    };
    for (const auto& [flaw, replaces] : flaws) {
        for (size_t at = 0; at <= written.size(); ++at) {
            std::string text = written;
            if (replaces && at < text.size()) {
                text.replace(at, 1, flaw);
            } else {
                text.insert(at, flaw);
            }
            const std::optional<Bytes> expected = streamReading(text);
            Bytes read = {0xAA};  // appending keeps what was there, on a throw too
            bool threw = false;
            try {
                appendBytesFromHexText(text, read);
            } catch (const std::invalid_argument&) {
                threw = true;
            }
            ASSERT_EQ(threw, !expected) << '"' << text << '"';
            if (!expected) continue;
            Bytes wanted = {0xAA};
            wanted.insert(wanted.end(), expected->begin(), expected->end());
            ASSERT_EQ(read, wanted) << '"' << text << '"';
        }
    }
}

TEST(HexReading, TheWrittenFormAloneStopsAtTheFirstOtherTriple) {
    const std::pair<std::string, size_t> cases[] = {
        {"", 0}, {"0a", 0}, {"0a ", 1}, {"0A 1b 2c 3d 4e ", 5}, {"00 11 22 33 44 55 66 77 88 ", 9},
        {"00 11 22 33 4g 55 ", 4}, {"00 11 22 33\t44 ", 3}, {"00 11 22 33 44 55 66 7", 7},
        {"00 11 22 33 44 55 6 77 ", 6},
    };
    for (const auto& [text, decoded] : cases) {
        Bytes out(text.size() / 3, 0xEE);
        EXPECT_EQ(decodeWrittenHex(text, out.data()), decoded) << '"' << text << '"';
        const Bytes read = readHex(text);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(decoded), read.begin()));
    }
}

// Every character at every place of a text of two blocks and a tail: the written form alone
// decodes up to the first triple that is not two digits of either case and a space, and no
// character other than those, above 0x7F included, passes for one of them.
TEST(HexReading, TheWrittenFormAloneTakesOnlyDigitsAndSpacesWhereverTheCharacterIs) {
    Bytes bytes(37);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 0x9A);
    const std::string written = hexText(bytes);
    const auto isDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = 0; at < written.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string text = written;
            text[at] = static_cast<char>(c);
            const bool fits = at % 3 == 2 ? c == ' ' : isDigit(static_cast<char>(c));
            const size_t expected = fits ? bytes.size() : at / 3;
            Bytes out(bytes.size(), 0xEE);
            ASSERT_EQ(decodeWrittenHex(text, out.data()), expected) << "character " << c << " at " << at;
            const auto decoded = static_cast<ptrdiff_t>(expected);
            const Bytes wanted = fits ? readHex(text) : Bytes(bytes.begin(), bytes.begin() + decoded);
            ASSERT_TRUE(std::equal(wanted.begin(), wanted.end(), out.begin())) << "character " << c << " at " << at;
        }
    }
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    std::string upper = hexText(all);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    for (const std::string& text : {hexText(all), upper}) {
        Bytes out(256);
        ASSERT_EQ(decodeWrittenHex(text, out.data()), 256u);
        EXPECT_EQ(out, all);
    }
}

}  // namespace
}  // namespace ZeltoTouch::Util
