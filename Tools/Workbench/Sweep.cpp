/*
 * Builds a sweep's grid of settings from KEY=VALUE axes, replays each recording once per setting,
 * and adds the outcomes up across worker threads. sweepAxisWarnings, sweepGridSize and sweepGrid
 * all go through parseAxes, so they accept and reject the same input. sweepRecording turns one
 * file into a RecordingOutcome in grid order, and SweepTotals::add folds outcomes setting by
 * setting. runSweep hands files to threads one at a time; each thread sums its own totals and
 * merges them once under a shared mutex, which also guards the progress count.
 */
#include "Tools/Workbench/Sweep.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "Host/Format.h"
#include "Tools/Engine/FrameStore.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/PinnedState.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {
namespace {

// Only spaces and tabs are trimmed; an all-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One axis of the grid: a key and the writes of each of its values.
struct Axis {
    std::string key;
    std::vector<std::pair<StateWrite, std::string>> values;  // the write, and "KEY=VALUE" as typed
};

// E.g. "gain = 1, 2" gives the writes of "gain=1" and "gain=2". The printed name uses the key as
// StateWrite::parse returns it, not as typed. An empty value, as in "a=1,,2" or a trailing comma,
// throws.
Axis parseAxis(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        throw std::invalid_argument("'" + text + "' is not KEY=VALUE[,VALUE...]");
    }
    const std::string_view key = trimmed(std::string_view(text).substr(0, equals));
    Axis axis;
    std::string_view rest = std::string_view(text).substr(equals + 1);
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view value = trimmed(rest.substr(0, comma));
        if (value.empty()) throw std::invalid_argument("'" + text + "' has an empty value");
        const std::string assignment = std::string(key) + "=" + std::string(value);
        StateWrite write = StateWrite::parse(assignment);
        axis.key = write.key;
        axis.values.emplace_back(std::move(write), axis.key + "=" + std::string(value));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return axis;
}

std::vector<Axis> parseAxes(std::span<const std::string> axesText) {
    std::vector<Axis> axes;
    std::set<std::string> keys;
    for (const std::string& text : axesText) {
        Axis axis = parseAxis(text);
        // Keys are compared after parsing, so two spellings that parse to the same key are also
        // refused.
        if (!keys.insert(axis.key).second) {
            throw std::invalid_argument(axis.key + " is given twice; list all its values in one --set");
        }
        axes.push_back(std::move(axis));
    }
    return axes;
}

// The key table's entry of an axis's key, as the pipeline names it.
const AlgsStateKey& entryOf(const std::string& key) {
    // For a factor-table entry, dropping the name's last character gives a prefix, and any key
    // starting with that prefix belongs to the entry. A key that parsed but matches nothing here
    // is treated as a logic error, not bad input.
    for (const AlgsStateKey& entry : Algs::stateKeys()) {
        const std::string name = pipelineKeyName(entry);
        const std::string prefix = name.substr(0, name.size() - 1);  // "Algs.VirtualNormalizationFactors."
        if (name == key || (isFactorTableKey(entry) && key.starts_with(prefix))) return entry;
    }
    throw std::logic_error(key + " passed the write check but is not in the key table");
}

// Per the key table, the factor entries change only the stored table (the virtual channels keep
// the gains they were built with), and the statistics and their reset change no event.
bool changesEvents(const AlgsStateKey& entry) {
    using Type = AlgsStateKey::Type;
    return !isFactorTableKey(entry) && entry.type != Type::Statistics && entry.type != Type::Action;
}

}  // namespace

std::vector<std::string> sweepAxisWarnings(std::span<const std::string> axesText) {
    std::vector<std::string> warnings;
    for (const Axis& axis : parseAxes(axesText)) {
        const AlgsStateKey& entry = entryOf(axis.key);
        if (!changesEvents(entry)) {
            warnings.push_back(format("%s cannot change events (%s): its %zu values replay alike", axis.key,
                                      entry.affects, axis.values.size()));
        }
        for (size_t i = 0; i < axis.values.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                // Values are compared as numbers, so "1" and "1.0" count as the same; each later
                // duplicate adds one warning, named as typed.
                if (axis.values[j].first.value.toDouble() == axis.values[i].first.value.toDouble()) {
                    warnings.push_back(format("%s is given twice: the settings with it replay alike",
                                              axis.values[i].second));
                    break;
                }
            }
        }
    }
    return warnings;
}

size_t sweepGridSize(std::span<const std::string> axesText) {
    const std::vector<Axis> axes = parseAxes(axesText);
    // With no axes the grid holds only the defaults.
    if (axes.empty()) return 1;
    size_t combinations = 1;
    bool overflow = false;
    for (const Axis& axis : axes) {
        // E.g. axes of 3 and 4 values make 12 combinations, and the defaults make 13 settings;
        // once overflow is set, the short-circuit stops further multiplication.
        overflow = overflow || __builtin_mul_overflow(combinations, axis.values.size(), &combinations);
    }
    size_t settings = 0;  // the combinations after the defaults
    if (overflow || __builtin_add_overflow(combinations, 1, &settings)) {
        throw std::invalid_argument("the axes make more settings than can be counted");
    }
    return settings;
}

std::vector<SweepSetting> sweepGrid(std::span<const std::string> axesText) {
    const std::vector<Axis> axes = parseAxes(axesText);
    std::vector<SweepSetting> grid{SweepSetting{{}, "defaults"}};
    if (axes.empty()) return grid;
    // Counts through the grid like an odometer whose last wheel turns fastest.
    std::vector<size_t> position(axes.size(), 0);
    while (true) {
        SweepSetting setting;
        for (size_t axis = 0; axis < axes.size(); ++axis) {
            const auto& [write, name] = axes[axis].values[position[axis]];
            setting.writes.push_back(write);
            setting.name += (setting.name.empty() ? "" : " ") + name;
        }
        grid.push_back(std::move(setting));
        size_t axis = axes.size();
        while (axis > 0 && ++position[axis - 1] == axes[axis - 1].values.size()) position[--axis] = 0;
        if (axis == 0) return grid;
    }
}

void SettingOutcome::add(const SettingOutcome& other) {
    // addCounts throws rather than wrapping when a count overflows.
    for (const auto& [key, count] : other.events) events[key] = addCounts(events[key], count);
    score.add(other.score);
}

RecordingOutcome sweepRecording(const std::string& path, std::span<const SweepSetting> settings, uint64_t maxSize) {
    // Read and sorted once: every setting replays the same frames without copying them.
    const FrameStore store(loadFramesForReplay(path, maxSize));
    const std::optional<std::vector<GestureLabel>> labels = recordingLabels(path);

    std::set<std::string> swept;
    // The union of the parameters any setting pins; the recording's own writes to them are counted
    // once, whichever setting pins them.
    for (const SweepSetting& setting : settings) swept.merge(pinnedParameters(setting.writes));
    RecordingOutcome outcome{path, labels.has_value(), store.durationNs(), recordedWritesTo(store.frames(), swept), {}};
    for (const SweepSetting& setting : settings) {
        OfflineSession session = fastReplay(store, setting.writes);
        // A fresh scorer for each setting keeps events and scores from carrying over between
        // replays.
        LabelScorer scorer = labels ? LabelScorer(*labels) : LabelScorer();
        session.attach(scorer);
        session.run();
        SettingOutcome& result = outcome.settings.emplace_back();
        for (const ScoredEvent& event : scorer.replayed().events) {
            ++result.events[{event.kind, regionName(event.region)}];
        }
        // For an unlabelled recording the score stays an empty ScoreRecord.
        if (scorer.score()) result.score = *scorer.score();
    }
    return outcome;
}

std::string firstSettingName(const SweepTotals& totals) {
    return totals.sweptKeyWrites > 0 ? "as recorded" : "defaults";
}

std::vector<std::string> sweepInputFiles(std::span<const std::string> recordings) {
    std::vector<std::string> files;
    // Each recording is followed by its sidecar labels path, whether or not that file exists.
    for (const std::string& recording : recordings) files.insert(files.end(), {recording, labelsPathFor(recording)});
    return files;
}

std::optional<std::string> sweptKeyWritesNotice(const SweepTotals& totals, std::span<const SweepSetting> grid) {
    // grid[1] is the first setting after the defaults; it holds one write per axis, so its keys
    // name every swept key. With fewer than two settings nothing is swept.
    if (totals.sweptKeyWrites == 0 || grid.size() < 2) return std::nullopt;
    std::string keys;
    for (const StateWrite& write : grid[1].writes) keys += (keys.empty() ? "" : ", ") + write.key;
    return format("--set holds its value for the whole replay: %s (%ju recorded write%s skipped in each setting "
                  "but the first, \"%s\")",
                  keys, totals.sweptKeyWrites, totals.sweptKeyWrites == 1 ? "" : "s", firstSettingName(totals));
}

void SweepTotals::add(const RecordingOutcome& recording) {
    recordings = addCounts(recordings, 1);
    sweptKeyWrites = addCounts(sweptKeyWrites, recording.sweptKeyWrites);
    labelledRecordings = addCounts(labelledRecordings, recording.labelled ? 1 : 0);
    durationNs = addCounts(durationNs, recording.durationNs);
    // Only the indices both sides have are added; the totals' setting count is fixed at
    // construction.
    for (size_t i = 0; i < settings.size() && i < recording.settings.size(); ++i) {
        settings[i].add(recording.settings[i]);
    }
}

void SweepTotals::add(const SweepTotals& other) {
    recordings = addCounts(recordings, other.recordings);
    sweptKeyWrites = addCounts(sweptKeyWrites, other.sweptKeyWrites);
    labelledRecordings = addCounts(labelledRecordings, other.labelledRecordings);
    durationNs = addCounts(durationNs, other.durationNs);
    for (size_t i = 0; i < settings.size() && i < other.settings.size(); ++i) settings[i].add(other.settings[i]);
}

SweepTotals runSweep(std::span<const std::string> paths, std::span<const SweepSetting> settings,
                     const SweepRunOptions& options) {
    // Threads are clamped to between 1 and the number of paths (still 1 with no paths); e.g. 8
    // jobs over 3 paths start 3 threads.
    const unsigned jobs = std::clamp<size_t>(options.jobs, 1, std::max<size_t>(paths.size(), 1));
    std::atomic<size_t> nextToTake{0};
    std::atomic<bool> failed{false};

    std::mutex mutex;  // guards everything below it
    std::condition_variable progressed;
    size_t done = 0;
    unsigned running = jobs;
    std::optional<std::pair<size_t, std::exception_ptr>> firstFailure;
    SweepTotals totals(settings.size());

    // Each worker adds up its own recordings and hands in its sum once, so the lock is taken
    // per recording only to count it.
    const auto work = [&] {
        SweepTotals own(settings.size());
        // The atomic increment gives each index to one worker. Once failed is set, no new
        // recording is taken, but recordings already taken still finish.
        for (size_t index; !failed && (index = nextToTake++) < paths.size();) {
            try {
                own.add(sweepRecording(paths[index], settings, options.maxSize));
            } catch (...) {
                const std::lock_guard lock(mutex);
                // The failure with the lowest index among the recordings that ran is kept,
                // whichever thread hit it first.
                if (!firstFailure || index < firstFailure->first) firstFailure.emplace(index, std::current_exception());
                failed = true;
            }
            // Failed recordings are counted as done too, so progress still reaches the number
            // taken.
            const std::lock_guard lock(mutex);
            ++done;
            progressed.notify_one();
        }
        const std::lock_guard lock(mutex);
        // Merge order depends on timing, but the totals are sums, so the result does not.
        totals.add(own);
        --running;
        progressed.notify_one();
    };

    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        size_t reported = 0;
        while (running > 0) {
            // Only this thread waits, so notify_one suffices; it wakes when the count has changed
            // or every worker has merged.
            progressed.wait(lock, [&] { return done != reported || running == 0; });
            reported = done;
            if (options.onProgress) {
                // The lock is released during the callback so workers are not held up; when
                // several recordings finish together, reported may skip values.
                lock.unlock();
                options.onProgress(reported);
                lock.lock();
            }
        }
    }
    // Destroying the jthreads joins them, which must happen before leaving, since the workers
    // refer to this function's locals.
    workers.clear();
    if (firstFailure) std::rethrow_exception(firstFailure->second);
    return totals;
}

}  // namespace ZeltoTouch::Tools
