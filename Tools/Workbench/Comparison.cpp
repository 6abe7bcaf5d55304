/*
 * Turns the diff and inspect comparison options into runs, each a recording path plus assignments.
 * The settings files' lines and the --set values form the shared assignments. runs() builds the
 * pair, single() builds the lone run, and refusal() rejects option mixes that cannot be compared.
 */
#include "Tools/Workbench/Comparison.h"

#include "Tools/Files/TuningFile.h"

namespace ZeltoTouch::Tools {
namespace {

// The lines of the tuning files, in order, then the command line's own.
std::vector<std::string> withFiles(const std::vector<std::string>& files, const std::vector<std::string>& sets) {
    // The files' lines come first, in file order, and the --set values after them.
    std::vector<std::string> assignments = assignmentsOf(readTuningFiles(files));
    assignments.insert(assignments.end(), sets.begin(), sets.end());
    return assignments;
}

}  // namespace

bool ComparedRuns::comparesTwoRuns() const {
    return paths.size() == 2 || !against.empty() || !compareSets.empty();
}

Run ComparedRuns::single() const { return {paths.front(), withFiles(settingsFiles, sets)}; }

std::pair<Run, Run> ComparedRuns::runs() const {
    const std::vector<std::string> both = withFiles(settingsFiles, sets);
    // One recording with neither option: the first run gets no assignments and the second gets
    // them all. For example, with --set A=1 the runs are {} and {A=1}.
    const bool againstDefaults = paths.size() == 1 && against.empty() && compareSets.empty();
    Run first{paths.front(), againstDefaults ? std::vector<std::string>{} : both};
    // --against replaces the whole list, so neither the settings files nor --set reach the first
    // run.
    if (!against.empty()) first.assignments = against;
    // With one recording, back() is the same path as front().
    Run second{paths.back(), both};
    second.assignments.insert(second.assignments.end(), compareSets.begin(), compareSets.end());
    return {std::move(first), std::move(second)};
}

std::optional<std::pair<std::string, std::string>> ComparedRuns::refusal(bool mustCompare) const {
    for (const auto& [option, given] : {std::pair{"--against", &against}, {"--compare-set", &compareSets}}) {
        // With two recordings, --against is checked before --compare-set, so it is the one
        // reported when both are given.
        if (paths.size() == 2 && !given->empty()) {
            return std::pair{option, "compares settings on one recording; with two, use --set for both"};
        }
    }
    // A command that must compare is refused when one recording has nothing at all to vary.
    if (mustCompare && paths.size() == 1 && settingsFiles.empty() && sets.empty() && !comparesTwoRuns()) {
        return std::pair{"--set", "is needed to compare one recording with itself under other settings"};
    }
    return std::nullopt;
}

}  // namespace ZeltoTouch::Tools
