#pragma once

#include <array>
#include <cstddef>

#include "Shared/Algs/Lanes.h"

namespace ZeltoTouch {

// Sorts 40 floats, none of them NaN, in descending order: lane 0 of vector 0 gets the largest,
// lane 3 of vector 9 the smallest. A fixed network of comparisons on whole vectors, so its cost
// does not depend on the values and it never branches. Equal values may change places, so it
// suits a ranking whose result is the sorted values alone.
void sortDescending(std::array<Lanes::Floats, 10>& vectors) noexcept;

// The network itself, inline so that a frame step built for one vector unit sorts in the same
// build without a call. A bitonic sorting network over vectors of four: the columns of each block
// of four vectors are sorted and transposed into sorted vectors, then sorted runs are merged
// pairwise, each merge comparing one run with the other reversed and sorting both halves of the
// result, first across vectors and last within them.
namespace SortingNetwork {

using Lanes::Floats;

template <int A, int B, int C, int D>
[[gnu::always_inline]] inline Floats shuffle(Floats x, Floats y) noexcept {
    return __builtin_shufflevector(x, y, A, B, C, D);
}

[[gnu::always_inline]] inline Floats reversed(Floats v) noexcept { return shuffle<3, 2, 1, 0>(v, v); }

// Per lane, a gets the larger value and b the smaller.
[[gnu::always_inline]] inline void order(Floats& a, Floats& b) noexcept {
    const Floats larger = Lanes::max(a, b);
    b = Lanes::min(a, b);
    a = larger;
}

// Sorts each of x and z, each holding a bitonic sequence: lanes two apart, then neighbours.
[[gnu::always_inline]] inline void sortBitonicPair(Floats& x, Floats& z) noexcept {
    Floats p = shuffle<0, 1, 4, 5>(x, z);
    Floats q = shuffle<2, 3, 6, 7>(x, z);
    Floats larger = Lanes::max(p, q);
    Floats smaller = Lanes::min(p, q);
    p = shuffle<0, 2, 4, 6>(larger, smaller);
    q = shuffle<1, 3, 5, 7>(larger, smaller);
    larger = Lanes::max(p, q);
    smaller = Lanes::min(p, q);
    x = shuffle<0, 4, 2, 6>(larger, smaller);
    z = shuffle<1, 5, 3, 7>(larger, smaller);
}

// Orders the vectors `distance` apart in a bitonic sequence of N vectors, then those half as far.
template <size_t N, size_t Distance>
[[gnu::always_inline]] inline void orderAcross(Floats* v) noexcept {
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) {
        if ((i & Distance) == 0) order(v[i], v[i + Distance]);
    }
    if constexpr (Distance > 1) orderAcross<N, Distance / 2>(v);
}

// Sorts a bitonic sequence of N vectors (N even).
template <size_t N>
[[gnu::always_inline]] inline void sortBitonic(Floats* v) noexcept {
    static_assert(N % 2 == 0);
    orderAcross<N, N / 2>(v);
#pragma GCC unroll 8
    for (size_t i = 0; i < N; i += 2) sortBitonicPair(v[i], v[i + 1]);
}

// Merges two sorted runs of N vectors each: a gets the larger half, b the smaller, both sorted.
template <size_t N>
[[gnu::always_inline]] inline void merge(Floats* a, Floats* b) noexcept {
    Floats reversedB[N];
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) reversedB[i] = reversed(b[N - 1 - i]);
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) {
        b[i] = Lanes::min(a[i], reversedB[i]);
        a[i] = Lanes::max(a[i], reversedB[i]);
    }
    if constexpr (N == 1) {
        sortBitonicPair(*a, *b);
    } else {
        sortBitonic<N>(a);
        sortBitonic<N>(b);
    }
}

[[gnu::always_inline]] inline void transpose(Floats* v) noexcept {
    const Floats t0 = shuffle<0, 4, 1, 5>(v[0], v[1]);
    const Floats t1 = shuffle<0, 4, 1, 5>(v[2], v[3]);
    const Floats t2 = shuffle<2, 6, 3, 7>(v[0], v[1]);
    const Floats t3 = shuffle<2, 6, 3, 7>(v[2], v[3]);
    v[0] = shuffle<0, 1, 4, 5>(t0, t1);
    v[1] = shuffle<2, 3, 6, 7>(t0, t1);
    v[2] = shuffle<0, 1, 4, 5>(t2, t3);
    v[3] = shuffle<2, 3, 6, 7>(t2, t3);
}

// Four vectors into one sorted run of sixteen.
[[gnu::always_inline]] inline void sort16(Floats* v) noexcept {
    order(v[0], v[1]);
    order(v[2], v[3]);
    order(v[0], v[2]);
    order(v[1], v[3]);
    order(v[1], v[2]);
    transpose(v);  // each vector a sorted column
    merge<1>(v, v + 1);
    merge<1>(v + 2, v + 3);
    merge<2>(v, v + 2);
}

// Two vectors into one sorted run of eight: after one comparison each column pair is ordered, so
// two columns side by side, the second reversed, are a bitonic sequence.
[[gnu::always_inline]] inline void sort8(Floats* v) noexcept {
    order(v[0], v[1]);
    Floats x = shuffle<0, 4, 5, 1>(v[0], v[1]);
    Floats z = shuffle<2, 6, 7, 3>(v[0], v[1]);
    sortBitonicPair(x, z);
    merge<1>(&x, &z);
    v[0] = x;
    v[1] = z;
}

// What sortDescending does, in the caller's build.
[[gnu::always_inline]] inline void sortDescendingStep(std::array<Floats, 10>& vectors) noexcept {
    Floats* v = vectors.data();
    sort16(v);
    sort16(v + 4);
    sort8(v + 8);
    merge<4>(v, v + 4);
    // The run of 32 in v[0..8) with the run of 8 in v[8..10), as a merge of two runs of 32 whose
    // second one is padded with the smallest values: only the last two vectors of each half meet.
    const Floats facing6 = reversed(v[9]);
    const Floats facing7 = reversed(v[8]);
    Floats smallest[2] = {Lanes::min(v[6], facing6), Lanes::min(v[7], facing7)};
    v[6] = Lanes::max(v[6], facing6);
    v[7] = Lanes::max(v[7], facing7);
    sortBitonic<8>(v);
    sortBitonic<2>(smallest);
    v[8] = smallest[0];
    v[9] = smallest[1];
}

}  // namespace SortingNetwork

}  // namespace ZeltoTouch
