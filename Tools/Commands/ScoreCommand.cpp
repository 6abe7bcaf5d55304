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
#include "Tools/Support/CommandSupport.h"
#include "Tools/Support/RecordingFile.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {
namespace {

struct ScoreOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> sets;
    std::string labelsPath;
    std::string format = "table";
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
};

// A recording's outcome: its scores, or nothing when it has no labels.
struct ScoredRecording {
    std::string path;
    std::optional<ScoreRecord> score;
};

// The recordings named: files as given, folders' *.json files in name order.
std::vector<std::string> recordingPaths(const std::vector<std::string>& inputs) {
    std::vector<std::string> paths;
    for (const std::string& input : inputs) {
        if (!std::filesystem::is_directory(input)) {
            paths.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(input)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json") found.push_back(entry.path().string());
        }
        std::sort(found.begin(), found.end());
        paths.insert(paths.end(), found.begin(), found.end());
    }
    return paths;
}

// The recording is read first, so that a path that names no recording is an error, not a
// recording reported as unlabelled.
ScoredRecording scoreFile(const std::string& path, const ScoreOptions& options, const std::vector<StateWrite>& settings) {
    ScoredRecording result{path, std::nullopt};
    processRecording(path, [&] {
        PipelineRecording recording = loadRecordingFile(path, options.maxSize).recording;
        const bool sidecar = options.labelsPath.empty();
        const std::string labelsPath = sidecar ? labelsPathFor(path) : options.labelsPath;
        if (sidecar && !std::filesystem::exists(labelsPath)) return;
        std::vector<GestureLabel> labels;
        try {
            labels = parseLabels(readFile(labelsPath));
        } catch (const std::invalid_argument& error) {
            throw std::runtime_error(labelsPath + ": " + error.what());
        }
        result.score = scoreRecording(std::move(recording), labels, settings);
    });
    return result;
}

// The rows of every recording, added up by kind and region.
ScoreRecord corpusScore(const std::vector<ScoredRecording>& recordings) {
    ScoreRecord corpus;
    for (const ScoredRecording& recording : recordings) {
        if (recording.score) corpus.add(*recording.score);
    }
    return corpus;
}

std::string millisecondsText(const std::optional<LatencySummary>& latency, uint64_t LatencySummary::*member) {
    return latency ? format("%.0f", static_cast<double>((*latency).*member) / 1e6) : std::string("-");
}

std::string ratioText(const std::optional<double>& ratio) { return ratio ? format("%.3f", *ratio) : std::string("-"); }

void printTableRow(const ScoreRow& row) {
    const auto latency = summariseLatencies(row.latenciesNs);
    printText(stdout, "  %-10s %-22s %6ju %6ju %6ju %6ju %6ju %8s %8s\n", row.kind, row.region, row.labels, row.hits,
              row.misses, row.falseTriggers, row.wrongRegion, millisecondsText(latency, &LatencySummary::medianNs),
              millisecondsText(latency, &LatencySummary::p95Ns));
}

void printTable(const std::string& title, const ScoreRecord& score) {
    printText(stdout, "%s\n  %-10s %-22s %6s %6s %6s %6s %6s %8s %8s\n", title, "kind", "region", "labels", "hits",
              "misses", "false", "wrong", "p50 ms", "p95 ms");
    for (const ScoreRow& row : score.rows) printTableRow(row);
    printTableRow(score.totals());
    printText(stdout, "  precision %s, recall %s\n", ratioText(score.precision()), ratioText(score.recall()));
}

PropertyValue ratioValue(const std::optional<double>& ratio) {
    return ratio ? PropertyValue::fromDouble(*ratio) : PropertyValue::null();
}

PropertyValue rowValue(const ScoreRow& row) {
    const auto latency = summariseLatencies(row.latenciesNs);
    return PropertyValue::dictionary({
        {"kind", PropertyValue::string(row.kind)},
        {"region", PropertyValue::string(row.region)},
        {"labels", PropertyValue::fromUInt64(row.labels)},
        {"hits", PropertyValue::fromUInt64(row.hits)},
        {"misses", PropertyValue::fromUInt64(row.misses)},
        {"falseTriggers", PropertyValue::fromUInt64(row.falseTriggers)},
        {"wrongRegion", PropertyValue::fromUInt64(row.wrongRegion)},
        {"latencyMedianNs", latency ? PropertyValue::fromUInt64(latency->medianNs) : PropertyValue::null()},
        {"latencyP95Ns", latency ? PropertyValue::fromUInt64(latency->p95Ns) : PropertyValue::null()},
    });
}

PropertyValue scoreValue(const ScoreRecord& score) {
    std::vector<PropertyValue> rows;
    for (const ScoreRow& row : score.rows) rows.push_back(rowValue(row));
    return PropertyValue::dictionary({
        {"rows", PropertyValue::array(std::move(rows))},
        {"totals", rowValue(score.totals())},
        {"precision", ratioValue(score.precision())},
        {"recall", ratioValue(score.recall())},
    });
}

void printJSON(const std::vector<ScoredRecording>& recordings) {
    std::vector<PropertyValue> items;
    for (const ScoredRecording& recording : recordings) {
        items.push_back(PropertyValue::dictionary({
            {"recording", PropertyValue::string(recording.path)},
            {"labelled", PropertyValue::fromBool(recording.score.has_value())},
            {"score", recording.score ? scoreValue(*recording.score) : PropertyValue::null()},
        }));
    }
    const PropertyValue document = PropertyValue::dictionary({
        {"recordings", PropertyValue::array(std::move(items))},
        {"corpus", scoreValue(corpusScore(recordings))},
    });
    std::string text;
    if (!document.toJSON(text)) throw std::runtime_error("the scores cannot be written as JSON");
    printText(stdout, "%s\n", text);
}

void printTables(const std::vector<ScoredRecording>& recordings) {
    for (const ScoredRecording& recording : recordings) {
        if (recording.score) {
            printTable(recording.path + ":", *recording.score);
        } else {
            printText(stdout, "%s: not scored, no labels (%s)\n", recording.path, labelsPathFor(recording.path));
        }
    }
    if (recordings.size() > 1) printTable(format("All %zu recordings:", recordings.size()), corpusScore(recordings));
}

void score(const ScoreOptions& options) {
    const std::vector<std::string> paths = recordingPaths(options.inputs);
    std::vector<StateWrite> settings;
    for (const std::string& text : options.sets) settings.push_back(StateWrite::parse(text));
    std::vector<ScoredRecording> recordings;
    {
        ProgressLine progress("scoring", paths.size());
        for (const std::string& path : paths) {
            recordings.push_back(scoreFile(path, options, settings));
            progress.update(recordings.size());
        }
    }
    if (options.format == "json") {
        printJSON(recordings);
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
    command->add_option("--labels", options->labelsPath, "The labels of the one recording named, instead of its sidecar")
        ->check(nonEmpty());
    command->add_option("--format", options->format, "Output: table (for people) or json (one document, for scripts)")
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
    addStateWriteOption(*command, options->sets, "before the first frame of each recording");
    addMaxSizeOption(*command, options->maxSize);
    command->callback([options] {
        const bool oneFile = options->inputs.size() == 1 && !std::filesystem::is_directory(options->inputs.front());
        if (!options->labelsPath.empty() && !oneFile) {
            throw CLI::ValidationError("--labels", "names the labels of one recording file, so give just one");
        }
        runCommand([&] { score(*options); });
    });
}

}  // namespace ZeltoTouch::Tools
