/*
 * Turns a simulated gesture script into scoring labels and finds where script time zero falls on a
 * recording's clock. labelsOfScript walks the steps in order, each starting where the previous one
 * ended, so the labels abut one another. scriptStartInRecording scans the recording's input-report
 * frames for the first parsed image that arrived no earlier than its own script stamp.
 */
#include "Tools/Workbench/ScriptLabels.h"

#include <span>

#include "Shared/Pipeline/InputReport.h"
#include "Shared/Recording/PipelineRecording.h"

namespace ZeltoTouch::Tools {
namespace {

using Step = Platform::GestureStep;

// Idle and Reset both fall through to GestureKind::Idle.
GestureKind kindOf(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::Tap: return GestureKind::Tap;
        case Step::Kind::Hold: return GestureKind::Hold;
        case Step::Kind::Slide: return GestureKind::Slide;
        case Step::Kind::Brush: return GestureKind::Brush;
        case Step::Kind::Palm: return GestureKind::Palm;
        case Step::Kind::Idle:
        case Step::Kind::Reset: break;
    }
    return GestureKind::Idle;
}

// step.region comes first, then step.toRegion, and None is skipped; a step naming two regions
// yields two entries, a step naming none yields an empty list.
std::vector<int64_t> regionsOf(const Step& step) {
    std::vector<int64_t> regions;
    for (const PixelRegion region : {step.region, step.toRegion}) {
        if (region != PixelRegion::None) regions.push_back(static_cast<int64_t>(region));
    }
    return regions;
}

}  // namespace

std::vector<GestureLabel> labelsOfScript(const Platform::GestureScript& script, uint64_t scriptStartNs) {
    constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;
    std::vector<GestureLabel> labels;
    uint64_t startNs = scriptStartNs;
    for (const Step& step : script.steps) {
        // Zero-duration steps get no label and leave startNs unchanged; e.g. 250 ms from
        // 1'000'000'000 ns ends at 1'250'000'000 ns.
        const uint64_t endNs = startNs + step.durationMs * kNanosecondsPerMillisecond;
        if (step.durationMs > 0) labels.push_back({kindOf(step.kind), regionsOf(step), startNs, endNs});
        startNs = endNs;
    }
    return labels;
}

std::optional<uint64_t> scriptStartInRecording(std::string_view container) {
    const PipelineRecording recording(
        PropertyValue::data(std::span(reinterpret_cast<const uint8_t*>(container.data()), container.size())));
    for (const PipelineRecording::Frame& frame : recording.frames()) {
        if (frame.type != PipelineRecording::Frame::Type::InputReport) continue;
        const auto image = InputReport::Image::parse(frame.data.data(), frame.data.size());
        const uint64_t scriptNs = image ? uint64_t{image->timestampMs} * 1'000'000 : 0;
        // The check keeps the subtraction from wrapping; e.g. an image stamped 40 ms that arrived
        // at 5'040'000'000 ns puts script start at 5'000'000'000 ns.
        if (image && frame.timestamp >= scriptNs) return frame.timestamp - scriptNs;
    }
    return std::nullopt;
}

}  // namespace ZeltoTouch::Tools
