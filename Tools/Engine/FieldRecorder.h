#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Engine/FieldRecordingFolder.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Files/OutputFile.h"

namespace ZeltoTouch::Tools {

// Keeps a running sensor's field recordings: one file per stretch of use in a folder of its own,
// never replacing a file it did not write. A stretch ends once no event has come for longer than
// the idle gap (a may-begin counts), or when it has grown to kMaxFileReports reports; the next one
// begins with the state then in force, so each file replays on its own as it ran. A stretch in
// which no event came is not kept beyond its last kLeadReports reports, the lead into the next.
//
// The plug-in keeps only its newest frames, so the recorder takes them over every kPullReports
// reports, long before they would be gone, and whenever it saves.
class FieldRecorder final : public LiveObserver {
public:
    // The plug-in's recording as container text; throws std::runtime_error when it gives none.
    using PluginRecording = std::function<std::string()>;
    // Time on the plug-in's clock, in nanoseconds (the frames' and events' clock), and the wall clock.
    struct Clocks {
        std::function<uint64_t()> nowNs;
        std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
    };

    static constexpr uint64_t kPullReports = 1500;
    static constexpr uint64_t kMaxFileReports = 90'000;
    static constexpr uint64_t kLeadReports = 200;
    static constexpr int kTickMilliseconds = 1000;

    FieldRecorder(FieldRecordingFolder folder, std::chrono::milliseconds idleGap, PluginRecording pluginRecording,
                  Clocks clocks);

    bool wantsReports() const override { return true; }
    void report(const uint8_t*, uint64_t, uint64_t) noexcept override {
        _reportsSincePull.fetch_add(1, std::memory_order_relaxed);
    }
    void event(const HIDEvent& event) override;
    // The session's last frames go to the current file, if it holds an event; a failure is said on stderr.
    void finished() override;

    // The main thread, every kTickMilliseconds at most: takes over the plug-in's frames when due
    // and ends the stretch after an idle gap. A failure is said on stderr and recording goes on.
    void tick() noexcept;
    // Saves the current file as it is now (SIGUSR1), events or not; a failure is said on stderr.
    void saveNow() noexcept;
    // Any thread: the current file's container as a save would write it now (ctl save-recording).
    std::string current();
    // The file the current stretch was last saved to; empty before its first save.
    std::string currentPath();

private:
    void pull();
    void save();
    // Begins the next file with the state in force and the newest `reportsKept` reports of this one.
    void beginFile(uint64_t reportsKept);
    std::string containerText();
    std::chrono::system_clock::time_point wallTimeOf(uint64_t timestampNs) const;

    const FieldRecordingFolder _folder;
    const uint64_t _idleGapNs;
    const PluginRecording _pluginRecording;
    const Clocks _clocks;

    std::atomic<uint64_t> _reportsSincePull{0};
    std::atomic<uint64_t> _lastEventNs{0};
    std::atomic<bool> _eventInFile{false};

    std::mutex _lock;  // everything below: the main thread and the bus thread both save
    PipelineRecording _file;
    uint64_t _fileReports = 0;
    std::optional<uint64_t> _newestNs;  // the newest frame taken over from the plug-in
    std::optional<OutputFile> _output;  // once the stretch was saved
};

}  // namespace ZeltoTouch::Tools
