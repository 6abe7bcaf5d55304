#include "Shared/Recording/Container/ContainerWriter.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/JSONWriter.h"
#include "Host/UTF8.h"
#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Util/Hex.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

using Frame = RecordingFrame;

// Enough for the usual frames, so the text rarely grows while writing.
size_t estimatedContainerSize(const RecordingFrameList& frames) {
    size_t size = 64;
    for (const Frame& frame : frames) size += 64 + frame.key.size() + 3 * frame.data.size() + (frame.value ? 96 : 0);
    return size;
}

// The container's text, in the bytes the data value takes over without a copy. RapidJSON's
// writer would check and escape every character of every member name; the container's own
// names and frame types are fixed ASCII, so its structure goes in as ready text, the same
// bytes RapidJSON writes for it, and only keys and values go through RapidJSON.
class ContainerText {
public:
    explicit ContainerText(size_t capacity) { _bytes.reserve(capacity); }

    void append(std::string_view text) {
        // Byte pointers, not char iterators: the insertion is then one memmove.
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        _bytes.insert(_bytes.end(), bytes, bytes + text.size());
    }
    void append(uint64_t number) {
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        append(std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    std::vector<uint8_t> take() { return std::move(_bytes); }

private:
    std::vector<uint8_t> _bytes;
};

// A key goes in as it is unless RapidJSON would escape some of it (a quote, a backslash or a
// control character); then RapidJSON writes it.
bool needsEscaping(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// Writes frame objects into the container. A State or Metadata value is written to a scratch
// buffer first, so a frame that JSON cannot hold is found before any of it reaches the container.
class FrameWriter {
public:
    explicit FrameWriter(ContainerText& text) : _text(text), _valueWriter(_value) {}

    // Writes the frame, or writes nothing and says why JSON cannot hold it.
    std::optional<std::string_view> write(const Frame& frame) {
        if (frame.type != Frame::Type::InputReport) {
            if (!isValidUTF8(frame.key)) return "its key is not valid UTF-8";
            _value.Clear();
            _valueWriter.Reset(_value);
            if (frame.value && !writeJSON(_valueWriter, frame.value, 2)) return "its value cannot be represented in JSON";
        }
        _text.append(_written++ == 0 ? R"({"Type":")" : R"(,{"Type":")");
        _text.append(frameTypeName(frame.type));
        _text.append(R"(","Timestamp":)");
        _text.append(frame.timestamp);
        if (frame.type == Frame::Type::InputReport) {
            // Hex text needs no escaping.
            _hex.assign(R"(,"Data":")");
            Util::appendHexText(_hex, frame.data);
            _hex += "\"}";
            _text.append(_hex);
            return std::nullopt;
        }
        _text.append(R"(,"Key":)");
        appendString(frame.key);
        if (frame.value) {
            _text.append(R"(,"Value":)");
            _text.append({_value.GetString(), _value.GetSize()});
        }
        _text.append("}");
        return std::nullopt;
    }

private:
    void appendString(std::string_view text) {
        if (!needsEscaping(text)) {
            _text.append("\"");
            _text.append(text);
            _text.append("\"");
            return;
        }
        _escaped.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> writer(_escaped);
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        _text.append({_escaped.GetString(), _escaped.GetSize()});
    }

    ContainerText& _text;
    size_t _written = 0;
    rapidjson::StringBuffer _value;
    rapidjson::Writer<rapidjson::StringBuffer> _valueWriter;
    rapidjson::StringBuffer _escaped;  // a key that needs escaping
    std::string _hex;
};

}  // namespace

PropertyValue write(const RecordingFrameList& frames, uint64_t droppedStateFrames,
                    const UnwritableFrameHandler& unwritable) {
    ContainerText text(estimatedContainerSize(frames));
    text.append(R"({"Version":)");
    text.append(kVersion);
    if (droppedStateFrames != 0) {
        text.append(",\"");
        text.append(kDroppedStateFramesKey);
        text.append("\":");
        text.append(droppedStateFrames);
    }
    text.append(R"(,"Frames":[)");
    FrameWriter frameWriter(text);
    size_t index = 0;
    for (const Frame& frame : frames) {
        if (const auto why = frameWriter.write(frame)) unwritable(index, frame, *why);
        ++index;
    }
    text.append("]}");
    return PropertyValue::data(text.take());
}

}  // namespace ZeltoTouch::RecordingContainer
