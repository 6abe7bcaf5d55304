#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {

// What two runs are compared, as diff and inspect both take it: one recording under two settings, or
// two recordings of one session under the same. --settings and --set are written before both runs;
// --against replaces them before the first, --compare-set adds to them before the second.
struct ComparedRuns {
    std::vector<std::string> paths;          // one recording, or two of the same session
    std::vector<std::string> settingsFiles;  // --settings
    std::vector<std::string> sets;           // --set, KEY=VALUE
    std::vector<std::string> against;        // --against
    std::vector<std::string> compareSets;    // --compare-set

    // Whether there is a second run to compare with: two recordings, --against or --compare-set.
    bool comparesTwoRuns() const;
    // The one run of a recording that is not compared: --settings and --set.
    Run single() const;
    // The two runs. One recording with neither --against nor --compare-set is compared under the
    // defaults and under --set, the question diff then asks. Reads the --settings files, throwing
    // std::runtime_error listing their errors.
    std::pair<Run, Run> runs() const;
    // Why the options cannot be compared, as the option at fault and what is wrong with it;
    // nothing when they can. mustCompare: the command has nothing to do without a second run.
    std::optional<std::pair<std::string, std::string>> refusal(bool mustCompare) const;
};

}  // namespace ZeltoTouch::Tools
