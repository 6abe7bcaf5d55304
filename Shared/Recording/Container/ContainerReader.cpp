/*
 * Reads a recording container's JSON text into frames. It first tries the direct reader, which
 * handles the current version in the writer's shape, and falls back to the general event-driven
 * reader when the text takes another form. read works on text held whole, while readInPieces
 * reopens a chunked source for each pass. Both paths share one memory limit of three times the
 * text size, never below 16,000,000 bytes. Results that refuse the text become
 * std::invalid_argument, std::runtime_error or MemoryLimitExceeded.
 */
#include "Shared/Recording/Container/ContainerReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Host/Format.h"
#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Recording/Container/DirectContainerReader.h"
#include "Shared/Recording/Container/GeneralContainerReader.h"
#include "Shared/Util/ByteSize.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

[[noreturn]] void refuseOverLimit(uint64_t textSize) {
    throw MemoryLimitExceeded(
        format("refused: reading it would take more than %s of memory, the limit for a container of %s "
               "(%ju times its size, and at least %s)",
               Util::byteSizeText(memoryLimitFor(textSize)), Util::byteSizeText(textSize), kMemoryLimitFactor,
               Util::byteSizeText(kMinimumMemoryLimit)));
}

// The JSON text inside a data or string value.
std::optional<std::string_view> textOf(const PropertyValue& value) {
    // A string value is the text itself, and data bytes are viewed as characters without a copy.
    // Any other kind of value yields none and is refused by the caller.
    if (value.isString()) return value.stringView();
    if (!value.isData()) return std::nullopt;
    const std::span<const uint8_t> bytes = value.bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What the direct reader's result means; false when the text is to be read the general way.
bool finishDirectRead(DirectReadResult result, uint64_t textSize) {
    // Only OtherForm leads to the general read. The refusing cases throw, and refuseContainer and
    // refuseOverLimit never return.
    switch (result) {
        case DirectReadResult::Read: return true;
        case DirectReadResult::OtherForm: return false;
        case DirectReadResult::NotAContainer: refuseContainer("invalid container");
        case DirectReadResult::InvalidFrame: throw std::invalid_argument(kInvalidFrame);
        case DirectReadResult::OverMemoryLimit: refuseOverLimit(textSize);
    }
    // Reached only by a value outside the listed enumerators.
    return false;
}

ContainerFacts readTheGeneralWay(const JSONPass& pass, uint64_t textSize, RecordingFrameList& frames) {
    // Each general read gets a fresh budget, so nothing the direct attempt took is counted against
    // it.
    MemoryBudget budget(memoryLimitFor(textSize));
    // Frames go to a separate list sharing the allocator, so the splice is constant-time and a
    // refused read adds nothing to `frames`.
    RecordingFrameList read(frames.get_allocator());
    const ContainerFacts facts = readGeneral(pass, read, budget);
    if (budget.exceeded()) refuseOverLimit(textSize);
    frames.splice(frames.end(), read);
    return facts;
}

}  // namespace

uint64_t memoryLimitFor(uint64_t textSize) noexcept {
    // The limit is clamped instead of wrapping on overflow. A text of 1,000,000 bytes gives
    // 3,000,000, raised to 16,000,000. A text of 10,000,000 bytes gives 30,000,000.
    const uint64_t scaled = textSize > UINT64_MAX / kMemoryLimitFactor ? UINT64_MAX : textSize * kMemoryLimitFactor;
    return std::max(scaled, kMinimumMemoryLimit);
}

ContainerFacts read(const PropertyValue& data, RecordingFrameList& frames) {
    if (!data) throw std::invalid_argument("json not supplied");
    const std::optional<std::string_view> text = textOf(data);
    if (!text) refuseContainer("invalid container");
    // The direct reader accepts only the current version, so a direct read keeps version 2 and
    // fills only the dropped count.
    ContainerFacts facts{kVersion, 0};
    const DirectReadResult direct = readDirect(*text, frames, facts.droppedStateFrames, memoryLimitFor(text->size()));
    if (finishDirectRead(direct, text->size())) return facts;
    // The fallback parses the same text again, and its facts come from readGeneral.
    return readTheGeneralWay([&](JSONEventHandler& handler) { return readJSON(*text, handler); }, text->size(), frames);
}

ContainerFacts readInPieces(const TextOpener& open, uint64_t textSize, RecordingFrameList& frames) {
    ContainerFacts facts{kVersion, 0};
    // open() is called here for the direct pass, and again inside the lambda each time the general
    // read runs a pass, each time getting a fresh source from the start.
    const DirectReadResult direct = readDirect(open(), frames, facts.droppedStateFrames, memoryLimitFor(textSize));
    if (finishDirectRead(direct, textSize)) return facts;
    return readTheGeneralWay([&](JSONEventHandler& handler) { return readJSON(open(), handler); }, textSize, frames);
}

}  // namespace ZeltoTouch::RecordingContainer
