#pragma once

// The frame steps written on lanes (Lanes.h) are built twice on x86-64: for the baseline vector
// unit every such processor has, and for AVX2. The AVX2 build runs the very same operations in the
// same order (contraction stays off and AVX2 brings no fused multiply-add), only with
// three-operand instructions and one-instruction selects, so both builds give the same bits; the
// processor's best is chosen once, when the library loads.

#include <utility>

namespace ZeltoTouch::Lanes {

enum class KernelBuild { Baseline, AVX2 };

// The build the frame steps run.
KernelBuild kernelBuild() noexcept;
// The best build this processor runs.
KernelBuild bestKernelBuild() noexcept;
// Runs the frame steps on `build` from now on, or on the best one if this processor cannot run
// it; for tests that hold both builds to the same results. Not thread-safe: call it between
// frames, with no Algs running.
void useKernelBuild(KernelBuild build) noexcept;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZELTO_LANE_KERNELS_AVX2 1
extern bool gKernelsUseAVX2;

template <auto Step, typename... Args>
__attribute__((target("avx2"))) void runOnAVX2(Args&&... args) noexcept {
    Step(std::forward<Args>(args)...);
}
template <auto Step, typename... Args>
void runOnBaseline(Args&&... args) noexcept {
    Step(std::forward<Args>(args)...);
}
#endif

// Runs the frame step `Step` (an always_inline function, so that it is compiled into each build)
// in the build in use.
template <auto Step, typename... Args>
void runKernel(Args&&... args) noexcept {
#ifdef ZELTO_LANE_KERNELS_AVX2
    if (gKernelsUseAVX2) {
        runOnAVX2<Step>(std::forward<Args>(args)...);
    } else {
        runOnBaseline<Step>(std::forward<Args>(args)...);
    }
#else
    Step(std::forward<Args>(args)...);
#endif
}

}  // namespace ZeltoTouch::Lanes
