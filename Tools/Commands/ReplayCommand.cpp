// zelto-touch replay: plays a recording through a fresh pipeline and prints its events.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Util/HostClock.h"
#include "Tools/Commands.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/RecordingSource.h"
#include "Tools/Engine/ReplayPrinter.h"
#include "Tools/Support/CommandSupport.h"
#include "Tools/Support/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

struct ReplaySettings {
    std::string path;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    float speed = 1.0f;
    bool fast = false;
    double maxWaitSeconds = 10.0;
    std::string format = "text";  // or "jsonl"
    bool stats = false;
    bool describe = false;
    std::vector<std::string> stateWrites;
};

void replay(const ReplaySettings& settings) {
    const Pacing pacing{settings.speed, settings.fast, static_cast<uint64_t>(settings.maxWaitSeconds * 1e6)};
    PipelineRecording recording = loadRecordingFile(settings.path, settings.maxSize).recording;
    OfflineSession session(std::make_unique<RecordingSource>(std::move(recording), pacing, Util::hostClock()),
                           parseStateWrites(settings.stateWrites));
    const ReplayPrinter::Format format =
        settings.format == "jsonl" ? ReplayPrinter::Format::JSONL : ReplayPrinter::Format::Text;
    ReplayPrinter printer({format, settings.describe, settings.stats},
                          [](std::string_view text) { writeText(stdout, text); });
    ProgressLine progress("replaying " + settings.path, session.frameCount());
    bool shortenedWaitReported = false;
    session.attach([&](const DeliveredFrame& delivered) {
        if (delivered.waitShortened && !shortenedWaitReported) {
            shortenedWaitReported = true;
            progress.clear();
            printText(stderr, "Pauses longer than %g s are shortened to it (--max-wait); the times printed stay as recorded\n",
                      settings.maxWaitSeconds);
        }
        if (printer.prints(delivered)) progress.clear();
    });
    session.attach(printer);
    session.attach([&progress](const DeliveredFrame& delivered) { progress.update(delivered.index + 1); });
    session.run();
}

}  // namespace

void addReplayCommand(CLI::App& app) {
    auto settings = std::make_shared<ReplaySettings>();
    CLI::App* command = app.add_subcommand(
        "replay",
        "Play a recording through a fresh pipeline, paced as it was recorded, and print the gesture events "
        "it produces");
    command->add_option("FILE", settings->path, "Recording container (JSON, version 0, 1 or 2)")->required();
    CLI::Option* speed = command->add_option("--speed", settings->speed,
                                             "Playback speed factor from 0.001 to 1000 (2 plays twice as fast); "
                                             "default 1")
                             ->check(speedFactor());
    command->add_flag("--fast", settings->fast, "Play every frame at once, without waiting")->excludes(speed);
    command
        ->add_option("--max-wait", settings->maxWaitSeconds,
                     "The longest wait between two frames, in seconds of replay; longer pauses are shortened to it")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 1e6))
        ->capture_default_str();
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
