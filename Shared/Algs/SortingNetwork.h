#pragma once

#include <array>

#include "Shared/Algs/Lanes.h"

namespace ZeltoTouch {

// Sorts 40 floats, none of them NaN, in descending order: lane 0 of vector 0 gets the largest,
// lane 3 of vector 9 the smallest. A fixed network of comparisons on whole vectors, so its cost
// does not depend on the values and it never branches. Equal values may change places, so it
// suits a ranking whose result is the sorted values alone.
void sortDescending(std::array<Lanes::Floats, 10>& vectors) noexcept;

}  // namespace ZeltoTouch
