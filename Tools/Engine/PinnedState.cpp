/*
 * Keeps pinned parameters fixed during a replay. PinnedState sits in front of a PipelineInput and
 * drops each state write whose parameter is pinned, counting the drops per parameter. Reports,
 * images and metadata pass through unchanged. The free functions map a state key to its parameter,
 * leaving out actions, and build the set of pinned parameters from the session's writes. They also
 * count recorded writes to a parameter set, merge skip counts and phrase the notice about them.
 */
#include "Tools/Engine/PinnedState.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Host/Format.h"
#include "Shared/Pipeline/Pipeline.h"

namespace ZeltoTouch::Tools {
namespace {

bool isAction(const std::string& parameter) {
    const auto keys = Algs::stateKeys();
    // An action key is recognised by matching the pipeline's name for each Action-type state key
    // against the parameter.
    return std::any_of(keys.begin(), keys.end(), [&](const AlgsStateKey& key) {
        return key.type == AlgsStateKey::Type::Action && pipelineKeyName(key) == parameter;
    });
}

}  // namespace

std::optional<std::string> pinnedParameterOf(const std::string& key) {
    std::optional<std::string> parameter = Pipeline::stateTargetOf(key);
    // Actions are never pinned, so a write to an action always reaches the pipeline and is never
    // counted as skipped.
    if (parameter && isAction(*parameter)) return std::nullopt;
    return parameter;
}

void addSkippedWrites(SkippedWrites& total, const SkippedWrites& more) {
    // operator[] starts a missing parameter at zero, so totals merge across runs.
    for (const auto& [parameter, count] : more) total[parameter] += count;
}

std::optional<std::string> skippedWritesNotice(const SkippedWrites& skipped) {
    std::string list;
    for (const auto& [parameter, count] : skipped) {
        // A zero count adds nothing. For example, {a:1, b:0, c:3} gives "a (1 recorded write
        // skipped), c (3 recorded writes skipped)".
        if (count == 0) continue;
        list += format("%s%s (%ju recorded write%s skipped)", list.empty() ? "" : ", ", parameter,
                       static_cast<uintmax_t>(count), count == 1 ? "" : "s");
    }
    // With nothing skipped there is no notice, and reportSkippedWrites() prints nothing.
    if (list.empty()) return std::nullopt;
    return "--set holds its value for the whole replay: " + list;
}

void reportSkippedWrites(const SkippedWrites& skipped) {
    if (const std::optional<std::string> notice = skippedWritesNotice(skipped)) {
        std::fprintf(stderr, "%s\n", notice->c_str());
    }
}

// This counts State frames the same way PinnedState::setState() would skip them, by resolving each
// key through pinnedParameterOf().
uint64_t recordedWritesTo(std::span<const RecordingFrame> frames, const std::set<std::string>& parameters) {
    uint64_t count = 0;
    for (const RecordingFrame& frame : frames) {
        if (frame.type != RecordingFrame::Type::State) continue;
        const std::optional<std::string> parameter = pinnedParameterOf(frame.key);
        if (parameter && parameters.contains(*parameter)) ++count;
    }
    return count;
}

// Duplicate writes to one parameter collapse into one entry. Keys with no target, and actions, pin
// nothing.
std::set<std::string> pinnedParameters(std::span<const StateWrite> writes) {
    std::set<std::string> parameters;
    for (const StateWrite& write : writes) {
        if (std::optional<std::string> parameter = pinnedParameterOf(write.key)) {
            parameters.insert(std::move(*parameter));
        }
    }
    return parameters;
}

PinnedState::PinnedState(std::shared_ptr<PipelineInput> downstream, std::span<const StateWrite> pins)
    : _downstream(std::move(downstream)), _pinned(pinnedParameters(pins)) {}

void PinnedState::setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    const std::optional<std::string> parameter = pinnedParameterOf(key);
    // A skipped write is counted and not forwarded, so the pinned value holds until the run ends.
    if (parameter && _pinned.contains(*parameter)) {
        ++_skipped[*parameter];
        return;
    }
    _downstream->setState(timestampMach, key, value);
}

void PinnedState::handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) {
    _downstream->handleInputReport(timestampMach, bytes, length);
}

void PinnedState::handleImageReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length,
                                    const InputReport::Image& image) {
    _downstream->handleImageReport(timestampMach, bytes, length, image);
}

void PinnedState::handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    _downstream->handleMetadata(timestampMach, key, value);
}

}  // namespace ZeltoTouch::Tools
