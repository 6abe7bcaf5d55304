#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/Workbench/Sweep.h"

namespace ZeltoTouch::Tools {

// A sweep cut into N slices that run anywhere (another machine, a batch job array) and are merged
// into exactly what one run prints. Slice I of N takes the recordings whose position in the full
// list, counted from 0, leaves I - 1 when divided by N, so every slice gets a fair mix of a folder
// sorted by name.
struct Shard {
    // More slices than machines could run; what a hostile part claims is refused, not allocated.
    static constexpr size_t kMaxCount = 1'000'000;

    size_t index = 1;  // from 1
    size_t count = 1;

    // "I/N" with 1 <= I <= N <= kMaxCount; throws std::invalid_argument saying what is wrong.
    static Shard parse(std::string_view text);
    std::vector<std::string> slice(std::span<const std::string> paths) const;
    // How many of that many recordings the slice takes.
    uint64_t sliceSize(uint64_t recordings) const;
};

// What a shard writes: its slice's totals, with what it takes to check that the parts belong to
// one sweep (the same axes over the same list of recordings, every slice once).
struct SweepPart {
    Shard shard;
    std::vector<std::string> axes;  // the --set texts, as given
    size_t corpusRecordings = 0;    // in the full list, before slicing
    std::string corpusFingerprint;  // of the full list of paths
    SweepTotals totals{0};
};

inline constexpr uint64_t kSweepPartVersion = 1;

std::string corpusFingerprint(std::span<const std::string> paths);

// One JSON document on one line (docs/workbench.md says what it holds).
std::string sweepPartText(const SweepPart& part);
// Throws std::invalid_argument saying what is wrong.
SweepPart parseSweepPart(std::string_view text);

// The totals of a whole sweep from all of its parts, in any order. Throws std::invalid_argument
// when the parts do not make one sweep: different axes or recordings, a slice missing or given
// twice.
SweepTotals mergeSweepParts(std::span<const SweepPart> parts);

// The part files of one sweep read and merged: the first part (its axes and corpus) and the totals.
// Throws std::runtime_error naming the file that cannot be read or what keeps the parts apart.
struct MergedSweep {
    SweepPart first;
    SweepTotals totals{0};
};
MergedSweep mergeSweepPartFiles(std::span<const std::string> paths);

}  // namespace ZeltoTouch::Tools
