#pragma once

#include <cstdint>
#include <string_view>

#include "Host/JSONReader.h"

#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// Reads a container whose text is exactly what our writer produces, byte for byte in form:
// compact, members in the writer's order, strings without escapes, timestamps as plain
// integers. It matches the fixed text of the structure directly instead of parsing it as JSON,
// and hands only the frames' values to the JSON value builder. On anything else it reads
// nothing and returns false, and the caller reads the text the usual way; whatever it accepts,
// that way reads into the same frames. It also stops once its frames have spent `budget`.
bool scanWriterShape(std::string_view text, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                     MemoryBudget& budget);

}  // namespace ZeltoTouch::RecordingContainer
