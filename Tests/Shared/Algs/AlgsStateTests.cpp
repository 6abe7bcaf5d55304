/*
 * Checks the Algs state interface. setState coerces each written value to its key's type, getState
 * reads back parameters, statistics and the indexed normalization factors, and Algs::stateKeys()
 * must describe every key the way those two accessors treat it. Most cases build a fresh Algs, so
 * writes made in one case cannot affect another.
 */
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/Algs/Algs.h"

namespace ZeltoTouch {
namespace {

using PV = PropertyValue;
// Prefix of the per-entry factor keys; the text after the dot is parsed as the entry index.
const std::string kFactor = "VirtualNormalizationFactors.";

TEST(AlgsStateTest, WritesCoerceValuesToTheKeysType) {
    // Each case is a key, a written value and the number read back. 2^32 + 250 reads back 250, the
    // low 32 bits. A string, an empty value, null or a dictionary writes 0 rather than a parse of
    // its text, and 7 written to a boolean reads back 1.
    const std::tuple<std::string, PV, double> cases[] = {
        {"HoldTimeoutMilliseconds", PV::fromUInt64(4294967296ull + 250), 250},
        {"HoldTimeoutMilliseconds", PV::string("750"), 0}, {"HoldTimeoutMilliseconds", PV(), 0},
        {"EnableTapSuppression", PV::fromInt32(0), 0},
        {"EnableHoldSuppression", PV::mutableDictionary(), 0}, {"EnableHoldSuppression", PV::fromInt32(7), 1},
        {"ActivationThreshold", PV::fromDouble(123.5), 123.5},  {"ActivationThreshold", PV::null(), 0},
        {kFactor + "5", PV::fromDouble(2.5), 2.5}, {kFactor + "5", PV::string("2.5"), 0},
    };
    for (const auto& [key, written, readBack] : cases) {
        Algs algs;
        algs.setState(key, written);
        EXPECT_EQ(algs.getState(key).toDouble(), readBack) << key << " <- " << written.description();
        // Compared with a fresh Algs, so a write never changes the number kind a key reads with.
        EXPECT_EQ(algs.getState(key).numberKind(), Algs().getState(key).numberKind()) << key;
    }
}

TEST(AlgsStateTest, FactorIndexIsReadLikeAStreamExtractsAnUnsignedNumber) {
    Algs algs;
    // Defaults, read before any write.
    EXPECT_EQ(algs.getState(kFactor + "0").toFloat(), 0.6667f);
    EXPECT_EQ(algs.getState(kFactor + "7").toFloat(), 0.4651f);
    // Entry i is set to i, so every later read shows which entry a key resolved to.
    for (int i = 0; i < kVirtualPixelCount; ++i) algs.setState(kFactor + std::to_string(i), PV::fromInt32(i));
    // Writes out of range change nothing.
    for (const char* rest : {"23", "-1", "18446744073709551616"}) algs.setState(kFactor + rest, PV::fromInt32(99));
    // No dot means no entry, so this write changes nothing either; the loop at the end shows every
    // entry still holds its own index.
    algs.setState("VirtualNormalizationFactors", PV::fromInt32(99));
    // The index is read like stream extraction of an unsigned: leading blanks and '+' are skipped
    // and digits are read up to the first non-digit ("3abc" gives 3, "7.9" gives 7). Text with no
    // digits reads entry 0, while values past 22 or past the unsigned range give no value.
    const std::pair<const char*, int> cases[] = {  // entry -1: no value
        {"22", 22}, {"23", -1}, {"-1", -1}, {"x", 0}, {"", 0}, {"3abc", 3}, {" \t7", 7}, {"+7", 7}, {"007", 7},
        {"-0", 0}, {"- 1", 0}, {"7.9", 7}, {"18446744073709551616", -1}, {"99999999999999999999999", -1},
        {"VirtualNormalizationFactors.1", 0},  // only one level of domain is stripped
    };
    for (const auto& [rest, entry] : cases) {
        const PV value = algs.getState(kFactor + rest);
        // A missing value maps to -1 so that it cannot be mistaken for entry 0.
        EXPECT_EQ(value ? value.toFloat() : -1.0f, static_cast<float>(entry)) << '"' << rest << '"';
    }
    for (int i = 0; i < kVirtualPixelCount; ++i) {
        EXPECT_EQ(algs.getState(kFactor + std::to_string(i)).toFloat(), static_cast<float>(i));
    }
    EXPECT_FALSE(algs.getState("VirtualNormalizationFactors"));
    EXPECT_FALSE(algs.getState("VirtualNormalizationFactorsX0"));
}

// A raised threshold applies from the next frame; factor writes never reach the running algorithm.
TEST(AlgsStateTest, ThresholdWritesApplyButFactorWritesDoNotReachTheAlgorithm) {
    Algs changed;
    // At 1000, pixel 0's scaled 576 is no longer above the threshold, so the frame gives no events
    // and no touch.
    changed.setState("ActivationThreshold", PV::fromFloat(1000));
    changed.setState(kFactor + "0", PV::fromDouble(2.5));
    InputReport::Image image;
    image.signedPixels[0] = 300;  // 576, no longer above the threshold
    EXPECT_TRUE(changed.handleImage(image).empty());
    EXPECT_FALSE(changed.handStats().touching);
    // The default factor 0.6667 × 576 = 384.02 truncates to 384. The written 2.5 would give 1440.
    EXPECT_EQ(changed.virtualPixels()[0].value, 384);
}

TEST(AlgsStateTest, UnknownAndReadOnlyKeys) {
    Algs algs;
    // Lookups match the whole key exactly and are case-sensitive; ResetEventStats is an action
    // with no value to read.
    for (const char* key : {"Unknown", "activationThreshold", "Algs.ActivationThreshold", "ResetEventStats", ""}) {
        EXPECT_FALSE(algs.getState(key)) << key;
    }
    // Writes to statistics and to unknown keys are ignored, so DebugInfo still holds only
    // EventStats, equal to a direct read.
    for (const char* key : {"EventStats", "DebugInfo", "Unknown"}) algs.setState(key, PV::fromInt32(1));
    const PropertyValue debugInfo = algs.getState("DebugInfo");
    EXPECT_EQ(debugInfo.keys(), std::vector<std::string>{"EventStats"});
    EXPECT_EQ(debugInfo.get("EventStats"), algs.getState("EventStats"));
}

// Tools list and check keys from this table, so it must match what getState and setState do.
// A parameter's default is read with the key's type.
TEST(AlgsStateTest, TheKeyTableDescribesEveryKeyAsTheAccessorsTreatIt) {
    using Type = AlgsStateKey::Type;
    // Each default is extracted as it is checked, so the empty map at the end shows all four
    // parameters are in the table.
    std::map<std::string, double> defaults = {{"EnableHoldSuppression", 1}, {"EnableTapSuppression", 1},
                                              {"HoldTimeoutMilliseconds", 500}, {"ActivationThreshold", 200}};
    const Algs fresh;
    for (const AlgsStateKey& entry : Algs::stateKeys()) {
        std::string key(entry.key);
        // The table names the factors with "N"; 22, the last valid index, is read in its place.
        if (key == kFactor + "N") key = kFactor + "22";
        const PV value = fresh.getState(key);
        // The readable flag must match whether a fresh Algs returns a value at all.
        EXPECT_EQ(static_cast<bool>(value), entry.readable) << key;
        if (defaults.contains(key)) {
            EXPECT_EQ(value.toDouble(), defaults.extract(key).mapped()) << key;
        }
        switch (entry.type) {
            case Type::Statistics: EXPECT_TRUE(value.isDictionary()) << key; break;
            case Type::Boolean: EXPECT_EQ(value.numberKind(), PV::NumberKind::Boolean) << key; break;
            case Type::UInt32: EXPECT_EQ(value.numberKind(), PV::NumberKind::UInt32) << key; break;
            case Type::Float: EXPECT_EQ(value.numberKind(), PV::NumberKind::Float32) << key; break;
            case Type::Action: break;
        }
        // Only keys that are both readable and writable can show a write landing: writing 0 must
        // read back 0.
        if (!entry.readable || !entry.writable) continue;
        Algs written;
        written.setState(key, PV::fromInt32(0));
        EXPECT_EQ(written.getState(key).toDouble(), 0) << key << " is listed as writable";
    }
    // One past the last entry must have no value.
    EXPECT_FALSE(fresh.getState(kFactor + "23")) << "the table promises entries 0 to 22";
    EXPECT_TRUE(defaults.empty()) << "every parameter is in the table";
}

}  // namespace
}  // namespace ZeltoTouch
