#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// The name a mistyped word most likely meant: the candidate fewest single-letter edits away
// (letter case ignored), when it is close enough to be a typo rather than another word.
std::optional<std::string> nearestName(std::string_view typed, std::span<const std::string> candidates);

// The candidate fewest single-letter edits away however far that is; none only without candidates.
std::optional<std::string> closestName(std::string_view typed, std::span<const std::string> candidates);

}  // namespace ZeltoTouch::Tools
