// zelto-touch diff: what changes in the events, and from which frame the algorithm's state
// differs, between two settings on one recording or between two recordings of one session. The
// exit status says whether anything differs, so a script can use it as a regression check.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "Tools/Commands.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/ComparisonOptions.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Workbench/Comparison.h"

namespace ZeltoTouch::Tools {
namespace {

// Exit status when the runs differ; runs that are the same fall through to the normal exit status,
// 0.
constexpr int kDifferStatus = 1;
constexpr int kTroubleStatus = 2;  // as diff(1): a bad command line or a run that failed

// Both runs to compare and the size limit applied to each recording file it loads.
struct DiffOptions {
    ComparedRuns compared;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
};

// Formats one event change. Its time is beforeNs when the event was in the first run, else afterNs
// for an event only the second run has; both are printed relative to originNs. A Moved change also
// gets its new time and the shift.
std::string changeLine(const EventChange& change, uint64_t originNs) {
    const uint64_t at = change.beforeNs ? *change.beforeNs : *change.afterNs;
    std::string line = format("  at %10s  %-11s  %-14s %s", diffTimeText(at, originNs), changeName(change.change),
                              change.kind, regionName(change.region));
    if (change.change == EventChange::Kind::Moved) {
        line += format(", to %s (%s)", diffTimeText(*change.afterNs, originNs), shiftText(change));
    }
    return line + "\n";
}

// Each line of a state after the first indented under the first.
std::string indentedState(const std::string& state) {
    if (state.empty()) return "(no image frame)";
    std::string text;
    // Each newline is followed by ten spaces, the width of "  first:  " and of "  second: " (2+6+2
    // and 2+7+1 characters), so a multi-line state lines up under its first line.
    for (const char c : state) text += c == '\n' ? std::string("\n          ") : std::string(1, c);
    return text;
}

// Prints the differences; true when there are any.
bool diff(const Run& first, const Run& second, uint64_t maxSize) {
    const PipelineRecording firstRecording = loadRecordingFile(first.path, maxSize).recording;
    // When both runs name one path (two settings on one recording), the file is read once and its
    // recording copied.
    const PipelineRecording secondRecording =
        second.path == first.path ? firstRecording : loadRecordingFile(second.path, maxSize).recording;
    const ReplayTrace before = traceReplay(firstRecording, first.writes());
    // The second run's trace is left non-const so that shiftTimes can move its times in place.
    ReplayTrace after = traceReplay(secondRecording, second.writes());
    // A shift is returned only when the two traces' times need aligning; it is applied before
    // diffRuns so that event times from both runs are compared on one axis.
    const std::optional<int64_t> shift = alignmentShiftNs(before, after);
    if (shift) shiftTimes(after, *shift);
    const RunDifference difference = diffRuns(before, after);

    printText(stdout, "first:  %s\nsecond: %s\n", first.description(first.path), second.description(second.path));
    // Reports, for each run in turn, the keys it pins, given the writes its own replay skipped.
    for (const auto& [name, run, trace] : {std::tuple{"first", &first, &before}, {"second", &second, &after}}) {
        const std::string pinned = run->pinnedText(trace->skippedWrites);
        if (!pinned.empty()) printText(stdout, "pinned in the %s run: %s\n", name, pinned);
    }
    // Skipped writes from both runs are merged so that they are reported once, not per run.
    SkippedWrites skipped = before.skippedWrites;
    addSkippedWrites(skipped, after.skippedWrites);
    reportSkippedWrites(skipped);
    if (shift) {
        printText(stdout, "The recordings' times do not overlap: the second run is aligned to the first at their "
                          "first image frames (its times moved by %+.3f s).\n",
                  static_cast<double>(*shift) / 1e9);
    }
    if (difference.empty()) {
        printText(stdout, "No differences: the same events, and the same algorithm state after every frame.\n");
        return false;
    }
    // Every printed time is relative to the first run's first frame, or to 0 when that run has no
    // frames.
    const uint64_t origin = before.frames.empty() ? 0 : before.frames.front().timestampNs;
    if (difference.changes.empty()) {
        printText(stdout, "The events are the same.\n");
    } else {
        printText(stdout, "%zu %s (times from the first run's first frame):\n", difference.changes.size(),
                  difference.changes.size() == 1 ? "event differs" : "events differ");
        for (const EventChange& change : difference.changes) writeText(stdout, changeLine(change, origin));
    }
    if (difference.divergence) {
        const StateDivergence& divergence = *difference.divergence;
        // The two states are not kept in the traces: each one is rebuilt by replaying its
        // recording with its run's writes up to divergence.frame.
        printText(stdout, "The algorithm's state first differs after frame %zu (at %s):\n  first:  %s\n  second: %s\n",
                  divergence.frame, diffTimeText(divergence.timestampNs, origin),
                  indentedState(stateAfterFrame(firstRecording, first.writes(), divergence.frame)),
                  indentedState(stateAfterFrame(secondRecording, second.writes(), divergence.frame)));
    } else {
        printText(stdout, "The algorithm's state is the same after every frame.\n");
    }
    // Also reached when the events match but the state differs, so that case still gives exit
    // status 1.
    return true;
}

}  // namespace

void addDiffCommand(CLI::App& app) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff", "Compare two runs: one recording under two settings (--set, --against), or two recordings of one "
                "session; list the events that appeared, disappeared or moved, and the first frame where the "
                "algorithm's state differs");
    command->footer("Exit status:\n"
                    "  0  the runs are the same\n"
                    "  1  the runs differ\n"
                    "  2  trouble: the command line is wrong, or a recording cannot be read; stderr says why");
    addComparisonOptions(*command, options->compared, "RECORDING",
                         "One recording, or two recordings of the same session");
    addMaxSizeOption(*command, options->maxSize);
    command->callback([options] {
        checkComparison(options->compared, true);
        bool differ = false;
        // Any failure inside is reported with kTroubleStatus (2), as the footer promises, which
        // keeps status 1 for runs that differ.
        runCommand(
            [&] {
                const auto [first, second] = options->compared.runs();
                differ = diff(first, second, options->maxSize);
            },
            {}, kTroubleStatus);
        // Thrown only after runCommand has returned, so the "differ" status never goes through the
        // trouble handling.
        if (differ) throw CLI::RuntimeError(kDifferStatus);
    });
}

}  // namespace ZeltoTouch::Tools
