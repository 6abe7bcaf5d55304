#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZeltoTouch::Tools {

// What a histogram says about its durations: how many, the median, the 99th percentile and the
// longest, in nanoseconds. The percentiles are those of the histogram's buckets (within 1/32 of
// the true value); the longest is exact.
struct LatencySummary {
    uint64_t count = 0;
    uint64_t p50Ns = 0;
    uint64_t p99Ns = 0;
    uint64_t maxNs = 0;
};

// Durations counted into fixed buckets, 32 to each doubling (exact below 64 ns), so that a
// real-time thread can add one without allocating, locking or waiting, while any other thread
// reads the percentiles meanwhile.
class LatencyHistogram {
public:
    static constexpr unsigned kSubBuckets = 32;
    static constexpr unsigned kLargestExponent = 42;  // about 73 minutes; longer counts as that

    void record(uint64_t nanoseconds) noexcept;
    // Any thread, at any time: a sample recorded meanwhile may or may not be in it.
    LatencySummary summary() const noexcept;

private:
    static constexpr size_t kExact = 2 * kSubBuckets;
    static constexpr size_t kBucketCount = kExact + (kLargestExponent - 5) * kSubBuckets;

    static size_t bucketOf(uint64_t nanoseconds) noexcept;
    // The middle of the durations the bucket counts.
    static uint64_t middleOf(size_t bucket) noexcept;

    std::array<std::atomic<uint64_t>, kBucketCount> _counts{};
    std::atomic<uint64_t> _max{0};
};

}  // namespace ZeltoTouch::Tools
