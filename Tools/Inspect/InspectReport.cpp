/*
 * Replays recordings offline to gather what the report shows. replayForReport runs one recording
 * through a fast session that feeds a summary, an InspectTrace and an optional progress callback,
 * then reads the final statistics. reportComparison replays the second run this way, traces both
 * runs again for a frame-by-frame diff, and passes everything to comparisonJSON.
 */
#include "Tools/Inspect/InspectReport.h"

#include <filesystem>
#include <utility>

#include "Tools/Engine/OfflineSession.h"
#include "Tools/Inspect/RunComparison.h"

namespace ZeltoTouch::Tools {

ReportReplay replayForReport(RecordingFile file, std::vector<StateWrite> writes, const ReplayProgress& progress) {
    ReportReplay result{RecordingSummary(file.containerVersion), {}, {}, {}};
    // The trace takes the overrides before the writes are moved into the session on the next line.
    result.trace.setOverrides(writes);
    OfflineSession session = fastReplay(std::move(file.recording), std::move(writes));
    session.attach([&result](const DeliveredFrame& delivered) { result.summary.add(delivered.frame); });
    session.attach(result.trace);
    if (progress) {
        // Progress reports a 1-based count of frames delivered, together with the total frame
        // count.
        session.attach([&](const DeliveredFrame& delivered) { progress(delivered.index + 1, session.frameCount()); });
    }
    session.run();
    result.skippedWrites = session.skippedWrites();
    // These are read after run(), so they hold the pipeline state at the end of the recording.
    result.finalStats = PropertyValue::dictionary({
        {"EventStats", session.pipeline().getState("Algs.EventStats")},
        {"DebugInfo", session.pipeline().getState("DebugInfo")},
    });
    return result;
}

std::string reportComparison(const Run& first, const InspectTrace& firstTrace, const Run& second, uint64_t maxSize,
                             std::optional<std::vector<GestureLabel>> secondLabels, const ReplayProgress& progress) {
    const std::vector<StateWrite> secondWrites = second.writes();
    // The second recording is loaded twice, once for this replay and again below for the diff
    // trace.
    ReportReplay secondReplay = replayForReport(loadRecordingFile(second.path, maxSize), secondWrites, progress);
    if (secondLabels) secondReplay.trace.setLabels(std::move(*secondLabels));
    const ReplayTrace before = traceReplay(loadRecordingFile(first.path, maxSize).recording, first.writes());
    const ReplayTrace after = traceReplay(loadRecordingFile(second.path, maxSize).recording, secondWrites);
    // Times in the comparison are measured from the first run's first frame, or from 0 when that
    // run has no frames.
    const uint64_t origin = before.frames.empty() ? 0 : before.frames.front().timestampNs;
    // Runs are named by file name alone, without their directories.
    const auto name = [](const Run& run) { return std::filesystem::path(run.path).filename().string(); };
    return comparisonJSON("first: " + first.description(name(first)) + "; second: " + second.description(name(second)),
                          firstTrace, secondReplay.trace, secondReplay.finalStats, diffRuns(before, after), origin);
}

}  // namespace ZeltoTouch::Tools
