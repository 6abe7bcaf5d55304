#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Tools/Workbench/Sweep.h"

namespace ZeltoTouch::Tools {

// How a sweep's results are written: a table for people, CSV for a spreadsheet (a header row,
// then a row per setting), JSON Lines for scripts (an object per setting).
enum class SweepFormat { Table, CSV, JSONL };
inline constexpr std::string_view kSweepFormatNames[] = {"table", "csv", "jsonl"};

// The report of a sweep over the grid: per setting its event counts by kind and region, its
// scores where labels exist, what changed against the defaults (the grid's first setting), and
// which settings are best for each score (all that tie). The text depends only on the grid and
// the totals, so every way of reaching the same totals prints the same bytes.
std::string sweepReport(std::span<const SweepSetting> grid, const SweepTotals& totals, SweepFormat format);

}  // namespace ZeltoTouch::Tools
