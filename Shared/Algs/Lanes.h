#pragma once

// Four channels per instruction. The vectors are the compiler's generic ones (GCC and Clang): SSE2
// on x86-64, the native vector unit elsewhere, and plain code where there is none. Every operator
// works lane by lane and gives each lane exactly what the scalar operation gives (a division stays
// a division, a comparison is false for NaN), so code written with them computes bit for bit what
// the same steps one channel at a time compute. What changes is only that branches become masks:
// a comparison yields all bits set in a true lane, and select() picks per lane.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ZeltoTouch::Lanes {

inline constexpr size_t kWidth = 4;
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));  // also the masks of comparisons
using UInts = uint32_t __attribute__((vector_size(16)));

template <typename T>
using VectorOf = std::conditional_t<std::is_same_v<T, float>, Floats, Ints>;

// Vector `vector` of an array of lanes: lanes 4 × vector to 4 × vector + 3.
template <typename T, size_t N>
VectorOf<T> load(const std::array<T, N>& lanes, size_t vector) noexcept {
    static_assert(N % kWidth == 0 && sizeof(T) == 4);
    VectorOf<T> v;
    std::memcpy(&v, lanes.data() + vector * kWidth, sizeof v);
    return v;
}

template <typename T, size_t N>
void store(std::array<T, N>& lanes, size_t vector, VectorOf<T> v) noexcept {
    static_assert(N % kWidth == 0 && sizeof(T) == 4);
    std::memcpy(lanes.data() + vector * kWidth, &v, sizeof v);
}

inline Floats splat(float x) noexcept { return Floats{x, x, x, x}; }
inline Ints splat(int32_t x) noexcept { return Ints{x, x, x, x}; }

// Per lane: `a` where the mask is set, else `b`.
template <typename V>
V select(Ints mask, V a, V b) noexcept {
    return mask ? a : b;
}

// Per lane `a > b ? a : b` and `a < b ? a : b`: with a NaN, b.
inline Floats max(Floats a, Floats b) noexcept { return a > b ? a : b; }
inline Floats min(Floats a, Floats b) noexcept { return a < b ? a : b; }

inline Ints max(Ints a, Ints b) noexcept { return select(a > b, a, b); }

// Per lane, wrapping as unsigned arithmetic does, so that any input stays defined.
inline Ints wrappingAdd(Ints a, Ints b) noexcept {
    return std::bit_cast<Ints>(std::bit_cast<UInts>(a) + std::bit_cast<UInts>(b));
}
// Per lane, the low 16 bits read as a signed number.
inline Ints low16Signed(Ints v) noexcept { return std::bit_cast<Ints>(std::bit_cast<UInts>(v) << 16) >> 16; }

inline Floats toFloats(Ints v) noexcept { return __builtin_convertvector(v, Floats); }

// Float to int32 per lane, truncating toward zero. Values beyond the int32 range saturate to its
// ends and NaN gives 0, so every input has a defined result.
inline Ints truncateToInt32(Floats x) noexcept {
    const Floats limit = splat(2147483648.0f);  // 2^31
#ifdef __SSE2__
    // The processor's conversion gives INT32_MIN for NaN and for every value out of range: right
    // below the range, flipped to INT32_MAX above it and cleared for NaN (the lanes unequal to
    // themselves).
    const Ints converted = std::bit_cast<Ints>(_mm_cvttps_epi32(std::bit_cast<__m128>(x)));
    return (converted ^ (x >= limit)) & (x == x);
#else
    // Only values in range reach the conversion itself.
    const Floats magnitude = std::bit_cast<Floats>(std::bit_cast<Ints>(x) & splat(0x7FFFFFFF));
    const Ints inRange = magnitude < limit;
    const Ints converted = __builtin_convertvector(select(inRange, x, Floats{}), Ints);
    const Ints beyond = ((x >= limit) & splat(std::numeric_limits<int32_t>::max())) |
                        ((x <= -limit) & splat(std::numeric_limits<int32_t>::min()));
    return select(inRange, converted, beyond);
#endif
}

// Horizontal reductions over the four lanes.
inline Ints anyLane(Ints mask) noexcept {
    mask |= __builtin_shufflevector(mask, mask, 2, 3, 0, 1);
    return mask | __builtin_shufflevector(mask, mask, 1, 0, 3, 2);
}
inline int32_t sumOfLanes(Ints v) noexcept {
    v += __builtin_shufflevector(v, v, 2, 3, 0, 1);
    v += __builtin_shufflevector(v, v, 1, 0, 3, 2);
    return v[0];
}
// The largest lane, in every lane. Exact in any order, as long as no lane is NaN.
inline Floats maxOfLanes(Floats v) noexcept {
    v = max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return max(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
}
inline int32_t minOfLanes(Ints v) noexcept {
    v = select(v < __builtin_shufflevector(v, v, 2, 3, 0, 1), v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    v = select(v < __builtin_shufflevector(v, v, 1, 0, 3, 2), v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    return v[0];
}

// The lane numbers of vector `vector`.
inline Ints laneNumbers(size_t vector) noexcept {
    const auto first = static_cast<int32_t>(vector * kWidth);
    return Ints{first, first + 1, first + 2, first + 3};
}

// The first lane of vectors 0 to Vectors - 1, in order, that matches(v) sets in vector v;
// 4 × Vectors when there is none.
template <size_t Vectors, typename Matches>
size_t firstLane(Matches matches) noexcept {
    Ints first = splat(static_cast<int32_t>(Vectors * kWidth));
#pragma GCC unroll 10
    for (size_t fromLast = 0; fromLast < Vectors; ++fromLast) {
        const size_t v = Vectors - 1 - fromLast;
        first = select(matches(v), laneNumbers(v), first);
    }
    return static_cast<size_t>(minOfLanes(first));
}

}  // namespace ZeltoTouch::Lanes
