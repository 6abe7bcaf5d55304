/*
 * Runs the inline sorting network in whichever kernel build is currently selected.
 */
#include "Shared/Algs/SortingNetwork.h"

#include "Shared/Algs/LaneKernels.h"

namespace ZeltoTouch {

void sortDescending(std::array<Lanes::Floats, 10>& vectors) noexcept {
    Lanes::runKernel<SortingNetwork::sortDescendingStep>(vectors);
}

}  // namespace ZeltoTouch
