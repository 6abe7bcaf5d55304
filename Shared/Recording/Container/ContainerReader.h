#pragma once

#include <cstdint>
#include <functional>

#include "Host/JSONReader.h"
#include "Host/PropertyValue.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// What a container says beside its frames.
struct ContainerFacts {
    uint64_t version = 0;             // the version it was written in
    uint64_t droppedStateFrames = 0;  // 0 when it does not say, or says it with anything but a number
};

// Appends the frames of a container of version 0, 1 or 2 (JSON text in a data value), in file
// order, and returns what else it says. Throws std::invalid_argument for malformed frames and
// std::runtime_error("migrateSerializedContainer failed: ...") when the container itself is
// refused; on an error `frames` may hold part of the container.
ContainerFacts read(const PropertyValue& data, RecordingFrameList& frames);

// As read(), for a container handed out in pieces by `source`: the same frames, version and
// errors. A container of the current version in the shape our writer produces is never held
// whole; anything else is read by read() from wholeText(), the same text in one piece.
ContainerFacts readInPieces(const JSONChunkSource& source, const std::function<PropertyValue()>& wholeText,
                            RecordingFrameList& frames);

}  // namespace ZeltoTouch::RecordingContainer
