/*
 * Formats property values for people, and plainValueText shows strings bare.
 */
#include "Tools/Output/ValueText.h"

namespace ZeltoTouch::Tools {

std::string valueText(const PropertyValue& value) {
    if (!value) return "(no value)";
    std::string json;
    // If JSON cannot hold the value, its description is used instead.
    return value.toJSON(json) ? json : value.description();
}

std::string plainValueText(const PropertyValue& value) {
    return value.isString() ? std::string(value.stringView()) : valueText(value);
}

}  // namespace ZeltoTouch::Tools
