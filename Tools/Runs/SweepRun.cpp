/*
 * Runs the sweep command in one of three modes: with part files given it merges them and reports;
 * with a shard given it sweeps that slice of the corpus and writes a partial result; otherwise it
 * sweeps the whole corpus and reports. In every mode the output and tuning files are opened, and
 * refused if they are among the sweep's inputs, before any sweeping starts. Each report goes to
 * the output file or to stdout, and the winner's tuning file is written only after the report has
 * been delivered.
 */
#include "Tools/Runs/SweepRun.h"

#include <optional>
#include <stdexcept>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Formats/ShellWords.h"
#include "Tools/Workbench/SweepParts.h"
#include "Tools/Workbench/SweepReport.h"

namespace ZeltoTouch::Tools {
namespace {

// The output file when one is named, refused before any work is done when it is one of the files
// the sweep reads: its parts, or its recordings and their labels.
std::optional<OutputFile> outputFile(const SweepOptions& options, const std::string& path,
                                     const std::vector<std::string>& recordings) {
    // With no path nothing is opened: deliver then falls back to stdout, and report skips the
    // tuning file.
    if (path.empty()) return std::nullopt;
    std::vector<std::string> inputs = sweepInputFiles(recordings);
    // The guarded inputs are the recordings' own files together with the part files, so neither a
    // recording, its labels nor a part can be overwritten by the result.
    inputs.insert(inputs.end(), options.parts.begin(), options.parts.end());
    OutputFile output(path, options.force, inputs);
    // Checked here so that a folder that cannot take the file fails before the sweep, not after
    // its work is done.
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
    // One objective both ranks the report and picks the winner written to the tuning file, so the
    // two always agree.
    const SweepObjective objective = SweepObjective::parse(options.objective);
    // Goes to stderr so that it never mixes into a report that is written to stdout.
    if (const auto notice = sweptKeyWritesNotice(totals, grid)) printText(stderr, "%s\n", *notice);
    const SweepReportOptions shown{kSweepFormats.parse(options.format), objective, sweepBreakdownNamed(options.by)};
    deliver(output, sweepReport(grid, totals, shown));
    // The tuning file is written only after the report has been delivered.
    if (!tuning) return;
    tuning->write(winnerTuningText(grid, totals, objective, origin));
    printText(stderr, "Winner's tuning written to %s\n", tuning->path());
}

// runSweep reports the count done through the run options' callback, which redraws the progress
// line.
SweepTotals sweepWithProgress(const std::vector<std::string>& paths, const std::vector<SweepSetting>& grid,
                              const SweepOptions& options) {
    ProgressLine progress("sweeping", paths.size(), "recording");
    SweepRunOptions run{options.jobs, options.maxSize, [&progress](size_t done) { progress.update(done); }};
    return runSweep(paths, grid, run);
}

// Merging reads no recordings, so only the part files guard the outputs. The grid is rebuilt from
// the first part's axes, and the origin is taken from that part's corpus count and fingerprint.
void mergeParts(const SweepOptions& options) {
    std::optional<OutputFile> output = outputFile(options, options.output, {});
    std::optional<OutputFile> tuning = outputFile(options, options.tuningPath, {});
    const MergedSweep merged = mergeSweepPartFiles(options.parts);
    const SweepPart& first = merged.first;
    report(options, sweepGrid(first.axes), merged.totals,
           {first.corpusRecordings, first.corpusFingerprint, typedCommandLine("zelto-touch")}, output, tuning);
}

}  // namespace

void performSweep(const SweepOptions& options) {
    // Part files take precedence: in this mode the shard, axes and inputs are not consulted.
    if (!options.parts.empty()) return mergeParts(options);

    // The settings files' lines join the axes before the grid is built, and warnings about the
    // axes appear before any sweeping starts.
    const std::vector<std::string> axes = withSettingsFiles(options.settingsFiles, options.axes);
    const std::vector<SweepSetting> grid = sweepGrid(axes);
    for (const std::string& warning : sweepAxisWarnings(axes)) printText(stderr, "warning: %s\n", warning);
    const std::vector<std::string> paths = recordingPaths(options.inputs);
    // Both outputs are opened before sweeping, so a refused target costs no work.
    std::optional<OutputFile> output = outputFile(options, options.output, paths);
    std::optional<OutputFile> tuning = outputFile(options, options.tuningPath, paths);
    // A shard writes only its part, with no report and no tuning file. The part carries the whole
    // corpus's count and fingerprint rather than the slice's, which is what mergeParts later reads
    // back from the first part.
    if (!options.shard.empty()) {
        const Shard shard = Shard::parse(options.shard);
        SweepPart part{shard, axes, paths.size(), corpusFingerprint(paths), SweepTotals(grid.size())};
        part.totals = sweepWithProgress(shard.slice(paths), grid, options);
        deliver(output, sweepPartText(part));
        return;
    }
    // The empty-corpus check applies only to a full run; a shard of an empty corpus still writes a
    // part with zero recordings.
    if (paths.empty()) throw std::runtime_error("no recordings to sweep: the folders named hold no *.json files");
    report(options, grid, sweepWithProgress(paths, grid, options),
           {paths.size(), corpusFingerprint(paths), typedCommandLine("zelto-touch")}, output, tuning);
}

}  // namespace ZeltoTouch::Tools
