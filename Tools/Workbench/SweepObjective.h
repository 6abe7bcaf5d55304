#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {

// What a sweep's one winner is chosen by:
// - "f1": the harmonic mean of precision and recall, higher wins;
// - "recall@precision>=P": the recall of the settings whose precision is at least P, higher wins;
//   a setting below P cannot win;
// - "cost:FT=a,MISS=b,WRONG=c": a false triggers + b misses + c wrong-region events over the
//   corpus, lower wins.
// Ties go to the lower 95th percentile latency (a setting without one loses the tie), then to the
// setting first in grid order.
class SweepObjective {
public:
    // Throws std::invalid_argument saying what is wrong and what is accepted.
    static SweepObjective parse(std::string_view text);

    // The setting's figure; nothing when it cannot be judged (no score, or below the precision asked).
    std::optional<double> valueOf(const ScoreRecord& score) const;
    bool higherIsBetter() const noexcept { return _kind != Kind::Cost; }
    const std::string& text() const noexcept { return _text; }

    // The index of the winner among the settings' scores; nothing when none can be judged.
    std::optional<size_t> winner(std::span<const ScoreRecord> scores) const;

private:
    enum class Kind { F1, RecallAtPrecision, Cost };
    Kind _kind = Kind::F1;
    std::string _text = "f1";
    double _minPrecision = 0;
    double _falseTriggerWeight = 0, _missWeight = 0, _wrongRegionWeight = 0;
};

inline constexpr std::string_view kSweepObjectiveHelp =
    "f1 (the default), recall@precision>=P (P from 0 to 1), or cost:FT=a,MISS=b,WRONG=c (false triggers, misses "
    "and wrong regions weighted, lower wins)";

}  // namespace ZeltoTouch::Tools
