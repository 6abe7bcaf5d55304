#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Recording/PipelineRecording.h"
#include "Tools/Engine/PinnedState.h"
#include "Tools/Engine/SessionObserver.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {

// A gesture event as scoring sees it: its kind (Tools/Formats/EventNames.h), region and time.
struct ScoredEvent {
    std::string kind;
    int64_t region = 0;
    uint64_t tNs = 0;
};

// total + more; a sum beyond 64 bits throws std::overflow_error rather than wrap round to a small
// count (counts read from files, a sweep's parts, are added up too).
uint64_t addCounts(uint64_t total, uint64_t more);

// How one gesture kind in one region fared. Labels of kinds that expect no trigger count a hit
// when nothing triggered within them.
inline constexpr std::string_view kUnlabelledKind = "unlabelled";  // the row of triggers no label's window holds

struct ScoreRow {
    std::string kind;    // a label kind, or kUnlabelledKind
    std::string region;  // the label's regions by their printed names joined by "+", "any" for palm and idle
    uint64_t labels = 0;
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t falseTriggers = 0;
    uint64_t wrongRegion = 0;
    std::vector<uint64_t> latenciesNs;  // label start to its first event, one per triggered hit, ascending

    // Adds another row's counts and latencies to this one's.
    void add(const ScoreRow& other);
    friend bool operator==(const ScoreRow&, const ScoreRow&) = default;
};

struct LatencySummary {
    uint64_t medianNs = 0;
    uint64_t p95Ns = 0;
};
// Nearest-rank median and 95th percentile; nothing for no samples.
std::optional<LatencySummary> summariseLatencies(std::vector<uint64_t> latenciesNs);

struct ScoreRecord {
    std::vector<ScoreRow> rows;  // ordered by kind, then region

    ScoreRow totals() const;  // kind and region "all"
    // Adds another record's rows, row by row of the same kind and region (several recordings'
    // scores into a corpus's).
    void add(const ScoreRecord& other);
    // Hits over every trigger scored (hits, false triggers, wrong regions); nothing without triggers.
    std::optional<double> precision() const;
    // Hits over the labels that expect a trigger; nothing without such labels.
    std::optional<double> recall() const;
    friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// How far past a label's end its gesture's event may come: the hold timeout (a tap is reported
// when the finger lifts, a hold's end at the latest one timeout after) plus 100 ms of slack.
uint64_t matchToleranceNs(uint32_t holdTimeoutMs);
// The tolerance labels are scored with: that of the algorithm's default hold timeout, whatever the
// replay sets, so that every setting of a sweep is judged by the same windows.
uint64_t labelToleranceNs();

// Matches a recording's events to its labels:
// - only triggers (tap, hold-start) are matched; may-begin, cancel and firmware-reset are not
//   scored, and a hold's changes and end belong to its hold-start;
// - a trigger belongs to a label when its time lies in [start, end + tolerance]; of several,
//   the highest claim wins, then the nearest start;
// - a label whose trigger is this event's kind and whose regions hold its region is hit (either
//   region of a two-region label counts: a touch on the border); a slide also needs its hold to
//   change region before the hold ends, else it is a miss;
// - a reset ends the touch, and the finger still resting starts a new one: a trigger in a hit
//   label's region after a firmware reset (a tap or hold-start for what remains of a hold) is
//   the gesture resumed and is not scored; any other extra trigger, or a trigger of the wrong
//   kind, is a false trigger in the label's row, and one of the right kind in another region a
//   wrong-region event;
// - a label that expects a trigger and got no hit is a miss; one that expects none is a hit
//   when nothing triggered within it.
ScoreRecord matchEvents(std::span<const ScoredEvent> events, std::span<const GestureLabel> labels, uint64_t toleranceNs);

// The matching itself, told label by label and trigger by trigger, for a report that marks each
// label and each trigger; matchEvents' counts are these verdicts summed.
struct LabelMatch {
    enum class Verdict {
        Hit,            // a trigger: its label's gesture; a label: hit
        Missed,         // a label that expects a trigger and got none of the right kind and region
        WrongRegion,    // a trigger of the right kind in another region; a label that got only such
        FalseTrigger,   // a trigger of the wrong kind, an extra one, or one no label claims; a label
                        // that expects no trigger and got one
        Resumed,        // a trigger resuming a hit label's gesture after a firmware reset
        NoRegionChange  // a slide's hold that never changed region (its label is missed)
    };
    struct Trigger {
        size_t event = 0;             // index in the events matched
        std::optional<size_t> label;  // index of the label whose window claims it
        Verdict verdict = Verdict::FalseTrigger;
    };
    std::vector<Verdict> labels;  // one per label, in the labels' order
    std::vector<Trigger> triggers;
};
LabelMatch matchLabels(std::span<const ScoredEvent> events, std::span<const GestureLabel> labels,
                       uint64_t toleranceNs);

// A replay's events, and the match tolerance of the hold timeout in force at its end (how far an
// event may move between two runs and still be the same one).
struct ReplayedEvents {
    std::vector<ScoredEvent> events;
    uint64_t toleranceNs = 0;
};

// The scorer against labels, observing a session: it keeps the events as scoring sees them and,
// once the session has finished, their tolerance and, given labels, how the events match them
// (with labelToleranceNs).
class LabelScorer final : public SessionObserver {
public:
    // Without labels it keeps the events only. The labels must outlive the scorer.
    LabelScorer() = default;
    explicit LabelScorer(std::span<const GestureLabel> labels) : _labels(labels) {}

    void frame(const DeliveredFrame& delivered) override;
    bool eventsOnly() const noexcept override { return true; }
    void finished(Pipeline& pipeline) override;

    const ReplayedEvents& replayed() const noexcept { return _replayed; }
    // After the session: the score, when there were labels.
    const std::optional<ScoreRecord>& score() const noexcept { return _score; }

private:
    std::optional<std::span<const GestureLabel>> _labels;
    ReplayedEvents _replayed;
    std::optional<ScoreRecord> _score;
};

// Replays the recording fast with the settings written first and held, and matches its events to
// the labels. `skipped`, when given, receives the recorded writes the settings overruled.
ScoreRecord scoreRecording(PipelineRecording recording, std::span<const GestureLabel> labels,
                           const std::vector<StateWrite>& settings, SkippedWrites* skipped = nullptr);

// The labels of the recording at recordingPath: those in labelsPath, or when that is empty those
// in its sidecar (labelsPathFor), where none means it is unlabelled. Throws as readLabelsFile does.
std::optional<std::vector<GestureLabel>> recordingLabels(const std::string& recordingPath,
                                                         const std::string& labelsPath = {});

// A recording file's outcome: its scores, or nothing when it has no labels.
struct ScoredRecording {
    std::string path;
    std::optional<ScoreRecord> score;
    SkippedWrites skippedWrites;  // the recorded writes the settings overruled
};

// Scores the recording at `path` against the labels in labelsPath or, when that is empty, in its
// sidecar (labelsPathFor), where none leaves it unlabelled. The recording is read first, so that a
// path that names no recording is an error, not a recording reported as unlabelled. Throws as
// loadRecordingFile and readLabelsFile do.
ScoredRecording scoreFile(const std::string& path, const std::string& labelsPath,
                          const std::vector<StateWrite>& settings, uint64_t maxSize = kDefaultMaxRecordingFileSize);

// The rows of every labelled recording, added up by kind and region.
ScoreRecord corpusScore(std::span<const ScoredRecording> recordings);

}  // namespace ZeltoTouch::Tools
