#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tools/Formats/OutputFormat.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Workbench/Sweep.h"
#include "Tools/Workbench/SweepObjective.h"

namespace ZeltoTouch::Tools {

// How a sweep's results are written: text, a table for people; csv for a spreadsheet (a header
// row, then a row per setting); jsonl for scripts (an object per setting, sweepSettingValues).
inline const OutputFormats kSweepFormats{{OutputFormat::Text, OutputFormat::CSV, OutputFormat::JSONL}, true};

// The table's extra section: each setting's scores per gesture kind or per region.
enum class SweepBreakdown { None, Kind, Region };
inline constexpr std::string_view kSweepBreakdownNames[] = {"", "kind", "region"};
// The breakdown --by names: "kind", "region", anything else none.
SweepBreakdown sweepBreakdownNamed(std::string_view name);

struct SweepReportOptions {
    SweepReportOptions(OutputFormat format = OutputFormat::Text,  // NOLINT: a format alone reads as its report
                       SweepObjective objective = SweepObjective::parse("f1"),
                       SweepBreakdown breakdown = SweepBreakdown::None)
        : format(format), objective(std::move(objective)), breakdown(breakdown) {}

    OutputFormat format;  // one of kSweepFormats
    SweepObjective objective;
    SweepBreakdown breakdown;  // the table's; csv and jsonl always carry both
};

// The report of a sweep over the grid: per setting its event counts by kind and region, its
// scores where labels exist, what changed against the first setting (the defaults, or the
// recordings as recorded), which settings are best for each score (all that tie), and the one
// winner by the objective. The text depends only on the grid and the totals, so every way of
// reaching the same totals prints the same bytes.
std::string sweepReport(std::span<const SweepSetting> grid, const SweepTotals& totals,
                        const SweepReportOptions& options);

// The report's results, one record per setting in grid order, its jsonl line's members: setting,
// writes, recordings, labelledRecordings, durationNs, events, score, best, againstDefaults (not the
// first), winner, byKind, byRegion. What jsonl prints and what Python is handed.
std::vector<ResultRecord> sweepSettingRecords(std::span<const SweepSetting> grid, const SweepTotals& totals,
                                              const SweepObjective& objective);

// What a tuning file records of the corpus a winner was found on.
struct TuningOrigin {
    uint64_t recordings = 0;
    std::string fingerprint;  // corpusFingerprint of the recordings' paths
    std::string commandLine;
};

// The winner as a tuning file: "#" lines saying the corpus, the objective, the winner's scores
// against the first setting's and the command line, then one KEY=VALUE line per write. Throws
// std::runtime_error when no setting wins.
std::string winnerTuningText(std::span<const SweepSetting> grid, const SweepTotals& totals,
                             const SweepObjective& objective, const TuningOrigin& origin);

// The scores of one setting split by gesture kind or by region (the score rows' names), in name order.
std::vector<std::pair<std::string, ScoreRecord>> scoreBreakdown(const ScoreRecord& score, SweepBreakdown by);

}  // namespace ZeltoTouch::Tools
