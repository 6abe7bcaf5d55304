#pragma once

#include <cstddef>
#include <string>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// A value as the tools print it for people: compact JSON, its description when JSON cannot hold
// it, "(no value)" when there is none.
std::string valueText(const PropertyValue& value);

// The same, but a string shows as its text, without quotes or escapes.
std::string plainValueText(const PropertyValue& value);

// Values whose JSON text is longer than kLongValueBytes print shortened in shortValueText, with
// kShownElements elements or members, or kShownCharacters characters of a string.
inline constexpr size_t kLongValueBytes = 200;
inline constexpr size_t kShownElements = 2;
inline constexpr size_t kShownCharacters = 40;

// As valueText, but a value whose JSON text is longer than kLongValueBytes shows its start and
// what it holds: an array its first two elements, an object its first two members, a string its
// first 40 characters; then "... " the count of elements ("numbers", "strings", "arrays",
// "objects", or "values" when they differ), members or characters, and the size of the whole
// text: "[0.5, 0.5, ... 4000000 numbers, 16.0 MB]". The elements and members shown that are long
// themselves show what they hold without their start.
std::string shortValueText(const PropertyValue& value);

}  // namespace ZeltoTouch::Tools
