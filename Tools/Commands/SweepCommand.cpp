// zelto-touch sweep: replays every recording of a corpus under every setting of a grid, on all
// cores, and says per setting what the events and scores were and what changed against the
// defaults. Slices of one sweep can run anywhere and be merged into what one run prints.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Tools/Commands.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Formats/ShellWords.h"
#include "Tools/Workbench/SweepParts.h"
#include "Tools/Workbench/SweepReport.h"

namespace ZeltoTouch::Tools {
namespace {

struct SweepOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> settingsFiles;
    std::vector<std::string> axes;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string format = "text";
    std::string output;
    bool force = false;
    std::string shard;
    std::vector<std::string> parts;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::string objective = "f1";
    std::string by;
    std::string tuningPath;
};

// The output file when one is named, refused before any work is done when it is one of the files
// the sweep reads: its parts, or its recordings and their labels.
std::optional<OutputFile> outputFile(const SweepOptions& options, const std::string& path,
                                     const std::vector<std::string>& recordings) {
    if (path.empty()) return std::nullopt;
    std::vector<std::string> inputs = sweepInputFiles(recordings);
    inputs.insert(inputs.end(), options.parts.begin(), options.parts.end());
    OutputFile output(path, options.force, inputs);
    output.checkFolderIsWritable();
    return output;
}

// To the output file when there is one, else to stdout.
void deliver(std::optional<OutputFile>& output, const std::string& text) {
    output ? output->write(text) : writeText(stdout, text);
}

// The report, and the winner's tuning file when one is asked for.
void report(const SweepOptions& options, const std::vector<SweepSetting>& grid, const SweepTotals& totals,
            const TuningOrigin& origin, std::optional<OutputFile>& output, std::optional<OutputFile>& tuning) {
    const SweepObjective objective = SweepObjective::parse(options.objective);
    if (const auto notice = sweptKeyWritesNotice(totals, grid)) printText(stderr, "%s\n", *notice);
    const SweepReportOptions shown{kSweepFormats.parse(options.format), objective, sweepBreakdownNamed(options.by)};
    deliver(output, sweepReport(grid, totals, shown));
    if (!tuning) return;
    tuning->write(winnerTuningText(grid, totals, objective, origin));
    printText(stderr, "Winner's tuning written to %s\n", tuning->path());
}

SweepTotals sweepWithProgress(const std::vector<std::string>& paths, const std::vector<SweepSetting>& grid,
                              const SweepOptions& options) {
    ProgressLine progress("sweeping", paths.size(), "recording");
    SweepRunOptions run{options.jobs, options.maxSize, [&progress](size_t done) { progress.update(done); }};
    return runSweep(paths, grid, run);
}

void sweep(const SweepOptions& options) {
    if (!options.parts.empty()) {
        std::optional<OutputFile> output = outputFile(options, options.output, {});
        std::optional<OutputFile> tuning = outputFile(options, options.tuningPath, {});
        const MergedSweep merged = mergeSweepPartFiles(options.parts);
        const SweepPart& first = merged.first;
        report(options, sweepGrid(first.axes), merged.totals,
               {first.corpusRecordings, first.corpusFingerprint, typedCommandLine("zelto-touch")}, output, tuning);
        return;
    }

    const std::vector<std::string> axes = withSettingsFiles(options.settingsFiles, options.axes);
    const std::vector<SweepSetting> grid = sweepGrid(axes);
    for (const std::string& warning : sweepAxisWarnings(axes)) printText(stderr, "warning: %s\n", warning);
    const std::vector<std::string> paths = recordingPaths(options.inputs);
    std::optional<OutputFile> output = outputFile(options, options.output, paths);
    std::optional<OutputFile> tuning = outputFile(options, options.tuningPath, paths);
    if (!options.shard.empty()) {
        const Shard shard = Shard::parse(options.shard);
        SweepPart part{shard, axes, paths.size(), corpusFingerprint(paths), SweepTotals(grid.size())};
        part.totals = sweepWithProgress(shard.slice(paths), grid, options);
        deliver(output, sweepPartText(part));
        return;
    }
    if (paths.empty()) throw std::runtime_error("no recordings to sweep: the folders named hold no *.json files");
    report(options, grid, sweepWithProgress(paths, grid, options),
           {paths.size(), corpusFingerprint(paths), typedCommandLine("zelto-touch")}, output, tuning);
}

}  // namespace

void addSweepCommand(CLI::App& app) {
    auto options = std::make_shared<SweepOptions>();
    CLI::App* command = app.add_subcommand(
        "sweep", "Replay every recording once per setting of a grid, on all cores: per setting the events by kind "
                 "and region, the scores where labels exist, what changed against the defaults, the best settings");
    command->footer(
        "Each --set KEY=a,b,c adds an axis; the grid is every combination, after the defaults. Each setting holds its "
        "keys for the whole replay: a recording's own writes to them are skipped, and the first row is named \"as "
        "recorded\" when a recording makes such writes.\n"
        "One winner is marked (> in the table, \"winner\": true in jsonl, winner in csv): the best by --objective, "
        "ties going to the lower p95 latency, then to the setting first in the grid.\n"
        "Across machines: run each slice with --shard I/N -o PART, then --merge PART... prints what one run would.");
    command->add_option("RECORDING", options->inputs, "Recordings, or folders whose *.json recordings to sweep");
    command->add_option("--set", options->axes, "An axis of the grid: a key and its values, e.g. "
                                                 "Algs.ActivationThreshold=30,40,50 (repeatable)")
        ->type_name("KEY=VALUES")
        ->check(checkedBy([](const std::string& axis) { sweepGrid(std::vector<std::string>{axis}); }, "KEY=VALUES"))
        ->allow_extra_args(false);
    addSettingsOption(*command, options->settingsFiles)
        ->description("A tuning file whose KEY=VALUE lines are taken as the same --set axes (one value each) before "
                      "the command line's own; may be repeated");
    command->add_option("--jobs,-j", options->jobs, "Worker threads (all cores by default)")
        ->check(CLI::Range(1u, 4096u));
    addFormatOption(*command, options->format, kSweepFormats,
                    "text is a table for people, csv a row per setting, jsonl one object per setting");
    command->add_option("-o,--output", options->output, "Write the results to this file instead of stdout")
        ->check(nonEmpty());
    command->add_flag("--force", options->force, "Replace the output file if it exists (never a file sweep reads)");
    CLI::Option* shard =
        command->add_option("--shard", options->shard, "Sweep only slice I of N and write its partial results")
            ->check(checkedBy([](const std::string& text) { Shard::parse(text); }, "I/N"));
    CLI::Option* merge =
        command->add_option("--merge", options->parts, "Merge the partial results of every slice and report")
            ->expected(1, -1);
    merge->excludes(shard);
    command->add_option("--objective", options->objective, "What the one winner is chosen by: " +
                                                               std::string(kSweepObjectiveHelp))
        ->check(checkedBy([](const std::string& text) { SweepObjective::parse(text); }, "OBJ"))
        ->capture_default_str();
    command->add_option("--by", options->by, "Add to the table each setting's hits, misses, false triggers, "
                                             "precision and recall per gesture kind or region (csv and jsonl always "
                                             "carry both)")
        ->check(CLI::IsMember({"kind", "region"}));
    command->add_option("--write-tuning", options->tuningPath, "Write the winner as a tuning file (KEY=VALUE lines "
                                                               "under # lines saying the corpus, objective and scores)")
        ->check(nonEmpty());
    addMaxSizeOption(*command, options->maxSize);
    command->callback([options, command] {
        const bool merging = !options->parts.empty();
        if (merging && (!options->inputs.empty() || !options->axes.empty() || !options->settingsFiles.empty())) {
            throw CLI::ValidationError("--merge", "takes its recordings and settings from the parts, so name none");
        }
        if (!merging && options->inputs.empty()) throw CLI::RequiredError("RECORDING");
        for (const char* reportOption : {"--format", "--objective", "--by", "--write-tuning"}) {
            if (!options->shard.empty() && command->count(reportOption) > 0) {
                throw CLI::ValidationError(reportOption, "applies to a report; a --shard writes partial results");
            }
        }
        runCommand([&] { sweep(*options); });
    });
}

}  // namespace ZeltoTouch::Tools
