#pragma once

#include <string_view>

#include <CLI/CLI.hpp>

#include "Tools/Workbench/Comparison.h"

namespace ZeltoTouch::Tools {

// Adds what diff and inspect both take to say what they compare, with the same names, checks and
// help: the recordings (POSITIONAL, one or two), --settings, --set, --against and --compare-set.
void addComparisonOptions(CLI::App& command, ComparedRuns& compared, std::string_view positional,
                          std::string_view recordingsHelp);

// Stops the command line when the compared cannot be compared (ComparedRuns::refusal).
void checkComparison(const ComparedRuns& compared, bool mustCompare);

}  // namespace ZeltoTouch::Tools
