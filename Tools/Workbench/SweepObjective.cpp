/*
 * Parses a sweep objective, "f1", "recall@precision>=P" or "cost:FT=a,MISS=b,WRONG=c", and ranks
 * score records by it. parse stores the kind and its parameters. valueOf reduces a ScoreRecord to
 * one number or to nothing. winner scans the records for the best value, breaking ties by the
 * lower 95th-percentile latency.
 */
#include "Tools/Workbench/SweepObjective.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "Tools/Workbench/ScoreValues.h"

namespace ZeltoTouch::Tools {
namespace {

constexpr std::string_view kRecallPrefix = "recall@precision>=";
constexpr std::string_view kCostPrefix = "cost:";

[[noreturn]] void refuse(std::string_view text, std::string_view why) {
    throw std::invalid_argument("objective \"" + std::string(text) + "\" " + std::string(why) + "; expected " +
                                std::string(kSweepObjectiveHelp));
}

// A whole decimal number as typed, nothing when it is not one.
std::optional<double> numberIn(std::string_view text) {
    // Only digits and dots pass, so signs, exponents, spaces, "inf" and "nan" are refused; strtod
    // must consume everything, so "1.2.3" stops at the second dot and is refused.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace

SweepObjective SweepObjective::parse(std::string_view text) {
    SweepObjective objective;
    objective._text = std::string(text);
    if (text == "f1") return objective;
    if (text.starts_with(kRecallPrefix)) {
        const std::optional<double> precision = numberIn(text.substr(kRecallPrefix.size()));
        // A lower bound is unneeded: numberIn never accepts a minus sign.
        if (!precision || *precision > 1) refuse(text, "needs a precision from 0 to 1");
        objective._kind = Kind::RecallAtPrecision;
        objective._minPrecision = *precision;
        return objective;
    }
    if (!text.starts_with(kCostPrefix)) refuse(text, "is not one of the objectives");
    if (text.ends_with(",")) refuse(text, "ends with a comma");
    objective._kind = Kind::Cost;
    // Each name maps to the field it sets and is erased once seen, so a repeated name fails the
    // lookup.
    std::map<std::string, double*> weights{{"FT", &objective._falseTriggerWeight},
                                           {"MISS", &objective._missWeight},
                                           {"WRONG", &objective._wrongRegionWeight}};
    std::string_view rest = text.substr(kCostPrefix.size());
    // The loop runs on while text remains or a weight is unset; once rest is empty, the empty term
    // has no '=' and is refused. A trailing comma ends the loop with rest empty and every weight
    // set, so without the ends_with check it would pass.
    while (!rest.empty() || !weights.empty()) {
        const std::string_view term = rest.substr(0, rest.find(','));
        rest = term.size() < rest.size() ? rest.substr(term.size() + 1) : std::string_view();
        const size_t equals = term.find('=');
        const auto weight = weights.find(std::string(term.substr(0, equals)));
        if (equals == std::string_view::npos || weight == weights.end()) {
            refuse(text, "needs each of FT, MISS and WRONG once, as NAME=WEIGHT");
        }
        const std::optional<double> value = numberIn(term.substr(equals + 1));
        if (!value) refuse(text, "needs weights that are numbers of 0 or more");
        *weight->second = *value;
        weights.erase(weight);
    }
    return objective;
}

std::optional<double> SweepObjective::valueOf(const ScoreRecord& score) const {
    const ScoreRow totals = score.totals();
    // With no labels, every kind gives nothing, including cost.
    if (totals.labels == 0) return std::nullopt;
    const std::optional<double> precision = score.precision(), recall = score.recall();
    switch (_kind) {
        case Kind::F1:
            if (!precision || !recall) return std::nullopt;
            // The harmonic mean; e.g. precision 0.8 and recall 0.5 give 0.8 / 1.3 ≈ 0.615, and
            // both zero give 0 rather than a division by zero.
            return *precision + *recall == 0 ? 0 : 2 * *precision * *recall / (*precision + *recall);
        case Kind::RecallAtPrecision:
            // A setting below the precision floor gets no value, so winner never picks it.
            if (!precision || !recall || *precision < _minPrecision) return std::nullopt;
            return recall;
        case Kind::Cost:
            break;
    }
    // E.g. FT=2, MISS=1, WRONG=0.5 with 3 false triggers, 4 misses and 2 wrong regions gives 6 + 4
    // + 1 = 11.
    return _falseTriggerWeight * static_cast<double>(totals.falseTriggers) +
           _missWeight * static_cast<double>(totals.misses) +
           _wrongRegionWeight * static_cast<double>(totals.wrongRegion);
}

std::optional<size_t> SweepObjective::winner(std::span<const ScoreRecord> scores) const {
    std::optional<size_t> best;
    std::optional<double> bestValue;
    std::optional<uint64_t> bestP95;
    for (size_t i = 0; i < scores.size(); ++i) {
        const std::optional<double> value = valueOf(scores[i]);
        if (!value) continue;
        const std::optional<uint64_t> p95 = latencyP95Ns(scores[i].totals());
        // On equal values the lower p95 wins, and a record with no latencies never wins a tie. On
        // a full tie the earlier index stays. Records without a value are skipped, so the result
        // is nothing when none has one.
        const bool better = !best || (higherIsBetter() ? *value > *bestValue : *value < *bestValue) ||
                            (*value == *bestValue && p95 && (!bestP95 || *p95 < *bestP95));
        if (better) best = i, bestValue = value, bestP95 = p95;
    }
    return best;
}

}  // namespace ZeltoTouch::Tools
