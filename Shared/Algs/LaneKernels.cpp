#include "Shared/Algs/LaneKernels.h"

namespace ZeltoTouch::Lanes {

KernelBuild bestKernelBuild() noexcept {
#ifdef ZELTO_LANE_KERNELS_AVX2
    // The check includes the operating system's support for the wider registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KernelBuild::AVX2 : KernelBuild::Baseline;
#else
    return KernelBuild::Baseline;
#endif
}

#ifdef ZELTO_LANE_KERNELS_AVX2
// Until this is initialised (a frame step run by another library's static initialiser) it reads
// false, and the baseline build runs: the same results.
bool gKernelsUseAVX2 = bestKernelBuild() == KernelBuild::AVX2;
#endif

KernelBuild kernelBuild() noexcept {
#ifdef ZELTO_LANE_KERNELS_AVX2
    return gKernelsUseAVX2 ? KernelBuild::AVX2 : KernelBuild::Baseline;
#else
    return KernelBuild::Baseline;
#endif
}

void useKernelBuild(KernelBuild build) noexcept {
#ifdef ZELTO_LANE_KERNELS_AVX2
    gKernelsUseAVX2 = build == KernelBuild::AVX2 && bestKernelBuild() == KernelBuild::AVX2;
#else
    (void)build;
#endif
}

}  // namespace ZeltoTouch::Lanes
