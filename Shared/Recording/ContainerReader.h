#pragma once

#include <cstdint>

#include "Host/PropertyValue.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// Appends the frames of a container of version 0, 1 or 2 (JSON text in a data value), in file
// order, and returns the count of State frames the recording dropped (0 when the container
// does not say, or says it with anything but a number). Throws std::invalid_argument for malformed frames and std::runtime_error(
// "migrateSerializedContainer failed: ...") when the container itself is refused; on an error
// `frames` may hold part of the container.
uint64_t read(const PropertyValue& data, RecordingFrameList& frames);

}  // namespace ZeltoTouch::RecordingContainer
