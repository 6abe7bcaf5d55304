#pragma once

#include <string>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// A statistics dictionary as `demo` prints it: a blank line and the title, then a line per value
// ("  Key                            value", the value column at 32), a dictionary within it as its
// own block indented by two more; a value that is no dictionary on a line of its own.
std::string dictionaryText(const char* title, const PropertyValue& value);

}  // namespace ZeltoTouch::Tools
