// zelto-touch inspect: a self-contained visual HTML report of a recording.
#include <cstdio>
#include <malloc.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tools/Support/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Inspect/InspectPage.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Support/RecordingFile.h"
#include "Tools/Output/RecordingSummary.h"
#include "Tools/Support/ReplaySession.h"
#include "Tools/Support/OutputFile.h"
#include "Tools/Inspect/RunComparison.h"
#include "Tools/Workbench/Labels.h"
#include "Tools/Workbench/RunDiff.h"

namespace ZeltoTouch::Tools {
namespace {

struct InspectSettings {
    std::vector<std::string> paths;  // the recording, then the one to compare it with, if any
    std::vector<std::string> compareSets;
    std::string labelsPath;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::string output;
    std::vector<std::string> stateWrites;
    bool force = false;
};

// FILE with its extension replaced by .html, never FILE itself.
std::string defaultOutputPath(const std::string& input) {
    std::filesystem::path output(input);
    output.replace_extension(".html");
    return output == std::filesystem::path(input) ? input + ".html" : output.string();
}

// What the report shows of a replay.
struct ReportReplay {
    RecordingSummary summary;
    InspectTrace trace;
    PropertyValue finalStats;
};

ReportReplay replayForReport(RecordingFile file, ReplayOptions options, const std::string& path) {
    ReportReplay result{RecordingSummary(file.containerVersion), {}, {}};
    result.trace.setOverrides(options.stateWrites);
    ReplaySession session(std::move(file.recording), std::move(options));
    ProgressLine progress("inspecting " + path, session.frameCount());
    session.run([&](const DeliveredFrame& delivered) {
        result.summary.add(delivered.frame);
        const Algs& algs = session.pipeline().algs();
        result.trace.addEvents(delivered.frame.timestamp, delivered.events, algs,
                               delivered.image ? std::optional(delivered.image->timestampMs) : std::nullopt);
        if (delivered.image) {
            result.trace.addImage(delivered.frame.timestamp, *delivered.image, algs);
        }
        if (delivered.frame.type == PipelineRecording::Frame::Type::Metadata) {
            result.trace.addMetadata(delivered.frame.timestamp, delivered.frame.key, delivered.frame.value);
        }
        progress.update(delivered.index + 1);
    });
    progress.clear();
    result.finalStats = PropertyValue::dictionary({
        {"EventStats", session.pipeline().getState("Algs.EventStats")},
        {"DebugInfo", session.pipeline().getState("DebugInfo")},
    });
    return result;
}

// The labels file --labels names, else the one beside the recording if there is one.
std::optional<std::string> labelsPathOf(const InspectSettings& settings) {
    if (!settings.labelsPath.empty()) return settings.labelsPath;
    const std::string sidecar = labelsPathFor(settings.paths.front());
    return std::filesystem::exists(sidecar) ? std::optional(sidecar) : std::nullopt;
}

std::vector<StateWrite> parsedWrites(const std::vector<std::string>& assignments) {
    std::vector<StateWrite> writes;
    for (const std::string& assignment : assignments) writes.push_back(StateWrite::parse(assignment));
    return writes;
}

// A recording and the writes made before it is replayed, as diff names such a run.
struct Run {
    std::string path;
    std::vector<std::string> assignments;

    std::string description() const {
        std::string text = std::filesystem::path(path).filename().string() + " with ";
        if (assignments.empty()) return text + "the defaults";
        for (size_t i = 0; i < assignments.size(); ++i) text += (i == 0 ? "" : " ") + assignments[i];
        return text;
    }
};

// The second run drawn beside the first, with the differences diff would list.
std::string comparison(const Run& first, const InspectTrace& firstTrace, const Run& second, uint64_t maxSize) {
    const std::vector<StateWrite> secondWrites = parsedWrites(second.assignments);
    const ReportReplay secondReplay =
        replayForReport(loadRecordingFile(second.path, maxSize), {1.0f, true, secondWrites}, second.path);
    const ReplayTrace before = traceReplay(loadRecordingFile(first.path, maxSize).recording,
                                           parsedWrites(first.assignments));
    const ReplayTrace after = traceReplay(loadRecordingFile(second.path, maxSize).recording, secondWrites);
    const uint64_t origin = before.frames.empty() ? 0 : before.frames.front().timestampNs;
    return comparisonJSON("first: " + first.description() + "; second: " + second.description(), firstTrace,
                          secondReplay.trace, diffRuns(before, after), origin);
}

void inspect(const InspectSettings& settings) {
    const std::string& path = settings.paths.front();
    // As diff compares: one recording under its writes and under those with --compare-set's after
    // them, or two recordings under the same writes.
    const Run first{path, settings.stateWrites};
    Run second{settings.paths.back(), settings.stateWrites};
    second.assignments.insert(second.assignments.end(), settings.compareSets.begin(), settings.compareSets.end());
    const bool comparing = settings.paths.size() == 2 || !settings.compareSets.empty();

    const std::optional<std::string> labelsPath = labelsPathOf(settings);
    std::vector<std::string> inputs = settings.paths;
    if (labelsPath) inputs.push_back(*labelsPath);
    OutputFile output(settings.output.empty() ? defaultOutputPath(path) : settings.output, settings.force, inputs);
    const std::string source = std::filesystem::path(path).filename().string();
    std::optional<std::vector<GestureLabel>> labels;
    if (labelsPath) labels = readLabelsFile(*labelsPath);
    // The recording is gone by the time the page is built, and the trace once it is: peak
    // memory holds one of the three at a time, not all of them.
    const std::string page = [&] {
        ReportReplay replayed = replayForReport(loadRecordingFile(path, settings.maxSize),
                                                {1.0f, true, parsedWrites(first.assignments)}, path);
        if (labels) replayed.trace.setLabels(std::move(*labels));
        if (comparing) replayed.trace.setComparison(comparison(first, replayed.trace, second, settings.maxSize));
        ::malloc_trim(0);  // the recording's memory lies between the trace's: give its pages back
        return inspectPage("ZeltoTouch recording " + source,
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
    command->add_option("FILE", settings->paths,
                        "Recording container (JSON, version 0, 1 or 2); a second one to compare with, as diff does")
        ->required()
        ->expected(1, 2);
    command->add_option("-o,--output", settings->output, "The report to write (default: FILE with .html)")
        ->type_name("OUT.html");
    command->add_option("--labels", settings->labelsPath,
                        "Gesture labels to draw and mark hit or missed (default: FILE's labels beside it, if any)")
        ->type_name("LABELS.jsonl");
    command->add_flag("--force", settings->force, "Replace the report if it exists (never a file inspect reads)");
    addStateWriteOption(*command, settings->stateWrites, "before the first frame, as the recording would");
    command->add_option("--compare-set", settings->compareSets,
                        "KEY=VALUE written before a second run of FILE, drawn beside the first with the "
                        "differences diff lists (repeatable)")
        ->type_name("KEY=VALUE")
        ->check(checkedBy([](const std::string& text) { StateWrite::parse(text); }, "KEY=VALUE"))
        ->allow_extra_args(false);
    addMaxSizeOption(*command, settings->maxSize);
    command->callback([settings] {
        if (settings->paths.size() == 2 && !settings->compareSets.empty()) {
            throw CLI::ValidationError("--compare-set", "compares settings on one recording; with two, use --set");
        }
        runCommand([&] { processRecording(settings->paths.front(), [&] { inspect(*settings); }); });
    });
}

}  // namespace ZeltoTouch::Tools
