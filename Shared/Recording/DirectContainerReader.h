#pragma once

#include <cstdint>
#include <string_view>

#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// Reads a container of the current version straight from its JSON text into frames, with no
// tree in between, taking only the shape our writer produces. True when it read the whole
// container (and sets `droppedStateFrames`); false when it met anything else, leaving both as
// they were, so that the caller reads the text the general way, which accepts every form and
// names every error.
bool readDirect(std::string_view text, RecordingFrameList& frames, uint64_t& droppedStateFrames);

}  // namespace ZeltoTouch::RecordingContainer
