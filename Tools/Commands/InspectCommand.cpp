// zelto-touch inspect: a self-contained visual HTML report of a recording.
#include <cstdio>
#include <malloc.h>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tools/Commands.h"
#include "Tools/Inspect/InspectPage.h"
#include "Tools/Inspect/InspectReport.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/ComparisonOptions.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Workbench/Comparison.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {
namespace {

struct InspectSettings {
    ComparedRuns compared;  // the recording, and what to compare it with, if anything
    std::string labelsPath;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::string output;
    bool force = false;
};

// FILE with its extension replaced by .html, never FILE itself.
std::string defaultOutputPath(const std::string& input) {
    std::filesystem::path output(input);
    output.replace_extension(".html");
    return output == std::filesystem::path(input) ? input + ".html" : output.string();
}

// The labels file beside a recording, if there is one.
std::optional<std::string> sidecarOf(const std::string& recording) {
    const std::string sidecar = labelsPathFor(recording);
    return std::filesystem::exists(sidecar) ? std::optional(sidecar) : std::nullopt;
}

// The labels file --labels names, else the one beside the recording if there is one.
std::optional<std::string> labelsPathOf(const InspectSettings& settings) {
    if (!settings.labelsPath.empty()) return settings.labelsPath;
    return sidecarOf(settings.compared.paths.front());
}

// A progress line for one replay, shown from its first frame on.
ReplayProgress progressOf(std::optional<ProgressLine>& line, const std::string& path) {
    return [&line, label = "inspecting " + path](size_t done, size_t total) {
        if (!line) line.emplace(label, total);
        line->update(done);
    };
}

// The keys --set holds for the whole replay, named in the page's title: ", pinned K=V K=V".
std::string pinnedTitle(const std::vector<std::string>& assignments) {
    std::string title;
    for (const std::string& assignment : assignments) title += (title.empty() ? ", pinned " : " ") + assignment;
    return title;
}

void inspect(const InspectSettings& settings) {
    const ComparedRuns& compared = settings.compared;
    const std::string& path = compared.paths.front();
    const bool comparing = compared.comparesTwoRuns();
    const std::pair<Run, Run> runs = comparing ? compared.runs() : std::pair{compared.single(), compared.single()};
    const Run& first = runs.first;  // named, not bound: the page's lambda below uses them
    const Run& second = runs.second;

    const std::optional<std::string> labelsPath = labelsPathOf(settings);
    // The second run is scored as the first: by the same labels on the same recording, a second
    // recording by its own.
    const std::optional<std::string> secondLabelsPath =
        compared.paths.size() == 2 ? sidecarOf(compared.paths.back()) : labelsPath;
    std::vector<std::string> inputs = compared.paths;
    if (labelsPath) inputs.push_back(*labelsPath);
    if (secondLabelsPath) inputs.push_back(*secondLabelsPath);
    OutputFile output(settings.output.empty() ? defaultOutputPath(path) : settings.output, settings.force, inputs);
    const std::string source = std::filesystem::path(path).filename().string();
    std::optional<std::vector<GestureLabel>> labels, secondLabels;
    if (labelsPath) labels = readLabelsFile(*labelsPath);
    if (comparing && secondLabelsPath) secondLabels = readLabelsFile(*secondLabelsPath);
    // The recording is gone by the time the page is built, and the trace once it is: peak
    // memory holds one of the three at a time, not all of them.
    const std::string page = [&] {
        std::optional<ProgressLine> progress;
        ReportReplay replayed =
            replayForReport(loadRecordingFile(path, settings.maxSize), first.writes(), progressOf(progress, path));
        progress.reset();
        reportSkippedWrites(replayed.skippedWrites);
        if (labels) replayed.trace.setLabels(std::move(*labels));
        if (comparing) {
            replayed.trace.setComparison(reportComparison(first, replayed.trace, second, settings.maxSize,
                                                          std::move(secondLabels), progressOf(progress, second.path)));
            progress.reset();
        }
        ::malloc_trim(0);  // the recording's memory lies between the trace's: give its pages back
        const std::vector<std::string>& pinned = compared.against.empty() ? compared.sets : compared.against;
        return inspectPage("ZeltoTouch recording " + source + pinnedTitle(pinned),
                           replayed.trace.json(source, replayed.summary, replayed.finalStats));
    }();
    output.write(page);
    printText(stdout, "Report written to %s\n", output.path());
}

}  // namespace

void addInspectCommand(CLI::App& app) {
    auto settings = std::make_shared<InspectSettings>();
    CLI::App* command = app.add_subcommand(
        "inspect",
        "Replay a recording (as replay --fast does) and write a self-contained HTML report: channels, the "
        "algorithm's trace, gestures, parameter writes and resets on one zoomable time axis, with the decision "
        "levels, the settings in force and why each event happened; optionally beside a second run");
    addComparisonOptions(*command, settings->compared, "FILE",
                         "Recording container (JSON, version 0, 1 or 2); a second one to compare with, as diff does");
    command->add_option("-o,--output", settings->output, "The report to write (default: FILE with .html)")
        ->type_name("OUT.html");
    command->add_option("--labels", settings->labelsPath,
                        "Gesture labels to draw and mark hit or missed (default: FILE's labels beside it, if any)")
        ->type_name("LABELS.jsonl");
    command->add_flag("--force", settings->force, "Replace the report if it exists (never a file inspect reads)");
    addMaxSizeOption(*command, settings->maxSize);
    command->callback([settings] {
        checkComparison(settings->compared, false);
        runCommand([&] { processRecording(settings->compared.paths.front(), [&] { inspect(*settings); }); });
    });
}

}  // namespace ZeltoTouch::Tools
