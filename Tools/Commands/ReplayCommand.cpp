// zelto-touch replay: plays a recording through a fresh pipeline and prints its events.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Util/HostClock.h"
#include "Tools/Commands.h"
#include "Tools/Engine/Interruption.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/RecordingSource.h"
#include "Tools/Engine/ReplayPrinter.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

// These are the only formats replay accepts; replay parses settings.format against them, and any
// result other than JSONL gives text output.
const OutputFormats kReplayFormats{OutputFormat::Text, OutputFormat::JSONL};

// The command-line parser in addReplayCommand fills these, and replay reads them once from inside
// the command's callback.
struct ReplaySettings {
    std::string path;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    PacingOptions pacing;
    bool fast = false;
    // The parser checks this against kReplayFormats, so replay never sees any other name.
    std::string format = "text";  // one of kReplayFormats
    bool stats = false;
    bool describe = false;
    std::vector<std::string> settingsFiles;
    // These are combined after settingsFiles by withSettingsFiles, so a --set holds the same key
    // over a settings file's line for it.
    std::vector<std::string> stateWrites;
};

// Returns whether SIGINT ended the replay early.
bool replay(const ReplaySettings& settings) {
    // The pacing is built first because the source takes it, together with the clock, at
    // construction.
    const Pacing pacing{settings.pacing.speed, settings.fast, settings.pacing.maxWaitMicroseconds()};
    PipelineRecording recording = loadRecordingFile(settings.path, settings.maxSize).recording;
    const InterruptRequest interrupt;
    // The source paces against this clock, which shares its interrupt request with the last
    // observer, the one that polls for SIGINT.
    const InterruptibleClock clock(Util::hostClock(), interrupt);
    auto source = std::make_unique<RecordingSource>(std::move(recording), pacing, clock);
    // This reference is taken before ownership moves into the session, so an observer can still
    // stop the source. It stays valid only as long as the session lives.
    RecordingSource& playing = *source;
    OfflineSession session(std::move(source),
                           parseStateWrites(withSettingsFiles(settings.settingsFiles, settings.stateWrites)));
    const ReplayPrinter::Format format = kReplayFormats.parse(settings.format) == OutputFormat::JSONL
                                             ? ReplayPrinter::Format::JSONL
                                             : ReplayPrinter::Format::Text;
    ReplayPrinter printer({format, settings.describe, settings.stats},
                          [](std::string_view text) { writeText(stdout, text); });
    // The total is the frame count. The updates pass index + 1, so frame 0 shows 1 of N and the
    // last frame shows N of N.
    ProgressLine progress("replaying " + settings.path, session.frameCount());
    // This is set once, so the shortened-wait note appears at most once in a replay however many
    // waits are cut.
    bool shortenedWaitReported = false;
    // The progress line is cleared before the stderr note, and whenever the printer will print
    // this frame, so neither is written over the progress line.
    session.attach([&](const DeliveredFrame& delivered) {
        if (delivered.waitShortened && !shortenedWaitReported) {
            shortenedWaitReported = true;
            progress.clear();
            printText(stderr, "%s; the times printed stay as recorded\n", settings.pacing.shortenedWaitNote());
        }
        if (printer.prints(delivered)) progress.clear();
    });
    session.attach(printer);
    // This observer captures only progress; index + 1 counts delivered frames.
    session.attach([&progress](const DeliveredFrame& delivered) { progress.update(delivered.index + 1); });
    // The interrupt is checked after each delivered frame, so the replay stops at a frame
    // boundary.
    session.attach([&](const DeliveredFrame&) {
        if (interrupt.requested()) playing.stop();  // the printer still ends with the statistics so far
    });
    // This returns once the source runs out of frames or is stopped.
    session.run();
    progress.clear();
    // These are the recording's own writes to keys that the settings hold for the whole replay.
    reportSkippedWrites(session.skippedWrites());
    // The callback turns true into kInterruptedStatus, after every event has been printed.
    return interrupt.requested();
}

}  // namespace

void addReplayCommand(CLI::App& app) {
    // The options are shared because the parser binds to them and the callback must keep them
    // alive after this function returns.
    auto settings = std::make_shared<ReplaySettings>();
    CLI::App* command = app.add_subcommand(
        "replay",
        "Play a recording through a fresh pipeline, paced as it was recorded, and print the gesture events "
        "it produces");
    command->add_option("FILE", settings->path, "Recording container (JSON, version 0, 1 or 2)")->required();
    CLI::Option* speed = addPacingOptions(*command, settings->pacing);
    // --fast cannot be combined with the speed option that addPacingOptions returns.
    command->add_flag("--fast", settings->fast, "Play every frame at once, without waiting")->excludes(speed);
    addFormatOption(*command, settings->format, kReplayFormats,
                    "text is one readable line per event, jsonl one JSON object per event, for scripts");
    command->add_flag("--stats", settings->stats,
                      "End with the final event statistics and the pipeline's debug counters");
    command->add_flag("--describe", settings->describe,
                      "After each image frame, print the touch and virtual state descriptions");
    addSettingsOption(*command, settings->settingsFiles);
    addStateWriteOption(*command, settings->stateWrites,
                        "before the first frame, held for the whole replay (the recording's own writes to it are "
                        "skipped)");
    addMaxSizeOption(*command, settings->maxSize);
    command->footer(
        "SIGINT ends a replay early: the events up to there are printed (with --stats, the statistics so far\n"
        "too) and the exit status is 130.");
    command->callback([settings] {
        printLineByLine();
        bool interrupted = false;
        // The result leaves the lambdas through the captured flag, because runCommand and
        // processRecording take callables that return nothing here.
        runCommand([&] { processRecording(settings->path, [&] { interrupted = replay(*settings); }); });
        // This is thrown only after runCommand has finished, so the partial output is already
        // written when the exit status is set.
        if (interrupted) throw CLI::RuntimeError(kInterruptedStatus);
    });
}

}  // namespace ZeltoTouch::Tools
