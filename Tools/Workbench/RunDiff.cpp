/*
 * Replays recordings into compact traces and compares two of them. traceReplay runs a recording
 * through a fast offline session. It keeps each gesture event and, per frame, a 64-bit digest of
 * the described trace columns, built by StateDigest. alignmentShiftNs and shiftTimes can move one
 * trace onto the other's clock. diffRuns pairs the runs' events per kind and region and finds the
 * first frame whose digest differs. stateAfterFrame replays again to recover the full description
 * of the one frame a digest pointed at.
 */
#include "Tools/Workbench/RunDiff.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <map>
#include <set>
#include <tuple>

#include "Host/Format.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Formats/ReplayDetails.h"

namespace ZeltoTouch::Tools {
namespace {

// Hashes each described column's value as the descriptions print it: floats at six decimals
// ("%f"), numbers in full, each value ended so that "1","23" is not "12","3".
class StateDigest {
public:
    // Only columns flagged as described are hashed, each through the add overload matching its
    // field's type, so the digest changes exactly where the printed description would.
    void add(const TraceFrame& frame) {
        for (const TraceColumn& column : kTraceColumns) {
            if (column.uses & kTraceDescribed) std::visit([&](auto field) { add(frame.*field); }, column.field);
        }
    }
    uint64_t value() const noexcept { return _hash | 1; }  // never 0, which stands for a frame without state

private:
    // Formatting before hashing makes floats that print alike at six decimals hash alike, e.g.
    // 1.0000001f and 1.0f both hash as "1.000000".
    void add(float value) { add(format("%f", static_cast<double>(value))); }
    void add(std::integral auto value) { add(std::to_string(value)); }
    template <size_t Count>
    void add(const ChannelSet<Count>& channels) { add(channels.bits); }
    template <typename Value, size_t Count>
    void add(const std::array<Value, Count>& values) {
        for (const Value value : values) add(value);
    }
    void add(const std::string& text) {
        for (const char c : text) _hash = (_hash ^ static_cast<uint8_t>(c)) * 0x100000001b3;  // 64-bit FNV-1a
        _hash = (_hash ^ uint8_t{0}) * 0x100000001b3;
    }

    // stateDigest makes a fresh StateDigest per frame, so every frame's hash starts from this
    // basis.
    uint64_t _hash = 0xcbf29ce484222325;
};

using EventKey = std::pair<std::string, int64_t>;

// Each run's event times, per kind and region.
std::map<EventKey, std::vector<uint64_t>> eventTimes(const std::vector<ScoredEvent>& events) {
    std::map<EventKey, std::vector<uint64_t>> times;
    // Each list keeps the order the trace holds its events in, which diffRuns walks as time order.
    for (const ScoredEvent& event : events) times[{event.kind, event.region}].push_back(event.tNs);
    return times;
}

// Frames are compared by position, frame i against frame i, not by timestamp. When the common part
// agrees but one run is longer, the first extra frame is the divergence, stamped with the longer
// run's time; 100 frames against 103 gives frame 100.
std::optional<StateDivergence> firstDivergence(const ReplayTrace& before, const ReplayTrace& after) {
    const size_t common = std::min(before.frames.size(), after.frames.size());
    for (size_t i = 0; i < common; ++i) {
        if (before.frames[i].stateDigest != after.frames[i].stateDigest) {
            return StateDivergence{i, before.frames[i].timestampNs};
        }
    }
    if (before.frames.size() == after.frames.size()) return std::nullopt;
    const ReplayTrace& longer = before.frames.size() > common ? before : after;
    return StateDivergence{common, longer.frames[common].timestampNs};
}

}  // namespace

uint64_t stateDigest(const TraceFrame& frame) {
    StateDigest digest;
    digest.add(frame);
    return digest.value();
}

std::vector<StateWrite> Run::writes() const { return parseStateWrites(assignments); }

// Example: name "after" with assignments "A=1" and "B=2" gives "after with A=1 B=2".
std::string Run::description(std::string_view name) const {
    std::string text = std::string(name) + " with ";
    if (assignments.empty()) return text + "the defaults";
    for (size_t i = 0; i < assignments.size(); ++i) text += (i == 0 ? "" : " ") + assignments[i];
    return text;
}

std::string Run::pinnedText(const SkippedWrites& skipped) const {
    // The parameters come as a sorted set, so each is named once however often it was written. A
    // parameter with no entry in skipped adds 0 to the count.
    const std::set<std::string> parameters = pinnedParameters(writes());
    if (parameters.empty()) return {};
    std::string text;
    uint64_t count = 0;
    for (const std::string& parameter : parameters) {
        text += (text.empty() ? "" : ", ") + parameter;
        const auto found = skipped.find(parameter);
        count += found == skipped.end() ? 0 : found->second;
    }
    // %ju needs a uintmax_t, hence the cast; a count of 1 reads "1 recorded write skipped", any
    // other count the plural.
    return format("%s held for the whole replay (%ju recorded write%s skipped)", text, static_cast<uintmax_t>(count),
                  count == 1 ? "" : "s");
}

std::string diffTimeText(uint64_t timestampNs, uint64_t originNs) {
    // Subtracting as doubles lets a time before the origin print negative instead of wrapping;
    // 1,234,000,000 ns against origin 0 gives "1.234 s".
    return format("%.3f s", (static_cast<double>(timestampNs) - static_cast<double>(originNs)) / 1e9);
}

std::string_view changeName(EventChange::Kind change) noexcept {
    switch (change) {
        case EventChange::Kind::Appeared: return "appeared";
        case EventChange::Kind::Disappeared: return "disappeared";
        // Moved falls out of the switch to the shared return, so a value not named above also
        // reads "moved".
        case EventChange::Kind::Moved: break;
    }
    return "moved";
}

std::string shiftText(const EventChange& moved) {
    // Both times must be set, which holds for a Moved change. Example: 1,000,000,000 ns before and
    // 1,008,000,000 ns after gives "+8 ms"; an earlier after time prints a minus sign.
    const double shiftMs = (static_cast<double>(*moved.afterNs) - static_cast<double>(*moved.beforeNs)) / 1e6;
    return format("%+.0f ms", shiftMs);
}

// The first image is the first frame with a nonzero digest, while overlap is judged on all frames'
// timestamps. Example: before spans 10 to 20 s with its first image at 10.5 s, and after spans 100
// to 110 s with its first at 100.2 s. They do not overlap, so the shift is -89.7 s, for shiftTimes
// to add to the second trace.
std::optional<int64_t> alignmentShiftNs(const ReplayTrace& before, const ReplayTrace& after) {
    const auto firstImage = [](const ReplayTrace& trace) {
        return std::find_if(trace.frames.begin(), trace.frames.end(),
                            [](const ReplayTrace::Frame& frame) { return frame.stateDigest != 0; });
    };
    const auto beforeImage = firstImage(before), afterImage = firstImage(after);
    // A run without any image frame gives nothing; past this check both frame lists are non-empty,
    // as minmax_element needs.
    if (beforeImage == before.frames.end() || afterImage == after.frames.end()) return std::nullopt;
    const auto span = [](const ReplayTrace& trace) {
        return std::minmax_element(trace.frames.begin(), trace.frames.end(), [](const auto& a, const auto& b) {
            return a.timestampNs < b.timestampNs;
        });
    };
    const auto [beforeFirst, beforeLast] = span(before);
    const auto [afterFirst, afterLast] = span(after);
    const bool overlap = beforeFirst->timestampNs <= afterLast->timestampNs &&
                         afterFirst->timestampNs <= beforeLast->timestampNs;
    if (overlap) return std::nullopt;
    // The unsigned difference wraps when after's image is later, and the cast to int64_t turns the
    // wrapped value back into the negative shift.
    return static_cast<int64_t>(beforeImage->timestampNs - afterImage->timestampNs);
}

void shiftTimes(ReplayTrace& trace, int64_t shiftNs) {
    const auto shifted = [shiftNs](uint64_t t) {
        // For a negative shift the test is t < -shiftNs, written as -(shiftNs + 1) + 1 so that
        // negating the most negative int64_t cannot overflow; such times clamp to 0. With shift
        // -5, t = 3 becomes 0, and t = 7 wraps through the unsigned add to 2.
        if (shiftNs < 0 && t < static_cast<uint64_t>(-(shiftNs + 1)) + 1) return uint64_t{0};
        return t + static_cast<uint64_t>(shiftNs);
    };
    for (ScoredEvent& event : trace.events) event.tNs = shifted(event.tNs);
    for (ReplayTrace::Frame& frame : trace.frames) frame.timestampNs = shifted(frame.timestampNs);
}

ReplayTrace traceReplay(PipelineRecording recording, const std::vector<StateWrite>& writes) {
    OfflineSession session = fastReplay(std::move(recording), writes);
    LabelScorer events;  // without labels: the events and their tolerance
    ReplayTrace trace;
    session.attach(events);
    session.attach([&trace](const DeliveredFrame& delivered) {
        const uint64_t at = delivered.frame.timestamp;
        const auto& image = delivered.image;
        // Frames without an image still take a slot, with digest 0, so the trace counts every
        // delivered frame and alignmentShiftNs can tell them from image frames.
        trace.frames.push_back({at, image ? stateDigest(TraceFrame::of(at, *image, delivered.algs)) : 0});
    });
    session.run();
    trace.events = events.replayed().events;
    trace.moveToleranceNs = events.replayed().toleranceNs;
    trace.skippedWrites = session.skippedWrites();
    return trace;
}

std::string stateAfterFrame(PipelineRecording recording, const std::vector<StateWrite>& writes, size_t index) {
    OfflineSession session = fastReplay(std::move(recording), writes);
    std::string state;
    // A session has no way to stop early; the frames after the one asked for only cost time.
    session.attach([&](const DeliveredFrame& delivered) {
        // Only the frame at the asked index, and only if it has an image, fills state, so a
        // missing or non-image frame leaves the empty string.
        if (delivered.index != index || !delivered.image) return;
        const FrameDescription description = FrameDescription::of(delivered.algs, *delivered.image);
        state = description.touch + "\n" + description.virtualState;
    });
    session.run();
    return state;
}

RunDifference diffRuns(const ReplayTrace& before, const ReplayTrace& after) {
    // Taking the larger tolerance counts two events as the same one whenever either run's
    // tolerance allows it.
    const uint64_t tolerance = std::max(before.moveToleranceNs, after.moveToleranceNs);
    const auto beforeTimes = eventTimes(before.events);
    const auto afterTimes = eventTimes(after.events);
    std::set<EventKey> keys;
    // The keys cover every kind and region seen in either run. A key found in one run only is
    // walked against the empty list none and reported wholly as appeared or disappeared.
    for (const auto* times : {&beforeTimes, &afterTimes}) {
        for (const auto& [key, unused] : *times) keys.insert(key);
    }

    RunDifference difference;
    const auto note = [&difference](EventChange::Kind change, const EventKey& key, std::optional<uint64_t> beforeNs,
                                    std::optional<uint64_t> afterNs) {
        difference.changes.push_back({change, key.first, key.second, beforeNs, afterNs});
    };
    static const std::vector<uint64_t> none;
    for (const EventKey& key : keys) {
        const auto a = beforeTimes.find(key);
        const auto b = afterTimes.find(key);
        const std::vector<uint64_t>& first = a == beforeTimes.end() ? none : a->second;
        const std::vector<uint64_t>& second = b == afterTimes.end() ? none : b->second;
        size_t i = 0, j = 0;
        // A two-pointer walk over both time lists: heads within tolerance pair up, and an exact
        // match is dropped. Otherwise the earlier head is reported alone. With a 600 ms tolerance,
        // before [1.0 s, 5.0 s] and after [1.2 s] give 1.0 s to 1.2 s moved, then 5.0 s
        // disappeared.
        while (i < first.size() || j < second.size()) {
            if (i < first.size() && j < second.size()) {
                const uint64_t gap = first[i] > second[j] ? first[i] - second[j] : second[j] - first[i];
                if (gap <= tolerance) {
                    if (gap != 0) note(EventChange::Kind::Moved, key, first[i], second[j]);
                    ++i, ++j;
                    continue;
                }
            }
            // When the heads are too far apart or one list is spent, before's head goes as
            // disappeared if it is earlier or after is spent; otherwise after's head goes as
            // appeared.
            if (j == second.size() || (i < first.size() && first[i] < second[j])) {
                note(EventChange::Kind::Disappeared, key, first[i++], std::nullopt);
            } else {
                note(EventChange::Kind::Appeared, key, std::nullopt, second[j++]);
            }
        }
    }
    // The sort key is the first run's time when present, else the second's, then kind, region and
    // change, so ties come out in a fixed order.
    const auto order = [](const EventChange& change) {
        return std::make_tuple(change.beforeNs ? *change.beforeNs : *change.afterNs, change.kind, change.region,
                               change.change);
    };
    std::sort(difference.changes.begin(), difference.changes.end(),
              [&order](const EventChange& x, const EventChange& y) { return order(x) < order(y); });
    difference.divergence = firstDivergence(before, after);
    return difference;
}

}  // namespace ZeltoTouch::Tools
