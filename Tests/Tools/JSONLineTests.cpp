/*
 * Tests that JSONLine builds a one-line JSON object. Members, and objects opened with open, are
 * joined with ", " and ": ". A PropertyValue dictionary or array is written compact, with its keys
 * sorted. Text is escaped, and a value JSON cannot hold becomes null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Tools/Output/JSONLine.h"

namespace ZeltoTouch::Tools {
namespace {

// The spacing is part of the line contract; what is inside a value is the JSON writer's.
TEST(JSONLine, SpacesMembersAndNestedObjectsButKeepsValuesCompact) {
    EXPECT_EQ(JSONLine().text(), "{}");
    EXPECT_EQ(JSONLine().add("event", "tap").add("region", 3).add("t", UINT64_MAX).text(),
              R"({"event": "tap", "region": 3, "t": 18446744073709551615})");
    // Narrow and signed integers print as numbers, so an int8_t of -1 gives -1 and not a
    // character.
    EXPECT_EQ(JSONLine().add("n", int64_t{-5}).add("u", uint16_t{65535}).add("c", int8_t{-1}).text(),
              R"({"n": -5, "u": 65535, "c": -1})");
    const PropertyValue stats = PropertyValue::dictionary(
        {{"Taps", PropertyValue::fromUInt64(2)},
         {"Inner", PropertyValue::dictionary({{"List", PropertyValue::array({PropertyValue::fromInt64(1)})}})}});
    EXPECT_EQ(JSONLine().open("stats").add("EventStats", stats).add("None", PropertyValue()).close().add("x", 1).text(),
              R"({"stats": {"EventStats": {"Inner":{"List":[1]},"Taps":2}, "None": null}, "x": 1})");
    // A nested object left open is closed with the line.
    EXPECT_EQ(JSONLine().open("describe").add("frame", 7u).text(), R"({"describe": {"frame": 7}})");
}

TEST(JSONLine, EscapesTextAndWritesNullForWhatJSONCannotHold) {
    EXPECT_EQ(JSONLine().add("touch", "a \"b\"\\\n\x01").text(), R"({"touch": "a \"b\"\\\n\u0001"})");
    // The bytes 0xff 0xfe are not valid UTF-8, so the whole value becomes null rather than escaped
    // text.
    EXPECT_EQ(JSONLine().add("bad", std::string_view("\xff\xfe")).text(), R"({"bad": null})");
    EXPECT_EQ(JSONLine().add("nan", PropertyValue::fromDouble(std::nan(""))).text(), R"({"nan": null})");
    // Keys are escaped the same way as string values.
    EXPECT_EQ(JSONLine().add("q\"k", "v").text(), R"({"q\"k": "v"})");
}

}  // namespace
}  // namespace ZeltoTouch::Tools
