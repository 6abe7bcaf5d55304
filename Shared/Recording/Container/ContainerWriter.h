#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Host/PropertyValue.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// Called with a frame's index, the frame and why JSON cannot hold it.
using UnwritableFrameHandler = std::function<void(size_t, const RecordingFrame&, std::string_view)>;

// The container of the current version, as compact JSON text in a data value, holding the
// frames in list order and the count of dropped State frames. A frame JSON cannot hold is
// left out and handed to `unwritable`, which may throw to stop.
PropertyValue write(const RecordingFrameList& frames, uint64_t droppedStateFrames,
                    const UnwritableFrameHandler& unwritable);

}  // namespace ZeltoTouch::RecordingContainer
