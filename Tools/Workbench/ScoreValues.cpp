/*
 * Turns score rows, records and per-recording results into PropertyValue trees for JSON output,
 * and formats ratios and latencies as text. Absent values become JSON null through the two
 * optionalValue overloads. Latency statistics are recomputed from each row's samples by
 * summariseLatencies each time they are asked for.
 */
#include "Tools/Workbench/ScoreValues.h"

#include <vector>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// The two overloads keep ratios as doubles and nanosecond counts as unsigned integers, with null
// when the value is absent.
PropertyValue optionalValue(const std::optional<double>& ratio) {
    return ratio ? PropertyValue::fromDouble(*ratio) : PropertyValue::null();
}

PropertyValue optionalValue(const std::optional<uint64_t>& count) {
    return count ? PropertyValue::fromUInt64(*count) : PropertyValue::null();
}

}  // namespace

std::optional<uint64_t> latencyMedianNs(const ScoreRow& row) {
    // Each call summarises its own copy of the samples, so asking for both the median and the p95
    // sorts twice.
    const auto latency = summariseLatencies(row.latenciesNs);
    return latency ? std::optional(latency->medianNs) : std::nullopt;
}

std::optional<uint64_t> latencyP95Ns(const ScoreRow& row) {
    const auto latency = summariseLatencies(row.latenciesNs);
    return latency ? std::optional(latency->p95Ns) : std::nullopt;
}

std::string ratioText(const std::optional<double>& ratio) { return ratio ? format("%.3f", *ratio) : std::string("-"); }

std::string millisecondsText(const std::optional<uint64_t>& nanoseconds) {
    // Rounds to whole milliseconds: 2,400,000 ns prints "2".
    return nanoseconds ? format("%.0f", static_cast<double>(*nanoseconds) / 1e6) : std::string("-");
}

PropertyValue scoreRowValue(const ScoreRow& row) {
    return PropertyValue::dictionary({
        {"kind", PropertyValue::string(row.kind)},
        {"region", PropertyValue::string(row.region)},
        {"labels", PropertyValue::fromUInt64(row.labels)},
        {"hits", PropertyValue::fromUInt64(row.hits)},
        {"misses", PropertyValue::fromUInt64(row.misses)},
        {"falseTriggers", PropertyValue::fromUInt64(row.falseTriggers)},
        {"wrongRegion", PropertyValue::fromUInt64(row.wrongRegion)},
        {"latencyMedianNs", optionalValue(latencyMedianNs(row))},
        {"latencyP95Ns", optionalValue(latencyP95Ns(row))},
    });
}

PropertyValue scoreValue(const ScoreRecord& score) {
    std::vector<PropertyValue> rows;
    for (const ScoreRow& row : score.rows) rows.push_back(scoreRowValue(row));
    return PropertyValue::dictionary({
        {"rows", PropertyValue::array(std::move(rows))},
        {"totals", scoreRowValue(score.totals())},
        {"precision", optionalValue(score.precision())},
        {"recall", optionalValue(score.recall())},
    });
}

// Unlabelled recordings are listed with labelled false and a null score, and corpusScore sums only
// the recordings that have a score.
PropertyValue scoresValue(std::span<const ScoredRecording> recordings) {
    std::vector<PropertyValue> items;
    for (const ScoredRecording& recording : recordings) {
        items.push_back(PropertyValue::dictionary({
            {"recording", PropertyValue::string(recording.path)},
            {"labelled", PropertyValue::fromBool(recording.score.has_value())},
            {"score", recording.score ? scoreValue(*recording.score) : PropertyValue::null()},
        }));
    }
    return PropertyValue::dictionary({
        {"recordings", PropertyValue::array(std::move(items))},
        {"corpus", scoreValue(corpusScore(recordings))},
    });
}

}  // namespace ZeltoTouch::Tools
