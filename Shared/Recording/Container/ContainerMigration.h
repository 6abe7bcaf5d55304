#pragma once

#include "Host/PropertyValue.h"

namespace ZeltoTouch::RecordingContainer {

// Turns a parsed container of version 0, 1 or 2 into version 2 (a version 2 container comes
// back unchanged, extra keys included); throws std::invalid_argument.
PropertyValue migrate(const PropertyValue& container);

}  // namespace ZeltoTouch::RecordingContainer
