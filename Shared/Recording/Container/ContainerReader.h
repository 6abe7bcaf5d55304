#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "Host/JSONReader.h"
#include "Host/PropertyValue.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// What a container says beside its frames.
struct ContainerFacts {
    uint64_t version = 0;             // the version it was written in
    uint64_t droppedStateFrames = 0;  // 0 when it does not say, or says it with anything but a number
};

// Reading a container takes for its frames and values at most kMemoryLimitFactor times the size
// of its text, and kMinimumMemoryLimit whatever the size: a recording takes about twice its
// text, while a few bytes of hostile JSON ("[]," or "0,") would take a hundred times that.
inline constexpr uint64_t kMemoryLimitFactor = 3;
inline constexpr uint64_t kMinimumMemoryLimit = 16'000'000;
uint64_t memoryLimitFor(uint64_t textSize) noexcept;

// A container that would take more memory than its limit: "refused: reading it would take more
// than L of memory, the limit for a container of S (3 times its size, and at least 16.0 MB)".
struct MemoryLimitExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Appends the frames of a container of version 0, 1 or 2 (JSON text in a data value), in file
// order, and returns what else it says. Throws std::invalid_argument for malformed frames,
// std::runtime_error("migrateSerializedContainer failed: ...") when the container itself is
// refused and MemoryLimitExceeded; on an error `frames` may hold part of the container.
ContainerFacts read(const PropertyValue& data, RecordingFrameList& frames);

// Opens a container's text from its start, a source of its own on each call, for a reader that
// may have to read it more than once.
using TextOpener = std::function<JSONChunkSource()>;

// As read(), for a container of `textSize` bytes handed out in pieces: the same frames, version
// and errors, and never the text held whole. A container of the current version in the shape our
// writer produces is read once; anything else is read again, and a third time only when its
// frames come before its version (or either is given twice).
ContainerFacts readInPieces(const TextOpener& open, uint64_t textSize, RecordingFrameList& frames);

}  // namespace ZeltoTouch::RecordingContainer
