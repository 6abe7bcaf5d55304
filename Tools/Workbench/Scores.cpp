/*
 * Scores a replay's gesture events against hand-written labels. matchLabels walks the events once,
 * hands each tap or hold-start to the label that claims it and judges it, then gives every label a
 * verdict. matchEvents turns those verdicts into ScoreRow counts and latencies, keyed by label
 * kind and region. LabelScorer collects events frame by frame during an offline session and scores
 * them when the session finishes. scoreRecording and scoreFile drive this for one recording, while
 * ScoreRecord::add and corpusScore merge scores across recordings.
 */
#include "Tools/Workbench/Scores.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include "Tools/Formats/EventNames.h"
#include "Tools/Engine/OfflineSession.h"

namespace ZeltoTouch::Tools {
namespace {

// A label with no regions reads "any"; a slide's two regions give their two names joined by "+".
std::string rowRegion(const GestureLabel& label) {
    if (label.regions.empty()) return "any";
    std::string text;
    for (const int64_t region : label.regions) text += (text.empty() ? "" : "+") + regionName(region);
    return text;
}

// Only taps and hold starts are judged against labels; other events serve as context, such as hold
// changes and firmware resets.
bool isTrigger(const ScoredEvent& event) { return event.kind == "tap" || event.kind == "hold-start"; }

bool holds(const std::vector<int64_t>& regions, int64_t region) {
    return std::find(regions.begin(), regions.end(), region) != regions.end();
}

// Whether the hold started at events[start] changes region before it ends.
bool holdChangesRegion(std::span<const ScoredEvent> events, size_t start) {
    // The scan stops at the first hold-end after start, so a later hold's change does not count,
    // and only a hold-change to a region other than the start's counts.
    for (size_t i = start + 1; i < events.size() && events[i].kind != "hold-end"; ++i) {
        if (events[i].kind == "hold-change" && events[i].region != events[start].region) return true;
    }
    return false;
}

// The label that claims a trigger at time t, if any.
const GestureLabel* claimant(std::span<const GestureLabel> labels, uint64_t tNs, uint64_t toleranceNs) {
    const GestureLabel* best = nullptr;
    auto rank = [tNs](const GestureLabel& label) {
        // rank is only called for labels with startNs <= tNs, so distance does not wrap.
        const uint64_t distance = tNs - label.startNs;
        // Negating claim lets a plain tuple comparison prefer the higher claim, then the smaller
        // distance, which means the nearest start before the trigger.
        return std::make_tuple(-expectationOf(label.kind).claim, distance);
    };
    for (const GestureLabel& label : labels) {
        // A label's window runs from its start to toleranceNs past its end. With 600 ms tolerance,
        // a label from 2.0 s to 2.5 s claims triggers from 2.0 s through 3.1 s.
        const bool inWindow = tNs >= label.startNs && (tNs <= label.endNs || tNs - label.endNs <= toleranceNs);
        if (!inWindow) continue;
        // The strict less-than keeps the earlier label in the span on a full tie.
        if (best == nullptr || rank(label) < rank(*best)) best = &label;
    }
    return best;
}

// Per-label progress: hit once a correct trigger was seen, and triggered once any judged trigger
// was. resetSinceTrigger is set when a firmware reset came after the label's last claimed trigger.
struct LabelState {
    bool hit = false;
    bool triggered = false;
    bool resetSinceTrigger = false;
};

}  // namespace

std::optional<LatencySummary> summariseLatencies(std::vector<uint64_t> latenciesNs) {
    if (latenciesNs.empty()) return std::nullopt;
    std::sort(latenciesNs.begin(), latenciesNs.end());
    const auto nearestRank = [&latenciesNs](size_t percent) {
        // Nearest-rank percentile. With 10 samples, p50 is rank (500 + 99) / 100 = 5, the fifth
        // smallest, and p95 is rank 10, the largest. The max with 1 covers a percent of 0.
        const size_t rank = (latenciesNs.size() * percent + 99) / 100;  // ceil, at least 1
        return latenciesNs[std::max<size_t>(rank, 1) - 1];
    };
    return LatencySummary{nearestRank(50), nearestRank(95)};
}

uint64_t addCounts(uint64_t total, uint64_t more) {
    uint64_t sum = 0;
    // A GCC/Clang builtin that reports wraparound, so merging throws instead of keeping a wrapped
    // count.
    if (__builtin_add_overflow(total, more, &sum)) {
        throw std::overflow_error("the counts add up to more than 64 bits hold");
    }
    return sum;
}

void ScoreRow::add(const ScoreRow& other) {
    labels = addCounts(labels, other.labels);
    hits = addCounts(hits, other.hits);
    misses = addCounts(misses, other.misses);
    falseTriggers = addCounts(falseTriggers, other.falseTriggers);
    wrongRegion = addCounts(wrongRegion, other.wrongRegion);
    const auto middle = latenciesNs.insert(latenciesNs.end(), other.latenciesNs.begin(), other.latenciesNs.end());
    // inplace_merge needs both latency lists already sorted; matchEvents sorts its rows' lists,
    // and the merge keeps the result sorted.
    std::inplace_merge(latenciesNs.begin(), middle, latenciesNs.end());
}

ScoreRow ScoreRecord::totals() const {
    ScoreRow total;
    // The totals row is named "all" but is not placed in rows, so recall never looks it up as a
    // gesture kind.
    total.kind = total.region = "all";
    for (const ScoreRow& row : rows) total.add(row);
    return total;
}

void ScoreRecord::add(const ScoreRecord& other) {
    for (const ScoreRow& row : other.rows) {
        const auto before = [](const ScoreRow& a, const ScoreRow& b) {
            return std::tie(a.kind, a.region) < std::tie(b.kind, b.region);
        };
        // rows stays sorted by kind then region, the same order matchEvents produces from its map.
        // A matching row is merged; otherwise the new row is inserted at its place.
        const auto place = std::lower_bound(rows.begin(), rows.end(), row, before);
        if (place != rows.end() && !before(row, *place)) {
            place->add(row);
        } else {
            rows.insert(place, row);
        }
    }
}

std::optional<double> ScoreRecord::precision() const {
    uint64_t hits = 0, triggers = 0;
    for (const ScoreRow& row : rows) {
        // Latency samples exist only for Hit trigger verdicts, so labels that are hits by never
        // being triggered add nothing here. Unlabelled false triggers still enlarge the
        // denominator.
        const uint64_t rowHits = row.latenciesNs.size();  // the triggered hits only
        hits += rowHits;
        triggers += rowHits + row.falseTriggers + row.wrongRegion;
    }
    if (triggers == 0) return std::nullopt;
    return static_cast<double>(hits) / static_cast<double>(triggers);
}

std::optional<double> ScoreRecord::recall() const {
    uint64_t hits = 0, expected = 0;
    for (const ScoreRow& row : rows) {
        // Kinds without a trigger are left out of recall, and every other row's kind must be a
        // name gestureKindNamed knows, as label-built rows are.
        if (row.kind == kUnlabelledKind || expectationOf(*gestureKindNamed(row.kind)).trigger.empty()) continue;
        hits += row.hits;
        expected += row.labels;
    }
    if (expected == 0) return std::nullopt;
    return static_cast<double>(hits) / static_cast<double>(expected);
}

// The hold timeout plus 100 ms, in nanoseconds: a 500 ms timeout gives 600,000,000 ns.
uint64_t matchToleranceNs(uint32_t holdTimeoutMs) { return (uint64_t{holdTimeoutMs} + 100) * 1'000'000; }

// Built from the default hand statistics' hold timeout, whatever a run's settings write.
uint64_t labelToleranceNs() { return matchToleranceNs(HandStats{}.holdTimeoutMs); }

ScoreRecord matchEvents(std::span<const ScoredEvent> events, std::span<const GestureLabel> labels, uint64_t toleranceNs) {
    using Verdict = LabelMatch::Verdict;
    const LabelMatch match = matchLabels(events, labels, toleranceNs);
    std::map<std::pair<std::string, std::string>, ScoreRow> rows;
    // Map references stay valid as further rows are added. Setting kind and region on each call
    // names a row the lookup just created.
    const auto rowOf = [&rows](std::string_view kind, const std::string& region) -> ScoreRow& {
        ScoreRow& row = rows[{std::string(kind), region}];
        row.kind = kind;
        row.region = region;
        return row;
    };

    for (const LabelMatch::Trigger& trigger : match.triggers) {
        const ScoredEvent& event = events[trigger.event];
        // A trigger no label claims counts as a false trigger in the unlabelled row for the
        // event's own region.
        if (!trigger.label) {
            ++rowOf(kUnlabelledKind, regionName(event.region)).falseTriggers;
            continue;
        }
        const GestureLabel& label = labels[*trigger.label];
        ScoreRow& row = rowOf(expectationOf(label.kind).name, rowRegion(label));
        switch (trigger.verdict) {
            case Verdict::Hit:
                // The latency runs from the label's start to the triggering event; the claim
                // window guarantees tNs >= startNs.
                row.latenciesNs.push_back(event.tNs - label.startNs);
                break;
            case Verdict::FalseTrigger:
                ++row.falseTriggers;
                break;
            case Verdict::WrongRegion:
                ++row.wrongRegion;
                break;
            case Verdict::Missed:
            // These add no trigger count; the label's own verdict below decides between hit and
            // miss.
            case Verdict::Resumed:
            case Verdict::NoRegionChange:
                break;
        }
    }
    // A label is a hit or a miss, whatever went wrong with it; its triggers were counted above.
    for (size_t i = 0; i < labels.size(); ++i) {
        ScoreRow& row = rowOf(expectationOf(labels[i].kind).name, rowRegion(labels[i]));
        ++row.labels;
        // Each label adds one to labels and one to either hits or misses, so hits plus misses
        // equals labels in every row built here.
        ++(match.labels[i] == Verdict::Hit ? row.hits : row.misses);
    }

    ScoreRecord record;
    for (auto& [key, row] : rows) {
        // Sorted here so ScoreRow::add can merge latency lists in place.
        std::sort(row.latenciesNs.begin(), row.latenciesNs.end());
        record.rows.push_back(std::move(row));
    }
    return record;
}

LabelMatch matchLabels(std::span<const ScoredEvent> events, std::span<const GestureLabel> labels,
                       uint64_t toleranceNs) {
    using Verdict = LabelMatch::Verdict;
    LabelMatch match;
    std::vector<LabelState> states(labels.size());
    std::vector<bool> wrongRegion(labels.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const ScoredEvent& event = events[i];
        // A reset marks every label. The next trigger that a hit label claims in its right region
        // is then Resumed rather than a false trigger.
        if (event.kind == "firmware-reset") {
            for (LabelState& state : states) state.resetSinceTrigger = true;
            continue;
        }
        if (!isTrigger(event)) continue;
        // Every trigger is recorded, claimed or not, in event order, with its index into events.
        LabelMatch::Trigger& trigger = match.triggers.emplace_back(LabelMatch::Trigger{i, std::nullopt});
        const GestureLabel* label = claimant(labels, event.tNs, toleranceNs);
        if (label == nullptr) continue;
        const size_t index = static_cast<size_t>(label - labels.data());
        trigger.label = index;
        const GestureExpectation& expected = expectationOf(label->kind);
        LabelState& state = states[index];
        const bool rightKind = event.kind == expected.trigger;
        const bool rightRegion = holds(label->regions, event.region);
        const bool resumed = state.hit && state.resetSinceTrigger && rightRegion;
        // Any claimed trigger clears the mark, so only the first trigger after a reset can resume.
        state.resetSinceTrigger = false;
        if (resumed) {
            trigger.verdict = Verdict::Resumed;
            continue;
        }
        // A wrong event kind or a second trigger is false before the region is checked, then a
        // wrong region, then a slide's missing region change. A label whose expectation has an
        // empty trigger sees every trigger as the wrong kind.
        if (!rightKind || state.triggered) {
            trigger.verdict = Verdict::FalseTrigger;
        } else if (!rightRegion) {
            trigger.verdict = Verdict::WrongRegion;
            // Remembered so an unhit label's final verdict reads WrongRegion instead of Missed.
            wrongRegion[index] = true;
        } else if (!expected.changesRegion || holdChangesRegion(events, i)) {
            trigger.verdict = Verdict::Hit;
            state.hit = true;
        } else {
            trigger.verdict = Verdict::NoRegionChange;
        }
        // Set for every verdict except Resumed, so any later claimed trigger on this label is a
        // false trigger.
        state.triggered = true;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        if (expectationOf(labels[i].kind).trigger.empty()) {
            // A label that expects no gesture is a hit when nothing triggered in its window and a
            // false trigger otherwise.
            match.labels.push_back(states[i].triggered ? Verdict::FalseTrigger : Verdict::Hit);
        } else {
            const Verdict missed = wrongRegion[i] ? Verdict::WrongRegion : Verdict::Missed;
            match.labels.push_back(states[i].hit ? Verdict::Hit : missed);
        }
    }
    return match;
}

void LabelScorer::frame(const DeliveredFrame& delivered) {
    for (const HIDEventRef& event : delivered.events) {
        // Null references are skipped, an event without a region is stored with region 0, and each
        // event takes the timestamp of the frame that delivered it.
        if (!event) continue;
        _replayed.events.push_back({std::string(eventKind(*event)), hasRegion(*event) ? regionOf(*event) : 0,
                                    delivered.frame.timestamp});
    }
}

void LabelScorer::finished(Pipeline& pipeline) {
    const PropertyValue holdTimeout = pipeline.getState("Algs.HoldTimeoutMilliseconds");
    // The replayed tolerance follows the pipeline's hold timeout as it stands after the run, while
    // label scoring uses labelToleranceNs, built from the default.
    _replayed.toleranceNs = matchToleranceNs(static_cast<uint32_t>(holdTimeout.toUInt64()));
    if (_labels) _score = matchEvents(_replayed.events, *_labels, labelToleranceNs());
}

ScoreRecord scoreRecording(PipelineRecording recording, std::span<const GestureLabel> labels,
                           const std::vector<StateWrite>& settings, SkippedWrites* skipped) {
    OfflineSession session = fastReplay(std::move(recording), settings);
    LabelScorer scorer(labels);
    session.attach(scorer);
    session.run();
    if (skipped) *skipped = session.skippedWrites();
    return *scorer.score();
}

std::optional<std::vector<GestureLabel>> recordingLabels(const std::string& recordingPath,
                                                         const std::string& labelsPath) {
    const bool sidecar = labelsPath.empty();
    const std::string path = sidecar ? labelsPathFor(recordingPath) : labelsPath;
    // Only the default sidecar may be absent, which leaves the recording unlabelled; an explicit
    // labels path is always handed to readLabelsFile.
    if (sidecar && !std::filesystem::exists(path)) return std::nullopt;
    return readLabelsFile(path);
}

ScoredRecording scoreFile(const std::string& path, const std::string& labelsPath,
                          const std::vector<StateWrite>& settings, uint64_t maxSize) {
    // score stays empty when the recording has no labels, so callers can tell unlabelled
    // recordings from scored ones.
    ScoredRecording result{path, std::nullopt, {}};
    processRecording(path, [&] {
        PipelineRecording recording = loadRecordingFile(path, maxSize).recording;
        if (const auto labels = recordingLabels(path, labelsPath)) {
            result.score = scoreRecording(std::move(recording), *labels, settings, &result.skippedWrites);
        }
    });
    return result;
}

ScoreRecord corpusScore(std::span<const ScoredRecording> recordings) {
    ScoreRecord corpus;
    for (const ScoredRecording& recording : recordings) {
        // Recordings without a score are skipped, so the corpus covers labelled recordings only.
        if (recording.score) corpus.add(*recording.score);
    }
    return corpus;
}

}  // namespace ZeltoTouch::Tools
