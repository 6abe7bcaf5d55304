#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Host/PropertyValue.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {

// How scores read, the same in every command: ratios to three places, latencies in whole
// milliseconds, "-" where there is nothing to measure.
std::string ratioText(const std::optional<double>& ratio);
std::string millisecondsText(const std::optional<uint64_t>& nanoseconds);

// A row's latency median and 95th percentile; nothing without samples.
std::optional<uint64_t> latencyMedianNs(const ScoreRow& row);
std::optional<uint64_t> latencyP95Ns(const ScoreRow& row);

// A score row as JSON: its kind, region and counts, and the latency median and 95th percentile in
// nanoseconds (null without samples).
PropertyValue scoreRowValue(const ScoreRow& row);

// A score as JSON: its rows, their totals, and precision and recall (null where undefined).
PropertyValue scoreValue(const ScoreRecord& score);

// What `score --format json` prints: {"recordings": [{"recording", "labelled", "score"}, ...],
// "corpus": the score of all of them together}.
PropertyValue scoresValue(std::span<const ScoredRecording> recordings);

}  // namespace ZeltoTouch::Tools
