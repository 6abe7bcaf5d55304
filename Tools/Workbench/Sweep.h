#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Tools/Files/RecordingFile.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {

// One point of a sweep's grid: what is written before each replay, and its name as printed.
struct SweepSetting {
    std::vector<StateWrite> writes;  // none for the defaults
    std::string name;                // "defaults", or the writes as KEY=VALUE joined by " "
};

// The defaults, then every combination of the axes' values ("KEY=a,b,c"), the first axis
// slowest and each axis's values in the order given. Throws std::invalid_argument saying what is
// wrong for a malformed axis, a value its key cannot hold, or a key given twice.
std::vector<SweepSetting> sweepGrid(std::span<const std::string> axes);
// What is wrong with the axes though the grid can be made: an axis whose key cannot change events
// (the key table says so), or a value given twice, each of which makes settings that replay alike.
// One text per warning, in axis order; throws as sweepGrid does.
std::vector<std::string> sweepAxisWarnings(std::span<const std::string> axes);
// How many settings sweepGrid(axes) makes, without making them; throws as it does.
size_t sweepGridSize(std::span<const std::string> axes);

// How many events of each kind and region (as printed, e.g. {"tap", "play/pause"}) a replay made.
using EventCounts = std::map<std::pair<std::string, std::string>, uint64_t>;

// What one setting made of some recordings.
struct SettingOutcome {
    EventCounts events;
    ScoreRecord score;  // over the labelled recordings only

    void add(const SettingOutcome& other);
    friend bool operator==(const SettingOutcome&, const SettingOutcome&) = default;
};

// What every setting made of one recording: the unit a sweep's workers produce and a shard writes.
struct RecordingOutcome {
    std::string path;
    bool labelled = false;
    uint64_t durationNs = 0;              // first to last frame
    uint64_t sweptKeyWrites = 0;          // its own writes to a parameter the grid sets
    std::vector<SettingOutcome> settings;  // in grid order

    friend bool operator==(const RecordingOutcome&, const RecordingOutcome&) = default;
};

// Reads the recording once and replays it once per setting. Throws as loadRecordingFile does, and
// std::runtime_error naming the labels file when its sidecar labels cannot be read.
RecordingOutcome sweepRecording(const std::string& path, std::span<const SweepSetting> settings,
                                uint64_t maxSize = kDefaultMaxRecordingFileSize);

// The corpus's outcome per setting. Adding recordings in any order gives the same totals.
struct SweepTotals {
    std::vector<SettingOutcome> settings;  // in grid order
    uint64_t recordings = 0;
    uint64_t labelledRecordings = 0;
    uint64_t durationNs = 0;
    uint64_t sweptKeyWrites = 0;  // the recordings' own writes to a parameter the grid sets, which the
                                  // settings after the first skip: the first then replays them as
                                  // recorded, not with the defaults

    explicit SweepTotals(size_t settingCount) : settings(settingCount) {}
    void add(const RecordingOutcome& recording);
    void add(const SweepTotals& other);
    friend bool operator==(const SweepTotals&, const SweepTotals&) = default;
};

// The name of the grid's first setting: "defaults", or "as recorded" when the recordings write a
// parameter the grid sets.
std::string firstSettingName(const SweepTotals& totals);

// The one line the sweep prints on stderr when the recordings' own writes to the swept keys are
// skipped by every setting but the first, which replays them; nothing when none are.
std::optional<std::string> sweptKeyWritesNotice(const SweepTotals& totals, std::span<const SweepSetting> grid);

// The files a sweep of the recordings reads: each recording and the labels beside it, which no output
// of the sweep may replace.
std::vector<std::string> sweepInputFiles(std::span<const std::string> recordings);

struct SweepRunOptions {
    unsigned jobs = 1;                                      // worker threads
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::function<void(size_t recordingsDone)> onProgress;  // called on the calling thread
};

// Sweeps the recordings on `jobs` threads, each taking the next recording not yet taken. The
// totals are the same for any number of jobs. The first recording (in the order given) that
// fails stops the sweep and its error is rethrown.
SweepTotals runSweep(std::span<const std::string> paths, std::span<const SweepSetting> settings,
                     const SweepRunOptions& options);

}  // namespace ZeltoTouch::Tools
