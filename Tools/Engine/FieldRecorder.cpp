/*
 * Copies the plug-in's rolling recording into files of its own, one per stretch of use. The report
 * and event callbacks only touch atomics, while tick, saveNow, finished, current and currentPath
 * take the mutex and work on the pending file. pull appends the plug-in frames newer than any
 * taken before. save writes the pending file, choosing its path on the first save and then pruning
 * the folder. beginFile starts the next file from the state in force plus the newest reports kept.
 */
#include "Tools/Engine/FieldRecorder.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {
namespace {

bool isReport(const RecordingFrame& frame) { return frame.type == RecordingFrame::Type::InputReport; }

}  // namespace

FieldRecorder::FieldRecorder(FieldRecordingFolder folder, std::chrono::milliseconds idleGap,
                             PluginRecording pluginRecording, Clocks clocks)
    : _folder(std::move(folder)),
      _idleGapNs(static_cast<uint64_t>(std::chrono::nanoseconds(idleGap).count())),
      _pluginRecording(std::move(pluginRecording)),
      _clocks(std::move(clocks)) {}

void FieldRecorder::event(const HIDEvent&) {
    // The time is stored before the flag is released, so a tick that acquires the flag also sees
    // this time.
    _lastEventNs.store(_clocks.nowNs(), std::memory_order_relaxed);
    _eventInFile.store(true, std::memory_order_release);
}

void FieldRecorder::finished() {
    try {
        std::lock_guard lock(_lock);
        pull();
        // At the end, a stretch in which no event came is not saved.
        if (_eventInFile) save();
    } catch (const std::exception& error) {
        printText(stderr, "Could not save the field recording: %s\n", error.what());
    }
}

void FieldRecorder::tick() noexcept {
    try {
        std::lock_guard lock(_lock);
        const uint64_t now = _clocks.nowNs(), lastEvent = _lastEventNs.load(std::memory_order_relaxed);
        // Idle means an event is in the file and more than the idle gap has passed since it. For
        // example, with a 30 s gap and an event at 100 s, any tick after 130 s finds the stretch
        // idle.
        const bool idle = _eventInFile.load(std::memory_order_acquire) && now > lastEvent &&
                          now - lastEvent > _idleGapNs;
        // Nothing is done unless the stretch is idle or kPullReports reports came since the last
        // pull.
        if (!idle && _reportsSincePull.load(std::memory_order_relaxed) < kPullReports) return;
        pull();
        // Idleness or size closes the stretch and starts the next file with no reports. A stretch
        // without events is only trimmed, unsaved, to its last kLeadReports reports.
        if (idle || _fileReports >= kMaxFileReports) {
            save();
            beginFile(0);
        } else if (!_eventInFile.load(std::memory_order_acquire)) {
            beginFile(kLeadReports);
        }
    } catch (const std::exception& error) {
        printText(stderr, "Could not save the field recording: %s\n", error.what());
    }
}

void FieldRecorder::saveNow() noexcept {
    try {
        std::lock_guard lock(_lock);
        pull();
        save();
    } catch (const std::exception& error) {
        printText(stderr, "Could not save the field recording: %s\n", error.what());
    }
}

std::string FieldRecorder::current() {
    std::lock_guard lock(_lock);
    pull();
    return containerText();
}

std::string FieldRecorder::currentPath() {
    std::lock_guard lock(_lock);
    return _output ? _output->path() : std::string();
}

void FieldRecorder::pull() {
    // Reset first, so reports arriving while the copy runs count toward the next pull.
    _reportsSincePull.store(0, std::memory_order_relaxed);
    const PipelineRecording plugin(PropertyValue::string(_pluginRecording()));
    const std::optional<uint64_t> taken = _newestNs;
    // The plug-in's frames come in time order; those up to the newest taken before are in the file.
    for (const RecordingFrame& frame : plugin.frames()) {
        // Frames at or before the newest timestamp taken are skipped, so pulls of overlapping
        // windows append each frame once.
        if (taken && frame.timestamp <= *taken) continue;
        if (isReport(frame)) ++_fileReports;
        _file.appendFrame(frame);
        if (!_newestNs || frame.timestamp > *_newestNs) _newestNs = frame.timestamp;
    }
}

void FieldRecorder::save() {
    if (!_output) {
        const auto& frames = _file.frames();
        const auto first = std::find_if(frames.begin(), frames.end(), isReport);
        // The file is named after its first report's wall time, or now when it holds no report.
        const uint64_t startNs = first != frames.end() ? first->timestamp : _clocks.nowNs();
        _output.emplace(_folder.freePathFor(wallTimeOf(startNs)), false);
    }
    _output->write(containerText());
    printText(stderr, "Saved the field recording %s\n", _output->path());
    // prune never removes the file just written.
    for (const std::string& removed : _folder.prune(_output->path())) {
        printText(stderr, "Removed the oldest field recording %s\n", removed);
    }
}

void FieldRecorder::beginFile(uint64_t reportsKept) {
    const auto& frames = _file.frames();
    // For example, 1000 reports kept to 200 drops 800, and the cut lands just after the 800th
    // report.
    const uint64_t dropped = _fileReports > reportsKept ? _fileReports - reportsKept : 0;
    auto cut = frames.begin();
    for (uint64_t seen = 0; cut != frames.end() && seen < dropped; ++cut) seen += isReport(*cut) ? 1 : 0;
    // Before the cut only the state in force survives: the newest write of each key.
    std::vector<const RecordingFrame*> state;
    std::set<std::string> keys;
    // Walking back from the cut, the first State frame met for each key is its newest; they are
    // collected newest first and appended reversed to keep time order.
    for (auto frame = std::make_reverse_iterator(cut); frame != frames.rend(); ++frame) {
        if (frame->type == RecordingFrame::Type::State && keys.insert(frame->key).second) state.push_back(&*frame);
    }
    PipelineRecording next;
    for (auto frame = state.rbegin(); frame != state.rend(); ++frame) next.appendFrame(**frame);
    for (auto frame = cut; frame != frames.end(); ++frame) next.appendFrame(*frame);
    _file = std::move(next);
    _fileReports -= dropped;
    // The next save picks a fresh path instead of overwriting the stretch just saved.
    _output.reset();
    // An event that came after the newest frame taken over belongs to the new file.
    _eventInFile.store(_newestNs && _lastEventNs.load(std::memory_order_relaxed) > *_newestNs,
                       std::memory_order_release);
}

std::string FieldRecorder::containerText() {
    size_t leftOut = 0;
    const PropertyValue container = PropertyValue::stringFromData(_file.jsonLeavingOutUnwritable(leftOut));
    if (leftOut > 0) printText(stderr, "The field recording left out %zu frames that JSON cannot represent\n", leftOut);
    return std::string(container.stringView());
}

std::chrono::system_clock::time_point FieldRecorder::wallTimeOf(uint64_t timestampNs) const {
    const uint64_t now = _clocks.nowNs();
    // The frame's age on the plug-in clock is subtracted from the wall clock now, so a frame 5 s
    // old maps to the wall time 5 s ago. A timestamp ahead of now counts as age zero.
    const auto age = std::chrono::nanoseconds(now > timestampNs ? now - timestampNs : 0);
    return _clocks.wall() - std::chrono::duration_cast<std::chrono::system_clock::duration>(age);
}

}  // namespace ZeltoTouch::Tools
