#include "Shared/Recording/ContainerWriter.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/JSONWriter.h"
#include "Host/UTF8.h"
#include "Shared/Recording/ContainerFormat.h"
#include "Shared/Util/Hex.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

using Frame = RecordingFrame;

// RapidJSON copies a raw value one character at a time; report data and frame values are most
// of a container's text, so they are copied in one go.
class JSONWriter final : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    using Writer::Writer;

    void rawValue(std::string_view json, rapidjson::Type type) {
        Prefix(type);
        std::memcpy(os_->Push(json.size()), json.data(), json.size());
        EndValue(true);
    }
};

// Enough for the usual frames, so the buffer rarely grows while writing.
size_t estimatedContainerSize(const RecordingFrameList& frames) {
    size_t size = 64;
    for (const Frame& frame : frames) size += 64 + frame.key.size() + 3 * frame.data.size() + (frame.value ? 96 : 0);
    return size;
}

void writeString(JSONWriter& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes frame objects into the container. A State or Metadata value is written to a scratch
// buffer first, so a frame that JSON cannot hold is found before any of it reaches the container.
class FrameWriter {
public:
    explicit FrameWriter(JSONWriter& writer) : _writer(writer), _valueWriter(_value) {}

    // Writes the frame, or writes nothing and says why JSON cannot hold it.
    std::optional<std::string_view> write(const Frame& frame) {
        if (frame.type != Frame::Type::InputReport) {
            if (!isValidUTF8(frame.key)) return "its key is not valid UTF-8";
            _value.Clear();
            _valueWriter.Reset(_value);
            if (frame.value && !writeJSON(_valueWriter, frame.value, 2)) return "its value cannot be represented in JSON";
        }
        _writer.StartObject();
        _writer.Key("Type");
        writeString(_writer, frameTypeName(frame.type));
        _writer.Key("Timestamp");
        _writer.Uint64(frame.timestamp);
        if (frame.type == Frame::Type::InputReport) {
            // Hex text needs no escaping, so it goes in raw.
            _hex.assign(1, '"');
            Util::appendHexText(_hex, frame.data);
            _hex += '"';
            _writer.Key("Data");
            _writer.rawValue(_hex, rapidjson::kStringType);
        } else {
            _writer.Key("Key");
            writeString(_writer, frame.key);
            if (frame.value) {
                _writer.Key("Value");
                _writer.rawValue({_value.GetString(), _value.GetSize()}, rapidjson::kObjectType);
            }
        }
        _writer.EndObject();
        return std::nullopt;
    }

private:
    JSONWriter& _writer;
    rapidjson::StringBuffer _value;
    JSONWriter _valueWriter;
    std::string _hex;
};

}  // namespace

PropertyValue write(const RecordingFrameList& frames, uint64_t droppedStateFrames,
                    const UnwritableFrameHandler& unwritable) {
    rapidjson::StringBuffer buffer(nullptr, estimatedContainerSize(frames));
    JSONWriter writer(buffer);
    writer.StartObject();
    writer.Key("Version");
    writer.Uint64(kVersion);
    if (droppedStateFrames != 0) {
        writer.Key(kDroppedStateFramesKey.data(), static_cast<rapidjson::SizeType>(kDroppedStateFramesKey.size()));
        writer.Uint64(droppedStateFrames);
    }
    writer.Key("Frames");
    writer.StartArray();
    FrameWriter frameWriter(writer);
    size_t index = 0;
    for (const Frame& frame : frames) {
        if (const auto why = frameWriter.write(frame)) unwritable(index, frame, *why);
        ++index;
    }
    writer.EndArray();
    writer.EndObject();
    return PropertyValue::data(std::span(reinterpret_cast<const uint8_t*>(buffer.GetString()), buffer.GetSize()));
}

}  // namespace ZeltoTouch::RecordingContainer
