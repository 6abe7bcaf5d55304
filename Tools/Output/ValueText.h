#pragma once

#include <string>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// A value as the tools print it for people: compact JSON, its description when JSON cannot hold
// it, "(no value)" when there is none.
std::string valueText(const PropertyValue& value);

// The same, but a string shows as its text, without quotes or escapes.
std::string plainValueText(const PropertyValue& value);

}  // namespace ZeltoTouch::Tools
