#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "Host/PropertyValue.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// The only version written; older ones are migrated on reading.
constexpr uint64_t kVersion = 2;

// Called with a frame's index, the frame and why JSON cannot hold it.
using UnwritableFrameHandler = std::function<void(size_t, const RecordingFrame&, std::string_view)>;

// The container of the current version, as compact JSON text in a data value, holding the
// frames in list order. A frame JSON cannot hold is left out and handed to `unwritable`,
// which may throw to stop.
PropertyValue write(const RecordingFrameList& frames, const UnwritableFrameHandler& unwritable);

}  // namespace ZeltoTouch::RecordingContainer
