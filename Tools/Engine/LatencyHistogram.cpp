/*
 * Counts durations in log-linear buckets. Values under 64 ns each get their own bucket. Above
 * that, each power of two is split into 32 equal buckets, and very long durations share the last
 * one. record adds to a bucket and raises the maximum using relaxed atomics. summary copies the
 * counts and walks them to the ranks of the median and the 99th percentile.
 */
#include "Tools/Engine/LatencyHistogram.h"

#include <algorithm>
#include <bit>

namespace ZeltoTouch::Tools {

size_t LatencyHistogram::bucketOf(uint64_t nanoseconds) noexcept {
    if (nanoseconds < kExact) return static_cast<size_t>(nanoseconds);
    // exponent is the position of the highest set bit; for 100 ns (binary 1100100) it is 6.
    const unsigned exponent = 63u - static_cast<unsigned>(std::countl_zero(nanoseconds));
    // Exponents above 42 fall into the last bucket, together with the top sub-bucket of exponent
    // 42.
    if (exponent > kLargestExponent) return kBucketCount - 1;
    // Takes the five bits below the top bit. For 100: (100 >> 1) & 31 = 18, giving bucket 64 + 0 *
    // 32 + 18 = 82.
    const auto sub = static_cast<size_t>((nanoseconds >> (exponent - 5)) & (kSubBuckets - 1));
    return kExact + (exponent - 6) * kSubBuckets + sub;
}

uint64_t LatencyHistogram::middleOf(size_t bucket) noexcept {
    if (bucket < kExact) return bucket;
    const unsigned exponent = 6 + static_cast<unsigned>((bucket - kExact) / kSubBuckets);
    const uint64_t sub = (bucket - kExact) % kSubBuckets;
    const uint64_t width = uint64_t{1} << (exponent - 5);
    // Inverts bucketOf. Bucket 82 gives exponent 6, sub-bucket 18 and width 2, so it covers 100 to
    // 101 and its middle is (32 + 18) * 2 + 1 = 101.
    return (kSubBuckets + sub) * width + width / 2;
}

void LatencyHistogram::record(uint64_t nanoseconds) noexcept {
    _counts[bucketOf(nanoseconds)].fetch_add(1, std::memory_order_relaxed);
    uint64_t longest = _max.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads longest, so the loop repeats only while the stored
    // maximum is still smaller.
    while (nanoseconds > longest && !_max.compare_exchange_weak(longest, nanoseconds, std::memory_order_relaxed)) {
    }
}

LatencySummary LatencyHistogram::summary() const noexcept {
    std::array<uint64_t, kBucketCount> counts;
    uint64_t total = 0;
    // The local copy lets both percentile walks see the same counts while other threads keep
    // recording.
    for (size_t i = 0; i < kBucketCount; ++i) total += counts[i] = _counts[i].load(std::memory_order_relaxed);
    LatencySummary summary{.count = total, .maxNs = _max.load(std::memory_order_relaxed)};
    if (total == 0) return summary;
    // The sample of rank ceil(fraction × total), counting from 1.
    const auto at = [&](uint64_t percent) {
        // For example, with 7 samples the median is rank (350 + 99) / 100 = 4 and the 99th
        // percentile is rank 7, the largest sample.
        const uint64_t rank = (total * percent + 99) / 100;
        uint64_t seen = 0;
        // A bucket's middle is capped at the exact maximum, so a percentile never exceeds the
        // longest duration seen.
        for (size_t i = 0; i < kBucketCount; ++i) {
            seen += counts[i];
            // The last bucket holds everything longer too: the longest says more than its middle.
            if (seen >= rank) return i + 1 == kBucketCount ? summary.maxNs : std::min(middleOf(i), summary.maxNs);
        }
        return summary.maxNs;
    };
    summary.p50Ns = at(50);
    summary.p99Ns = at(99);
    return summary;
}

}  // namespace ZeltoTouch::Tools
