// zelto-touch score: replays labelled recordings and says how well the events match what the
// person meant, per gesture kind and region, and in total.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/Commands.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Workbench/ScoreValues.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {
namespace {

// Only text and JSON are accepted for score.
const OutputFormats kScoreFormats{{OutputFormat::Text, OutputFormat::JSON}, true};

// The parser fills these in addScoreCommand, and score reads them once.
struct ScoreOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> settingsFiles;
    std::vector<std::string> sets;
    // When this is empty, each recording's sidecar labels are used; the callback allows it only
    // with a single recording file.
    std::string labelsPath;
    std::string format = "text";
    bool summary = false;
    // This limit is passed to scoreFile for each recording separately.
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
};

// The column widths must match the header in printTable: kind 10, region 22, five counts of 6 and
// two latencies of 8.
void printTableRow(const ScoreRow& row) {
    printText(stdout, "  %-10s %-22s %6ju %6ju %6ju %6ju %6ju %8s %8s\n", row.kind, row.region, row.labels, row.hits,
              row.misses, row.falseTriggers, row.wrongRegion, millisecondsText(latencyMedianNs(row)),
              millisecondsText(latencyP95Ns(row)));
}

// A table has a header, one row per scored row, a totals row built by the same formatter so it
// lines up, and then precision and recall.
void printTable(const std::string& title, const ScoreRecord& score) {
    printText(stdout, "%s\n  %-10s %-22s %6s %6s %6s %6s %6s %8s %8s\n", title, "kind", "region", "labels", "hits",
              "misses", "false", "wrong", "p50 ms", "p95 ms");
    for (const ScoreRow& row : score.rows) printTableRow(row);
    printTableRow(score.totals());
    printText(stdout, "  precision %s, recall %s\n", ratioText(score.precision()), ratioText(score.recall()));
}

void printCorpus(const std::vector<ScoredRecording>& recordings) {
    // The noun agrees with the count: one file gives "All 1 recording:", three give "All 3
    // recordings:".
    printTable(format("All %zu recording%s:", recordings.size(), recordings.size() == 1 ? "" : "s"),
               corpusScore(recordings));
}

// A recording without a score is still listed, with the labels path it was looked up by, so no
// input drops out silently.
void printTables(const std::vector<ScoredRecording>& recordings) {
    for (const ScoredRecording& recording : recordings) {
        if (recording.score) {
            printTable(recording.path + ":", *recording.score);
        } else {
            printText(stdout, "%s: not scored, no labels (%s)\n", recording.path, labelsPathFor(recording.path));
        }
    }
    // The corpus table follows only when there is more than one recording.
    if (recordings.size() > 1) printCorpus(recordings);
}

void score(const ScoreOptions& options) {
    // recordingPaths expands any folders into their recordings.
    const std::vector<std::string> paths = recordingPaths(options.inputs);
    // An empty list is an error rather than an empty report.
    if (paths.empty()) throw std::runtime_error("no recordings to score: the folders named hold no *.json files");
    // The settings are parsed once and the same list is held for every recording.
    const std::vector<StateWrite> settings = parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
    std::vector<ScoredRecording> recordings;
    {
        ProgressLine progress("scoring", paths.size(), "recording");
        for (const std::string& path : paths) {
            recordings.push_back(scoreFile(path, options.labelsPath, settings, options.maxSize));
            // The count is that of recordings finished so far, so the last update equals
            // paths.size().
            progress.update(recordings.size());
        }
    }
    // The skipped writes of every recording are merged, so they are reported once for the whole
    // run.
    SkippedWrites skipped;
    for (const ScoredRecording& recording : recordings) addSkippedWrites(skipped, recording.skippedWrites);
    reportSkippedWrites(skipped);
    // With --summary, JSON holds only a "corpus" member; without it, the scores of every
    // recording.
    if (kScoreFormats.parse(options.format) == OutputFormat::JSON) {
        const PropertyValue corpus = PropertyValue::dictionary({{"corpus", scoreValue(corpusScore(recordings))}});
        writeText(stdout, jsonDocumentText(options.summary ? corpus : scoresValue(recordings)));
    } else if (options.summary) {
        printCorpus(recordings);
    } else {
        printTables(recordings);
    }
}

}  // namespace

void addScoreCommand(CLI::App& app) {
    auto options = std::make_shared<ScoreOptions>();
    CLI::App* command = app.add_subcommand(
        "score", "Replay labelled recordings and score their events against the labels: hits, misses, false "
                 "triggers, wrong regions and latency per gesture kind and region");
    command->footer("Labels: REC.labels.jsonl beside REC.json (docs/labels.md); a recording without them is "
                    "reported, not scored.");
    command->add_option("RECORDING", options->inputs, "Recordings, or folders whose *.json recordings to score")
        ->required();
    command->add_option("--labels", options->labelsPath,
                        "The labels of the one recording named, instead of its sidecar")
        ->check(nonEmpty());
    addFormatOption(*command, options->format, kScoreFormats,
                    "text is a table for people, json one document for scripts");
    addSettingsOption(*command, options->settingsFiles);
    command->add_flag("--summary", options->summary,
                      "Print the corpus totals alone (in json, the \"corpus\" member alone), not each recording's");
    addStateWriteOption(*command, options->sets, "before the first frame of each recording, held for the whole replay");
    addMaxSizeOption(*command, options->maxSize);
    command->callback([options] {
        // There is exactly one input and it is not a directory, so a single folder does not count
        // as one file.
        const bool oneFile = options->inputs.size() == 1 && !std::filesystem::is_directory(options->inputs.front());
        // --labels names one recording's labels, so several inputs or a folder are refused before
        // anything is replayed.
        if (!options->labelsPath.empty() && !oneFile) {
            throw CLI::ValidationError("--labels", "names the labels of one recording file, so give just one");
        }
        runCommand([&] { score(*options); });
    });
}

}  // namespace ZeltoTouch::Tools
