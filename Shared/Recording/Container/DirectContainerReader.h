#pragma once

#include <cstdint>
#include <string_view>

#include "Host/JSONReader.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

enum class DirectReadResult {
    Read,           // the whole container, into `frames` and `droppedStateFrames`
    OtherForm,      // anything else: read the text the general way, which takes every form
    // Known without a tree to end the general way in an error (`frames` are left as they were):
    NotAContainer,  // not one JSON object
    InvalidFrame,   // a well-formed container of the current version with a frame that is no object
    OverMemoryLimit,  // stopped: its frames would take more memory than the limit allows
};

// Reads a container of the current version straight from its JSON text into frames, with no
// tree in between, taking only the shape our writer produces. Anything else, except what is
// certain to be refused, is left to the general way, which accepts every form and names every
// error; so a hostile text (millions of numbers for frames, say) never becomes a tree. The frames
// and their values may take `memoryLimit` bytes.
DirectReadResult readDirect(std::string_view text, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                            uint64_t memoryLimit);
// As above, for the text handed out in pieces by `source`.
DirectReadResult readDirect(const JSONChunkSource& source, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                            uint64_t memoryLimit);

}  // namespace ZeltoTouch::RecordingContainer
