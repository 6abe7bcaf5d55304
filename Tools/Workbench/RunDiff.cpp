#include "Tools/Workbench/RunDiff.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "Tools/Output/EventNames.h"
#include "Tools/Support/ReplaySession.h"

namespace ZeltoTouch::Tools {
namespace {

std::string describedState(const Pipeline& pipeline, const InputReport::Image& image) {
    const Algs& algs = pipeline.algs();
    return algs.touchStateDescription(image.signedPixels, image.timestampMs) + "\n" +
           algs.virtualStateDescription(image.signedPixels, image.timestampMs);
}

uint64_t digestOf(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325;  // 64-bit FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3;
    return hash | 1;  // never 0, which stands for a frame without state
}

using EventKey = std::pair<std::string, int64_t>;

// Each run's event times, per kind and region.
std::map<EventKey, std::vector<uint64_t>> eventTimes(const std::vector<ScoredEvent>& events) {
    std::map<EventKey, std::vector<uint64_t>> times;
    for (const ScoredEvent& event : events) times[{event.kind, event.region}].push_back(event.tNs);
    return times;
}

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

ReplayTrace traceReplay(PipelineRecording recording, const std::vector<StateWrite>& writes) {
    ReplaySession session(std::move(recording), ReplayOptions{.fast = true, .stateWrites = writes});
    ReplayTrace trace;
    session.run([&](const DeliveredFrame& delivered) {
        for (const HIDEventRef& event : delivered.events) {
            trace.events.push_back({std::string(eventKind(*event)), hasRegion(*event) ? regionOf(*event) : 0,
                                    delivered.frame.timestamp});
        }
        const uint64_t digest = delivered.image ? digestOf(describedState(session.pipeline(), *delivered.image)) : 0;
        trace.frames.push_back({delivered.frame.timestamp, digest});
    });
    const PropertyValue holdTimeout = session.pipeline().getState("Algs.HoldTimeoutMilliseconds");
    trace.moveToleranceNs = matchToleranceNs(static_cast<uint32_t>(holdTimeout.toUInt64()));
    return trace;
}

std::string stateAfterFrame(PipelineRecording recording, const std::vector<StateWrite>& writes, size_t index) {
    ReplaySession session(std::move(recording), ReplayOptions{.fast = true, .stateWrites = writes});
    std::string state;
    // The session has no way to stop early; the frames after the one asked for only cost time.
    session.run([&](const DeliveredFrame& delivered) {
        if (delivered.index == index && delivered.image) state = describedState(session.pipeline(), *delivered.image);
    });
    return state;
}

RunDifference diffRuns(const ReplayTrace& before, const ReplayTrace& after) {
    const uint64_t tolerance = std::max(before.moveToleranceNs, after.moveToleranceNs);
    const auto beforeTimes = eventTimes(before.events);
    const auto afterTimes = eventTimes(after.events);
    std::set<EventKey> keys;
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
        while (i < first.size() || j < second.size()) {
            if (i < first.size() && j < second.size()) {
                const uint64_t gap = first[i] > second[j] ? first[i] - second[j] : second[j] - first[i];
                if (gap <= tolerance) {
                    if (gap != 0) note(EventChange::Kind::Moved, key, first[i], second[j]);
                    ++i, ++j;
                    continue;
                }
            }
            if (j == second.size() || (i < first.size() && first[i] < second[j])) {
                note(EventChange::Kind::Disappeared, key, first[i++], std::nullopt);
            } else {
                note(EventChange::Kind::Appeared, key, std::nullopt, second[j++]);
            }
        }
    }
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
