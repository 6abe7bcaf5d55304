#include "Tools/Workbench/ScriptLabels.h"

namespace ZeltoTouch::Tools {
namespace {

using Step = Platform::GestureStep;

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
        const uint64_t endNs = startNs + step.durationMs * kNanosecondsPerMillisecond;
        if (step.durationMs > 0) labels.push_back({kindOf(step.kind), regionsOf(step), startNs, endNs});
        startNs = endNs;
    }
    return labels;
}

}  // namespace ZeltoTouch::Tools
