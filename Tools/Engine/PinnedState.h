#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/RecordingFrame.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

// A key written before a replay holds its value for the whole replay: the recording's own writes
// that reach the same parameter would otherwise undo it at their first frame, and a comparison of
// settings would compare nothing. Keys are resolved as the algorithm's key table resolves them, so
// "Algs.VirtualNormalizationFactors.05" and ".5" are one parameter. An action (a statistics reset)
// holds no value, so it pins nothing.

// The parameter a write to `key` changes, as the pipeline names it; nothing when the write changes
// no parameter that can be held.
std::optional<std::string> pinnedParameterOf(const std::string& key);

// How many recorded writes each pinned parameter overruled, by parameter.
using SkippedWrites = std::map<std::string, uint64_t>;

// Adds another run's skipped writes to these.
void addSkippedWrites(SkippedWrites& total, const SkippedWrites& more);

// The one line a command prints when pins overruled recorded writes; nothing when none did.
std::optional<std::string> skippedWritesNotice(const SkippedWrites& skipped);
// Prints that line on stderr, if there is one.
void reportSkippedWrites(const SkippedWrites& skipped);

// How many of a recording's state writes reach one of the parameters.
uint64_t recordedWritesTo(std::span<const RecordingFrame> frames, const std::set<std::string>& parameters);

// The parameters the writes pin.
std::set<std::string> pinnedParameters(std::span<const StateWrite> writes);

// A stage in front of the pipeline that passes everything on except state writes to a pinned
// parameter, which it counts.
class PinnedState final : public PipelineInput {
public:
    PinnedState(std::shared_ptr<PipelineInput> downstream, std::span<const StateWrite> pins);

    void setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override;
    void handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) override;
    void handleImageReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length,
                           const InputReport::Image& image) override;
    void handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override;

    const SkippedWrites& skipped() const noexcept { return _skipped; }

private:
    std::shared_ptr<PipelineInput> _downstream;
    std::set<std::string> _pinned;
    SkippedWrites _skipped;
};

}  // namespace ZeltoTouch::Tools
