/*
 * Checks sortDescending, which sorts 40 floats held in ten Lanes::Floats vectors, against
 * std::sort with std::greater on seven kinds of input. sortedByNetwork copies the array bytes into
 * the vectors and back, so the 40 values must fill the vectors contiguously in lane order.
 */
#include "Shared/Algs/SortingNetwork.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace ZeltoTouch {
namespace {

using Values = std::array<float, 40>;

Values sortedByNetwork(const Values& values) {
    std::array<Lanes::Floats, 10> vectors;
    // sizeof values is 160 bytes, which the ten vectors must hold.
    std::memcpy(vectors.data(), values.data(), sizeof values);
    sortDescending(vectors);
    Values sorted;
    std::memcpy(sorted.data(), vectors.data(), sizeof sorted);
    return sorted;
}

// Random inputs of several shapes against the standard sort: many ties, few distinct values,
// the whole range of channel values, values already in order either way, and infinities.
TEST(SortingNetworkTest, SortsEveryShapeOfInputDescending) {
    // A fixed seed of 7 makes every failing round reproducible.
    std::mt19937 random(7);
    const auto uniform = [&](int low, int high) {
        return static_cast<float>(std::uniform_int_distribution<int>(low, high)(random));
    };
    const std::function<float(size_t)> shapes[] = {
        [&](size_t) { return uniform(0, 3); },
        [&](size_t) { return uniform(-40, 120); },
        [&](size_t) { return uniform(-80000, 80000); },
        [&](size_t lane) { return static_cast<float>(lane); },
        [&](size_t lane) { return -static_cast<float>(lane); },
        [&](size_t lane) { return lane % 7 == 0 ? -std::numeric_limits<float>::infinity() : uniform(-5, 5); },
        [&](size_t lane) { return lane % 5 == 0 ? std::numeric_limits<float>::infinity() : 0.0f; },
    };
    // Each of the seven shapes runs 2000 rounds, and the lane shapes give ascending values,
    // descending values, and infinities at fixed lanes.
    for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        for (int round = 0; round < 2000; ++round) {
            Values values;
            for (size_t lane = 0; lane < values.size(); ++lane) values[lane] = shapes[shape](lane);
            Values expected = values;
            std::sort(expected.begin(), expected.end(), std::greater<float>());
            // ASSERT stops at the first mismatch and reports its shape and round instead of
            // flooding the output.
            ASSERT_EQ(sortedByNetwork(values), expected) << "shape " << shape << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace ZeltoTouch
