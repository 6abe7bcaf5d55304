// zelto-touch replay: plays a recording through a fresh pipeline and prints its events.
#include <cstdio>
#include <string>
#include <vector>

#include "Tools/Support/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Output/EventLines.h"
#include "Tools/Output/ReplayDetails.h"
#include "Tools/Support/RecordingFile.h"
#include "Tools/Support/ReplaySession.h"

namespace ZeltoTouch::Tools {
namespace {

struct ReplaySettings {
    std::string path;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    Pacing pacing;
    bool fast = false;
    std::string format = "text";  // or "jsonl"
    bool stats = false;
    bool describe = false;
    std::vector<std::string> stateWrites;
};

void printLine(const std::string& line) { printText(stdout, "%s\n", line); }

// Prints what one delivered frame produced, in the chosen format.
class ReplayPrinter {
public:
    ReplayPrinter(const ReplaySettings& settings, Pipeline& pipeline) : _settings(settings), _pipeline(pipeline) {}

    void frame(const DeliveredFrame& delivered) {
        if (delivered.index == 0) _firstTimestampNs = delivered.frame.timestamp;
        for (const HIDEventRef& event : delivered.events) {
            if (!event) continue;
            printLine(json() ? eventJSONLine(*event, delivered.frame.timestamp)
                             : eventTextLine(*event, delivered.frame.timestamp - _firstTimestampNs));
        }
        if (_settings.describe && delivered.image) describe(*delivered.image);
    }

    void stats() {
        const FinalStats stats = FinalStats::of(_pipeline);
        if (json()) {
            printLine(stats.jsonLine());
        } else {
            writeText(stdout, stats.text());
        }
    }

private:
    bool json() const { return _settings.format == "jsonl"; }

    void describe(const InputReport::Image& image) {
        const FrameDescription description = FrameDescription::of(_pipeline.algs(), image);
        if (json()) {
            printLine(description.jsonLine());
        } else {
            writeText(stdout, description.text());
        }
    }

    const ReplaySettings& _settings;
    Pipeline& _pipeline;
    uint64_t _firstTimestampNs = 0;
};

void replay(const ReplaySettings& settings) {
    ReplayOptions options{settings.pacing.speed, settings.fast, {}};
    for (const std::string& assignment : settings.stateWrites) options.stateWrites.push_back(StateWrite::parse(assignment));
    options.maxWaitMicroseconds = settings.pacing.maxWaitMicroseconds();

    ReplaySession session(loadRecordingFile(settings.path, settings.maxSize).recording, std::move(options));
    ReplayPrinter printer(settings, session.pipeline());
    ProgressLine progress("replaying " + settings.path, session.frameCount());
    bool shortenedWaitReported = false;
    session.run([&](const DeliveredFrame& delivered) {
        if (delivered.waitShortened && !shortenedWaitReported) {
            shortenedWaitReported = true;
            progress.clear();
            printText(stderr, "%s; the times printed stay as recorded\n", settings.pacing.shortenedWaitNote());
        }
        if (!delivered.events.empty() || (settings.describe && delivered.image)) progress.clear();
        printer.frame(delivered);
        progress.update(delivered.index + 1);
    });
    if (settings.stats) printer.stats();
}

}  // namespace

void addReplayCommand(CLI::App& app) {
    auto settings = std::make_shared<ReplaySettings>();
    CLI::App* command = app.add_subcommand(
        "replay",
        "Play a recording through a fresh pipeline, paced as it was recorded, and print the gesture events "
        "it produces");
    command->add_option("FILE", settings->path, "Recording container (JSON, version 0, 1 or 2)")->required();
    CLI::Option* speed = addPacingOptions(*command, settings->pacing);
    command->add_flag("--fast", settings->fast, "Play every frame at once, without waiting")->excludes(speed);
    command
        ->add_option("--format", settings->format,
                     "Output: text (one readable line per event) or jsonl (one JSON object per event, for scripts)")
        ->check(CLI::IsMember({"text", "jsonl"}))
        ->capture_default_str();
    command->add_flag("--stats", settings->stats,
                      "End with the final event statistics and the pipeline's debug counters");
    command->add_flag("--describe", settings->describe,
                      "After each image frame, print the touch and virtual state descriptions");
    addStateWriteOption(*command, settings->stateWrites, "before the first frame, as the recording would");
    addMaxSizeOption(*command, settings->maxSize);
    command->callback([settings] {
        printLineByLine();
        runCommand([&] { processRecording(settings->path, [&] { replay(*settings); }); });
    });
}

}  // namespace ZeltoTouch::Tools
