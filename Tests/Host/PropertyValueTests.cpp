/*
 * Tests `PropertyValue`, a handle that holds numbers and null in itself and shares a record for
 * strings, data, arrays and dictionaries. Number readings and cross-kind equality are checked for
 * every kind of input, as are ownership (copies sharing a record, refusal of cycles, counts kept
 * across threads) and dictionary, string and description rules. Most tests run a table of values
 * with expected results. The JSON tests read and write text, round trips included. They check
 * packed number arrays, depth limits and the `MemoryBudget` that `JSONValueBuilder` charges while
 * parsing.
 */
#include "Host/PropertyValue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/JSONReader.h"
#include "Host/JSONWriter.h"
#include "Tests/Host/PropertyValuePrinter.h"

namespace ZeltoTouch {
namespace {

using PV = PropertyValue;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// The bit pattern of INT64_MIN read as unsigned, which is what `toUInt64` gives for INT64_MIN and
// for negative infinity.
constexpr uint64_t kInt64Min = 0x8000000000000000ull;

TEST(PropertyValueNumber, ReadingsAreDefinedForEveryInput) {
    // `fromInt32(INT32_MIN)` sign-extends to 0xFFFFFFFF80000000. 18446744073709549568 is 2^64 -
    // 2048, the largest double below 2^64, so it fits `toUInt64` exactly yet rounds to 2^64 as a
    // float. -0.0 reads false while NaN reads true. The string "7" is not parsed and reads 0.
    const std::tuple<PV, uint64_t, float, bool> cases[] = {  // value, toUInt64, toFloat, toBool
        {PV::fromUInt64(kU64Max), kU64Max, 18446744073709551616.0f, true},
        {PV::fromInt64(-1), kU64Max, -1.0f, true},  // wraps
        {PV::fromInt32(INT32_MIN), 0xFFFFFFFF80000000ull, -2147483648.0f, true},
        {PV::fromDouble(kNaN), 0, std::numeric_limits<float>::quiet_NaN(), true},
        {PV::fromDouble(kInf), kU64Max, kFloatInf, true}, {PV::fromDouble(-kInf), kInt64Min, -kFloatInf, true},
        {PV::fromDouble(18446744073709551616.0), kU64Max, 18446744073709551616.0f, true},  // saturates
        {PV::fromDouble(18446744073709549568.0), 18446744073709549568ull, 18446744073709551616.0f, true},
        {PV::fromDouble(-1.5), kU64Max, -1.5f, true},  // truncates, then wraps
        {PV::fromDouble(2.9), 2, 2.9f, true},
        {PV::fromDouble(1e39), kU64Max, kFloatInf, true},  // beyond the float range
        {PV::fromDouble(3.4028235e38), kU64Max, std::numeric_limits<float>::max(), true},
        {PV::fromDouble(-0.0), 0, -0.0f, false}, {PV::fromBool(true), 1, 1.0f, true},
        {PV::string("7"), 0, 0.0f, false}, {PV(), 0, 0.0f, false},
    };
    for (const auto& [value, asUInt64, asFloat, asBool] : cases) {
        SCOPED_TRACE(value.description());
        EXPECT_EQ(value.toUInt64(), asUInt64);
        // NaN never compares equal to itself, so a NaN expectation is met by any NaN reading.
        EXPECT_TRUE(value.toFloat() == asFloat || (std::isnan(asFloat) && std::isnan(value.toFloat())));
        EXPECT_EQ(value.toBool(), asBool);
    }
    // -2^63 is exactly representable as a double, so no rounding hides a wrong conversion.
    EXPECT_EQ(PV::fromInt64(INT64_MIN).toDouble(), -9223372036854775808.0);
}

TEST(PropertyValueEquality, ComparesNumbersByValueAndTreesDeeply) {
    // Numbers compare by value, not by converting both to double. That is why `kU64Max` differs
    // from 2^64, and 2^53 + 1 differs from the double 2^53, which it would round to. Signed -1 and
    // `kU64Max` share their bits but still differ. Bool is not a number, null is not "no value",
    // and NaN equals NaN here.
    const std::tuple<PV, PV, bool> cases[] = {
        {PV::fromUInt64(1), PV::fromDouble(1.0), true}, {PV::fromInt32(-1), PV::fromInt64(-1), true},
        {PV::fromInt64(-1), PV::fromUInt64(kU64Max), false},
        {PV::fromUInt64(kU64Max), PV::fromDouble(18446744073709551616.0), false},
        {PV::fromUInt64((1ull << 53) + 1), PV::fromDouble(9007199254740992.0), false},
        {PV::fromFloat(0.1f), PV::fromDouble(0.1), false}, {PV::fromFloat(0.5f), PV::fromDouble(0.5), true},
        {PV::fromDouble(-0.0), PV::fromInt32(0), true}, {PV::fromDouble(kNaN), PV::fromDouble(kNaN), true},
        {PV::fromDouble(kNaN), PV::fromUInt64(0), false}, {PV::fromBool(true), PV::fromUInt64(1), false},
        {PV::fromUInt64(1), PV::string("1"), false}, {PV::null(), PV(), false}, {PV(), PV(), true},
        {PV::array({PV::null()}), PV::array({PV::null()}).mutableCopy(), true},
        {PV::dictionary({{"B", PV::string("x")}}), PV::dictionary({{"B", PV::string("y")}}), false},
    };
    // Each pair is tried in both orders, so the comparison must be symmetric whatever kind is on
    // the left.
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(a == b, equal) << a.description() << " == " << b.description();
        EXPECT_EQ(b == a, equal) << b.description() << " == " << a.description();
    }
}

TEST(PropertyValueOwnership, InsertionsThatWouldFormACycleAreRefused) {
    auto array = PV::mutableArray();
    EXPECT_FALSE(array.append(array));
    auto dictionary = PV::mutableDictionary();
    // The dictionary holds the same record as `array`, so the later appends to `array` show in the
    // dictionary's description and would close a loop through it.
    EXPECT_TRUE(dictionary.set("Array", array));
    EXPECT_FALSE(array.append(dictionary));
    EXPECT_FALSE(array.append(PV::array({PV::array({dictionary})})));
    EXPECT_FALSE(dictionary.set("Self", dictionary));
    // Appending one record twice forms a shared branch but no loop, so it is allowed.
    auto leaf = PV::mutableArray();  // shared but acyclic structure is fine
    EXPECT_TRUE(array.append(leaf) && array.append(leaf));
    EXPECT_EQ(dictionary.description(), "{\"Array\": [[], []]}");
}

// Handles share records and let them go with the last holder (a premature free or a leak shows
// under the sanitizers); numbers and null live in the handle itself.
TEST(PropertyValueOwnership, CopiesShareARecordUntilTheLastHolderLetsGo) {
    PV dictionary = PV::dictionary({{"X", PV::fromFloat(0.25f)}, {"Y", PV::fromDouble(-1e300)}});
    PV copy = dictionary;
    PV moved = std::move(copy);
    // After the move only `moved` holds the dictionary's record, alongside `dictionary` itself.
    EXPECT_FALSE(copy.hasValue());  // NOLINT(bugprone-use-after-move): a moved-from handle is no value
    dictionary = PV::fromInt64(INT64_MIN);
    EXPECT_EQ(dictionary.toUInt64(), kInt64Min);
    const PV& alias = moved;
    // Self-assignment through an alias must not drop the last reference before taking it again.
    moved = alias;  // assigning a handle to itself keeps its record
    EXPECT_EQ(moved.description(), "{\"X\": 0.25, \"Y\": -1e+300}");
    dictionary = moved;
    moved = PV::null();
    EXPECT_TRUE(moved.isNull());
    // The record survived every copy, move and reassignment with its entries' kinds intact.
    EXPECT_EQ(dictionary.get("X").numberKind(), PV::NumberKind::Float32);

    // A dictionary record and its entries; the numbers take nothing of their own.
    const size_t entries = MemoryBudget::blockBytes(2 * sizeof(std::pair<std::string, PV>));
    // Sizes go through `MemoryBudget::blockBytes`, as the budget charges them: one block for the
    // record and one for its two entries.
    EXPECT_EQ(dictionary.heapBytes(), MemoryBudget::blockBytes(40) + entries);
    for (const PV& number : {PV::fromUInt64(kU64Max), PV::fromBool(true), PV::null(), PV::fromDouble(kNaN)}) {
        EXPECT_EQ(number.heapBytes(), 0u) << number.description();
    }
}

// The count of a record's holders is shared by threads that copy and drop handles at once.
TEST(PropertyValueOwnership, HandlesOfOneRecordAreCopiedAndDroppedOnManyThreads) {
    // Four threads each copy `shared` 20,000 times and drop 64 copies at a time, so increments and
    // decrements of its count run at once.
    const PV shared = PV::array({PV::string("kept"), PV::fromUInt32(7)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            std::vector<PV> held;
            for (int i = 0; i < 20'000; ++i) {
                held.push_back(shared);
                if (held.size() == 64) held.clear();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After the joins the record must still be alive and intact; a lost count update would have
    // freed it or left it leaking.
    EXPECT_EQ(shared.at(0).stringView(), "kept");
    EXPECT_EQ(shared.mutableCopy().count(), 2u);
}

TEST(PropertyValueDictionary, KeysAreSortedUniqueAndNoValueMeansAbsent) {
    // "C" is paired with no value and so is left out, and the second "A" overrides the first.
    auto dictionary =
        PV::dictionary({"B", "A", "C", "A"}, {PV::fromUInt64(1), PV::fromUInt64(2), PV(), PV::fromUInt64(3)});
    EXPECT_EQ(dictionary.description(), "{\"A\": 3, \"B\": 1}");  // the last duplicate wins
    auto mutableDictionary = dictionary.mutableCopy();
    // Setting no value removes "B", just as `remove` would.
    EXPECT_TRUE(mutableDictionary.set("0", PV::null()) && mutableDictionary.set("B", PV()));
    // Removing an absent key still reports success.
    EXPECT_TRUE(mutableDictionary.remove("Missing"));
    EXPECT_THAT(mutableDictionary.keys(), testing::ElementsAre("0", "A"));
    // The mutable copy's changes leave the original's two entries alone.
    EXPECT_EQ(dictionary.count(), 2u);
    // Key and value lists of different lengths are refused by throwing.
    EXPECT_THROW(PV::dictionary({"A"}, {}), std::invalid_argument);
}

TEST(PropertyValueString, FromDataRequiresValidUTF8) {
    // Valid multi-byte text is kept byte for byte, and empty data gives an empty string rather
    // than no value.
    EXPECT_EQ(PV::stringFromData(PV::data(std::vector<uint8_t>{'h', 0xC3, 0xA9})).stringView(), "h\xC3\xA9");
    EXPECT_TRUE(PV::stringFromData(PV::data(std::vector<uint8_t>{})).isString());
    const std::vector<uint8_t> invalid[] = {{0xC3}, {0xC0, 0xAF}, {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80}};
    for (const auto& bytes : invalid) EXPECT_FALSE(PV::stringFromData(PV::data(bytes)).hasValue()) << bytes.size();
    // Only data is converted; a string given in its place gives no value.
    EXPECT_FALSE(PV::stringFromData(PV::string("text")).hasValue());
}

// Strings inside containers are quoted, escaping quotes, backslashes and control characters.
TEST(PropertyValueDescription, ShowsEveryKindAndQuotesStringsInsideContainers) {
    const std::pair<PV, std::string> cases[] = {
        {PV(), "(no value)"}, {PV::null(), "null"}, {PV::string("plain \"text\""), "plain \"text\""},
        {PV::fromInt32(-5), "-5"}, {PV::fromUInt64(kU64Max), "18446744073709551615"}, {PV::fromFloat(0.1f), "0.1"},
        {PV::fromDouble(0.1), "0.1"}, {PV::fromDouble(kNaN), "nan"}, {PV::fromBool(false), "false"},
        {PV::data(std::vector<uint8_t>{0x00, 0xAB, 0x10}), "<00ab10>"},
        {PV::array({PV::string("a\n"), PV::fromUInt64(1)}), "[\"a\\n\", 1]"},
        {PV::dictionary({{"K", PV::dictionary({{"L", PV::null()}})}}), "{\"K\": {\"L\": null}}"},
        {PV::array({PV::string("")}), "[\"\"]"}, {PV::array({PV::string("plain \xC3\xA9")}), "[\"plain \xC3\xA9\"]"},
        {PV::array({PV::string("\"a\\b\"")}), "[\"\\\"a\\\\b\\\"\"]"},
        {PV::array({PV::string(std::string("\n\r\t\x01\x1F\0", 6))}), "[\"\\n\\r\\t\\u0001\\u001f\\u0000\"]"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.description(), text);
}

// The JSON text form.

std::string jsonText(const PV& value) {
    std::string text;
    // A refused value yields "(failed)", which no expected text equals, so a refusal never passes
    // as an empty document.
    return value.toJSON(text) ? text : "(failed)";
}

std::string nested(size_t depth, std::string_view inner = "") {
    // For example, `nested(3, "1")` is "[[[1]]]".
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(PropertyValueJSON, WritesCompactTextThatReadsBackEqual) {
    const std::pair<PV, const char*> cases[] = {
        {PV::fromUInt64(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {PV::fromInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {PV::fromUInt32(4294967295u), "4294967295"}, {PV::fromDouble(0.1), "0.1"},
        {PV::fromDouble(1e308), "1e308"}, {PV::fromDouble(2.0), "2.0"},
        {PV::fromDouble(5e-324), "5e-324"}, {PV::fromBool(true), "true"}, {PV::null(), "null"},
        {PV::string("a\"\\\n\x01\xC3\xA9"), "\"a\\\"\\\\\\n\\u0001\xC3\xA9\""},
        {PV::string(std::string("a\0b", 3)), "\"a\\u0000b\""},
        {PV::dictionary({{"B", PV::array({PV::null(), PV::fromInt32(-1)})}, {"A", PV::mutableDictionary()}}),
         "{\"A\":{},\"B\":[null,-1]}"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(jsonText(value), text);
        // Reading each expected text back must give a value equal to the one written.
        EXPECT_EQ(PV::fromJSON(std::string_view(text)), value);
    }
}

TEST(PropertyValueJSON, FloatsAreWrittenAsTheShortestTextOfTheFloat) {
    // Each float is written in the fewest digits that read back as the same float, so 0.1f gives
    // "0.1" rather than the longer text of its double value.
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"}, {3.0f, "3.0"}, {-0.0f, "-0.0"}, {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(jsonText(PV::fromFloat(value)), text);
        EXPECT_EQ(PV::fromJSON(std::string_view(text)).toFloat(), value) << text;
    }
}

TEST(PropertyValueJSON, ParsedNumbersKeepTheirKindAndExactValue) {
    using K = PV::NumberKind;
    // The kind follows the text: an integer that fits uint64 is UInt64, and a negative one that
    // fits int64 is Int64.
    EXPECT_EQ(PV::fromJSON("18446744073709551615").numberKind(), K::UInt64);
    EXPECT_EQ(PV::fromJSON("-9223372036854775808").numberKind(), K::Int64);
    EXPECT_EQ(PV::fromJSON("-1").toUInt64(), std::numeric_limits<uint64_t>::max());
    // Beyond 64 bits, integers become the nearest double.
    EXPECT_EQ(PV::fromJSON("18446744073709551616").numberKind(), K::Float64);
    // This number lies next to the smallest normal double and must be parsed to exactly that
    // double.
    EXPECT_EQ(PV::fromJSON("2.2250738585072011e-308").toDouble(), 2.2250738585072011e-308);
    EXPECT_EQ(PV::fromJSON("\"\\u00e9\\uD83D\\uDE00\\/\"").stringView(), "\xC3\xA9\xF0\x9F\x98\x80/");
    // Null is a value; a duplicate key keeps the last.
    auto parsed = PV::fromJSON(" { \"A\" : null , \"B\": 1, \"A\": 2 } ");
    EXPECT_EQ(parsed.count(), 2u);
    EXPECT_EQ(parsed.get("A").toUInt64(), 2u);
    EXPECT_TRUE(PV::fromJSON("null").isNull());
    // `fromJSON` accepts a string value as well as text.
    EXPECT_EQ(PV::fromJSON(PV::string("[true]")).at(0), PV::fromBool(true));
    EXPECT_FALSE(PV::fromJSON(PV::fromUInt64(1)).hasValue());  // neither data nor text
}

TEST(PropertyValueJSON, RefusesWhatIsNotExactlyOneValidDocument) {
    // Refused cases include truncated or trailing input, a NUL after a document or inside a
    // string, bad UTF-8, lone or unpaired surrogate escapes, NaN and Infinity, and a leading zero.
    // Single quotes fail too, as does nesting one level past `kMaxJSONDepth` or far beyond it.
    const std::string cases[] = {
        "", "   ", "{\"A\":1", "[1,]", "1 2", "{} x", std::string("1\0", 2), std::string("[1]\0garbage", 11),
        std::string("\"a\0b\"", 5), "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xFF\"", "{\"\xC0\x80\":1}", "\"\\uDC00\"",
        "\"\\uD800x\"", "NaN", "Infinity", "01", "'a'", nested(PV::kMaxJSONDepth + 1), nested(10000),
        std::string(100000, '['),
    };
    // Only the first 40 characters are printed, keeping the 100,000-bracket case's message short.
    for (const auto& text : cases) EXPECT_FALSE(PV::fromJSON(text).hasValue()) << text.substr(0, 40);
}

TEST(PropertyValueJSON, NestingIsBoundedOnBothSides) {
    // Exactly `kMaxJSONDepth` levels are accepted and written back unchanged.
    auto deepest = PV::fromJSON(nested(PV::kMaxJSONDepth, "1"));
    ASSERT_TRUE(deepest.isArray());
    EXPECT_EQ(jsonText(deepest), nested(PV::kMaxJSONDepth, "1"));
    // Wrapping the deepest value once more makes writing it refuse the whole document.
    EXPECT_FALSE(PV::array({deepest}).toJSON().hasValue());

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Called directly with 1 as its last argument, `writeJSON` refuses the deep array as well.
    EXPECT_FALSE(writeJSON(writer, deepest, 1));
}

TEST(PropertyValueJSON, RefusesToSerialiseWhatJSONCannotHold) {
    const std::pair<const char*, PV> cases[] = {
        {"no value", PV()}, {"data inside", PV::dictionary({{"A", PV::data(std::vector<uint8_t>{})}})},
        {"NaN", PV::fromDouble(std::nan(""))},
        {"inf", PV::array({PV::fromDouble(std::numeric_limits<double>::infinity())})},
        {"float inf", PV::fromFloat(-std::numeric_limits<float>::infinity())}, {"invalid UTF-8", PV::string("\xC3")},
        {"invalid UTF-8 key", PV::dictionary({{"\xFF", PV::null()}})},
    };
    for (const auto& [name, value] : cases) {
        // Starting from "kept" shows that a refused write leaves the caller's string untouched
        // rather than half-written.
        std::string out = "kept";
        // Both forms must refuse: the one returning a value gives no value, and the one filling a
        // string returns false.
        EXPECT_FALSE(value.toJSON().hasValue() || value.toJSON(out)) << name;
        EXPECT_EQ(out, "kept") << name;
    }
}

TEST(PropertyValueJSON, HugeObjectsAreSortedWithTheLastDuplicateWinning) {
    constexpr int kKeys = 100000;
    std::string text = "{";
    // Keys run from k99999 down to k0, so the parser's sort has the most to do.
    for (int i = kKeys - 1; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"last\"}";  // reverse order with a late duplicate: the parser must sort
    const auto parsed = PV::fromJSON(text);
    // The late "k7" replaces the earlier one, so the count stays at 100,000.
    EXPECT_EQ(parsed.count(), static_cast<size_t>(kKeys));
    EXPECT_EQ(parsed.get("k7").stringView(), "last");
    EXPECT_EQ(parsed.get("k99999").toUInt64(), 99999u);
}

// An array of numbers read from JSON keeps them packed: it must answer, compare, print, copy and
// write back exactly as the same array made element by element, every number keeping its kind.
TEST(PropertyValueJSON, ArraysOfNumbersReadPackedBehaveAsTheArraysTheyAre) {
    const PV mixed = PV::array({PV::fromUInt64(0), PV::fromInt32(-1), PV::fromInt64(INT64_MIN), PV::fromUInt64(kU64Max),
                                PV::fromDouble(0.5), PV::fromDouble(1e308)});
    const std::pair<std::string, PV> cases[] = {
        {"[0,-1,-9223372036854775808,18446744073709551615,0.5,1e308]", mixed},
        {"[[1,2],[3,\"x\"],[]]", PV::array({PV::array({PV::fromUInt64(1), PV::fromUInt64(2)}),
                                             PV::array({PV::fromUInt64(3), PV::string("x")}), PV::array({})})},
        {"[1,true,null]", PV::array({PV::fromUInt64(1), PV::fromBool(true), PV::null()})},
        {"{\"A\":[2.5]}", PV::dictionary({{"A", PV::array({PV::fromDouble(2.5)})}})},
    };
    for (const auto& [text, built] : cases) {
        SCOPED_TRACE(text);
        const PV parsed = PV::fromJSON(text);
        EXPECT_EQ(parsed, built);
        EXPECT_EQ(built, parsed);
        EXPECT_EQ(jsonText(parsed), text);
        EXPECT_EQ(parsed.description(), built.description());
        PV copy = parsed.mutableCopy();
        // Appending succeeds only on an array; the dictionary case refuses and keeps its count.
        EXPECT_EQ(copy.append(PV::null()), parsed.isArray());
        EXPECT_EQ(copy.count(), parsed.count() + (parsed.isArray() ? 1 : 0));
    }
    const PV parsed = PV::fromJSON("[0,-1,-9223372036854775808,18446744073709551615,0.5,1e308]");
    ASSERT_EQ(parsed.elements().size(), mixed.count());
    size_t index = 0;
    // Each element iterated out of the packed storage must come back with its own number kind, not
    // one kind for the whole array.
    for (const PV& element : parsed.elements()) {
        EXPECT_EQ(element.numberKind(), mixed.at(index).numberKind()) << index;
        EXPECT_EQ(element, mixed.at(index++));
    }
    // An index one past the end gives no value.
    EXPECT_FALSE(parsed.at(mixed.count()).hasValue());
    EXPECT_NE(parsed, PV::fromJSON("[0,-1,-9223372036854775808,18446744073709551615,0.5]"));
    EXPECT_NE(parsed, PV::fromJSON("[0,1,-9223372036854775808,18446744073709551615,0.5,1e308]"));
    // A packed 1.0 equals the integer 1 because numbers compare by value, but the number 1 still
    // differs from `true`.
    EXPECT_TRUE(PV::fromJSON("[1.0]") == PV::array({PV::fromUInt64(1)}));  // numbers compare by value
    EXPECT_FALSE(PV::fromJSON("[1]") == PV::array({PV::fromBool(true)}));
}

// What the builder charges is what the value takes (heapBytes), its stacks besides; with less
// than that it stops. A packed number takes 9 bytes where one in a handle of its own takes 16.
TEST(JSONValueBuilder, ChargesWhatItBuildsAndStopsOnceTheBudgetIsSpent) {
    std::string numbers = "[";
    // 50,000 doubles such as "0.5" and "1.5" make a large array for the packed storage.
    for (int i = 0; i < 50'000; ++i) numbers += std::to_string(i) + ".5,";
    numbers.back() = ']';
    const std::string cases[] = {
        "\"short\"", "\"" + std::string(100, 'x') + "\"", numbers, "[1,2,\"x\",3]", "[[],[[]],{}]",
        "{\"a\":[1,\"x\"],\"a key of more than fifteen bytes\":{\"b\":null,\"c\":true}}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // An unlimited budget lets the build finish, so that `taken()` shows what it actually
        // charged.
        MemoryBudget budget(UINT64_MAX);
        JSONValueBuilder builder(budget);
        ASSERT_TRUE(readJSON(text, builder));
        const PV value = builder.takeResult();
        EXPECT_EQ(value, PV::fromJSON(text));
        const size_t stacks = 4096;
        EXPECT_GE(budget.taken(), value.heapBytes());
        // Charges are at least the value's `heapBytes` and at most 4096 bytes more for the
        // builder's stacks.
        EXPECT_LE(budget.taken(), value.heapBytes() + stacks);

        // One byte less than the finished value needs must stop the parse and mark the budget
        // exceeded.
        MemoryBudget tooSmall(value.heapBytes() - 1);
        JSONValueBuilder stopped(tooSmall);
        EXPECT_FALSE(readJSON(text, stopped));
        EXPECT_TRUE(tooSmall.exceeded());
    }
    // At 9 bytes a packed number, 50,000 of them stay below 500,000 bytes, where 16 bytes each
    // would take 800,000.
    EXPECT_LT(PV::fromJSON(numbers).heapBytes(), 10 * 50'000);
}

}  // namespace
}  // namespace ZeltoTouch
