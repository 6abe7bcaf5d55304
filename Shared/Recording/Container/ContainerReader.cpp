#include "Shared/Recording/Container/ContainerReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Recording/Container/ContainerMigration.h"
#include "Shared/Recording/Container/ContainerWriter.h"
#include "Shared/Recording/Container/DirectContainerReader.h"
#include "Shared/Util/Hex.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

using Frame = RecordingFrame;

// Key and value of a State or Metadata frame. Every value parsed from JSON is a PropertyValue,
// so beyond presence of the key there is nothing to refuse.
void readKeyAndValue(const PropertyValue& object, Frame& frame, const char* invalidKeyMessage) {
    const PropertyValue key = object.get("Key");
    if (!key.isString()) throw std::invalid_argument(invalidKeyMessage);
    frame.key = key.stringView();
    frame.value = object.get("Value");
}

constexpr const char* kInvalidFrame = "invalid frame";

[[noreturn]] void refuseContainer(const char* reason) {
    throw std::runtime_error(std::string("migrateSerializedContainer failed: ") + reason);
}

// One version 2 frame object. `scratch` is reused for decoding report bytes.
Frame readFrame(const PropertyValue& object, std::vector<uint8_t>& scratch) {
    if (!object.isDictionary()) throw std::invalid_argument(kInvalidFrame);
    const PropertyValue type = object.get("Type");
    if (!type.isString()) throw std::invalid_argument("invalid frame type");
    const PropertyValue timestamp = object.get("Timestamp");
    if (!timestamp.isNumber()) throw std::invalid_argument("invalid frame timestamp");

    Frame frame;
    frame.timestamp = timestamp.toUInt64();
    const std::string_view kind = type.stringView();
    if (kind == "State") {
        frame.type = Frame::Type::State;
        readKeyAndValue(object, frame, "invalid state key");
    } else if (kind == "Metadata") {
        frame.type = Frame::Type::Metadata;
        readKeyAndValue(object, frame, "invalid metadata key");
    } else if (kind == "InputReport") {
        frame.type = Frame::Type::InputReport;
        const PropertyValue data = object.get("Data");
        if (!data.isString()) throw std::invalid_argument("invalid report");
        scratch.clear();
        Util::appendBytesFromHexText(data.stringView(), scratch);
        frame.data = ReportBytes(scratch);
    } else {
        throw std::invalid_argument("invalid frame type");
    }
    return frame;
}

// The JSON text inside a data or string value.
std::optional<std::string_view> textOf(const PropertyValue& value) {
    if (value.isString()) return value.stringView();
    if (!value.isData()) return std::nullopt;
    const std::span<const uint8_t> bytes = value.bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Any container, through a tree: what the direct reader does not take.
ContainerFacts readThroughTree(const PropertyValue& data, RecordingFrameList& frames) {
    PropertyValue container;
    ContainerFacts facts;
    try {
        const PropertyValue parsed = PropertyValue::fromJSON(data);
        container = migrate(parsed);
        facts.version = parsed.get("Version").toUInt64();  // migrate accepted it, so it is a number
    } catch (const std::invalid_argument& error) {
        refuseContainer(error.what());
    }
    const PropertyValue frameArray = container.get("Frames");
    if (!frameArray.isArray()) throw std::invalid_argument("invalid frames");
    std::vector<uint8_t> scratch;
    for (const PropertyValue& object : frameArray.elements()) frames.push_back(readFrame(object, scratch));
    const PropertyValue dropped = container.get(kDroppedStateFramesKey);
    facts.droppedStateFrames = dropped.isNumber() ? dropped.toUInt64() : 0;
    return facts;
}

// What the direct reader's result means; false when the text is to be read the general way.
bool finishDirectRead(DirectReadResult result) {
    switch (result) {
        case DirectReadResult::Read: return true;
        case DirectReadResult::OtherForm: return false;
        case DirectReadResult::NotAContainer: refuseContainer("invalid container");
        case DirectReadResult::InvalidFrame: throw std::invalid_argument(kInvalidFrame);
    }
    return false;
}

}  // namespace

ContainerFacts read(const PropertyValue& data, RecordingFrameList& frames) {
    if (!data) throw std::invalid_argument("json not supplied");
    if (const std::optional<std::string_view> text = textOf(data)) {
        ContainerFacts facts{kVersion, 0};
        if (finishDirectRead(readDirect(*text, frames, facts.droppedStateFrames))) return facts;
    }
    return readThroughTree(data, frames);
}

ContainerFacts readInPieces(const JSONChunkSource& source, const std::function<PropertyValue()>& wholeText,
                            RecordingFrameList& frames) {
    ContainerFacts facts{kVersion, 0};
    if (finishDirectRead(readDirect(source, frames, facts.droppedStateFrames))) return facts;
    return readThroughTree(wholeText(), frames);
}

}  // namespace ZeltoTouch::RecordingContainer
