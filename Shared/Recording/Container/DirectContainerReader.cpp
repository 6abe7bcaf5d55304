#include "Shared/Recording/Container/DirectContainerReader.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Host/JSONReader.h"
#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Recording/Container/ContainerScanner.h"
#include "Shared/Util/Hex.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

using Frame = RecordingFrame;

// Reads a container of the current version straight from the JSON events into frames, with
// no tree in between. It takes only the shape our writer produces (Version 2 first, then
// DroppedStateFrames as a plain integer if present, then Frames; each frame with exactly the
// members of its type, none twice, timestamps as plain integers); on anything else it stops, and
// the caller reads the text the general way, which accepts every form and names every error. Two
// things it tells without that: a text that is no object, and a frame that is no object (it then
// only checks the rest is well-formed). It also stops once its frames have spent `budget`.
class Version2Reader final : public JSONEventHandler {
public:
    Version2Reader(RecordingFrameList& frames, MemoryBudget& budget)
        : _frames(frames), _budget(budget), _value(budget) {}

    bool null() override {
        if (skipsOrRefuses()) return skip(0);
        return takesValue() && feedValue(_value.null());
    }
    bool boolean(bool value) override {
        if (skipsOrRefuses()) return skip(0);
        return takesValue() && feedValue(_value.boolean(value));
    }
    bool number(std::string_view text) override {
        if (skipsOrRefuses()) return skip(0);
        if (takesValue()) return feedValue(_value.number(text));
        if (_state == State::Version) return text == "2" && enter(State::Root);
        if (_state == State::DroppedStateFrames) return readCount(text, _droppedStateFrames) && enter(State::Root);
        return _state == State::Timestamp && readTimestamp(text) && enter(State::InFrame);
    }
    bool string(std::string_view text) override {
        if (skipsOrRefuses()) return skip(0);
        if (takesValue()) return feedValue(_value.string(text));
        switch (_state) {
            case State::Type: return readType(text) && enter(State::InFrame);
            case State::Key:
                _frame.key = text;
                return enter(State::InFrame);
            case State::Data: return readData(text) && enter(State::InFrame);
            default: return false;
        }
    }
    bool key(std::string_view text) override {
        // A later Version or Frames would replace the one read: the general way decides then.
        if (_state == State::Skipping) {
            _stoppedAtRoot = _depth == 1 && (text == "Version" || text == "Frames");
            return !_stoppedAtRoot;
        }
        if (takesValue()) return _value.key(text);
        if (_state == State::Root) return readRootMember(text);
        return _state == State::InFrame && readFrameMember(text);
    }
    bool startObject() override {
        if (_state == State::Skipping) return skip(1);
        if (takesValue()) return _value.startObject();
        if (_state == State::Start) return enter(State::Root);
        if (_state != State::InFrames) return false;
        _frame = Frame{};
        _seen = 0;
        return enter(State::InFrame);
    }
    bool startArray() override {
        if (skipsOrRefuses()) return skip(1);
        if (takesValue()) return _value.startArray();
        return _state == State::Frames && enter(State::InFrames);
    }
    bool endObject(size_t count) override {
        if (_state == State::Skipping) return skip(-1);
        if (takesValue()) return feedValue(_value.endObject(count));
        if (_state == State::Root) return _framesRead && enter(State::Done);
        return _state == State::InFrame && finishFrame() && enter(State::InFrames);
    }
    bool endArray(size_t count) override {
        if (_state == State::Skipping) return skip(-1);
        if (takesValue()) return feedValue(_value.endArray(count));
        return _state == State::InFrames && enter(State::Root);
    }

    bool finished() const noexcept { return _state == State::Done; }
    bool foundInvalidFrame() const noexcept { return _invalidFrame; }
    bool foundNoObject() const noexcept { return _state == State::NoObject; }
    bool stoppedAtRoot() const noexcept { return _stoppedAtRoot; }
    uint64_t droppedStateFrames() const noexcept { return _droppedStateFrames; }

private:
    enum class State {
        Start, Root, Version, DroppedStateFrames, Frames, InFrames, InFrame, Type, Timestamp, Key, Data, Value, InValue, Done,
        NoObject,  // the text holds something else than an object
        Skipping,  // after a frame that is no object, to the end of the text
    };

    // A value that is not an object where the container or a frame must be one. Only the
    // rest of the text's form is checked then: nothing of it can change the outcome.
    bool skipsOrRefuses() {
        if (_state == State::Start) _state = State::NoObject;
        if (_state == State::InFrames) {
            _invalidFrame = true;
            _state = State::Skipping;
            _depth = 2;  // the container and its frames
        }
        return _state == State::Skipping || _state == State::NoObject;
    }
    // In the rest of the text after an invalid frame, follows how deep it is.
    bool skip(int depthChange) {
        if (_state == State::NoObject) return false;
        _depth += depthChange;
        if (_depth == 0) _state = State::Done;
        return true;
    }
    enum MemberBit : uint8_t { kType = 1, kTimestamp = 2, kKey = 4, kData = 8, kValue = 16 };
    struct Member {
        std::string_view name;
        uint8_t bit;
        State state;
    };
    static constexpr Member kMembers[] = {
        {"Type", kType, State::Type}, {"Timestamp", kTimestamp, State::Timestamp}, {"Key", kKey, State::Key},
        {"Data", kData, State::Data}, {"Value", kValue, State::Value},
    };

    bool enter(State state) {
        _state = state;
        return true;
    }
    bool readRootMember(std::string_view name) {
        if (name == "Version" && !_versionRead) {
            _versionRead = true;
            return enter(State::Version);
        }
        if (name == kDroppedStateFramesKey && _versionRead && !_framesRead && !_droppedRead) {
            _droppedRead = true;
            return enter(State::DroppedStateFrames);
        }
        if (name != "Frames" || !_versionRead || _framesRead) return false;
        _framesRead = true;
        return enter(State::Frames);
    }
    bool readFrameMember(std::string_view name) {
        for (const Member& member : kMembers) {
            if (name != member.name) continue;
            if (_seen & member.bit) return false;
            _seen |= member.bit;
            return enter(member.state);
        }
        return false;
    }
    // True while the events belong to a frame's value, which goes to the value builder.
    bool takesValue() {
        if (_state == State::Value) _state = State::InValue;
        return _state == State::InValue;
    }
    // The value is complete once none of its containers is open any more.
    bool feedValue(bool accepted) {
        if (accepted && _value.isBetweenValues()) {
            _frame.value = _value.takeResult();
            _state = State::InFrame;
        }
        return accepted;
    }
    bool readType(std::string_view text) {
        for (const Frame::Type type : {Frame::Type::State, Frame::Type::InputReport, Frame::Type::Metadata}) {
            if (text != frameTypeName(type)) continue;
            _frame.type = type;
            return true;
        }
        return false;
    }
    bool readTimestamp(std::string_view text) { return readCount(text, _frame.timestamp); }
    static bool readCount(std::string_view text, uint64_t& count) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
        return result.ec == std::errc() && result.ptr == text.data() + text.size();
    }
    // Bad hex text stops this reader (the frame may not even be a report); the general way
    // then tells whether it is an error.
    bool readData(std::string_view text) {
        _scratch.clear();
        try {
            Util::appendBytesFromHexText(text, _scratch);
        } catch (const std::invalid_argument&) {
            return false;
        }
        _frame.data = ReportBytes(_scratch);
        return true;
    }
    bool finishFrame() {
        const uint8_t expected = _frame.type == Frame::Type::InputReport ? kType | kTimestamp | kData
                                                                         : kType | kTimestamp | kKey | (_seen & kValue);
        if (!(_seen & kType) || _seen != expected || !_budget.take(frameHeapBytes(_frame))) return false;
        _frames.push_back(std::move(_frame));
        return true;
    }

    RecordingFrameList& _frames;
    MemoryBudget& _budget;
    State _state = State::Start;
    bool _versionRead = false;
    bool _framesRead = false;
    bool _droppedRead = false;
    uint64_t _droppedStateFrames = 0;
    Frame _frame;
    uint8_t _seen = 0;
    bool _invalidFrame = false;
    bool _stoppedAtRoot = false;
    int _depth = 0;  // open objects and arrays, counted while skipping
    JSONValueBuilder _value;
    std::vector<uint8_t> _scratch;
};

// `text` is a string or a chunk source, whichever readJSON takes.
template <typename Text>
DirectReadResult readFrames(const Text& text, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                            uint64_t memoryLimit) {
    RecordingFrameList read(frames.get_allocator());
    MemoryBudget budget(memoryLimit);
    Version2Reader reader(read, budget);
    const bool wellFormed = readJSON(text, reader);
    if (budget.exceeded()) return DirectReadResult::OverMemoryLimit;
    if (reader.foundNoObject()) return DirectReadResult::NotAContainer;
    if (reader.foundInvalidFrame()) {
        if (reader.stoppedAtRoot()) return DirectReadResult::OtherForm;
        return wellFormed ? DirectReadResult::InvalidFrame : DirectReadResult::NotAContainer;
    }
    if (!wellFormed || !reader.finished()) return DirectReadResult::OtherForm;
    frames.splice(frames.end(), read);
    droppedStateFrames = reader.droppedStateFrames();
    return DirectReadResult::Read;
}

}  // namespace

DirectReadResult readDirect(std::string_view text, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                            uint64_t memoryLimit) {
    // A text held whole, as the writer wrote it, is matched rather than parsed (a third of the
    // time); the JSON events take everything else.
    MemoryBudget budget(memoryLimit);
    if (scanWriterShape(text, frames, droppedStateFrames, budget)) return DirectReadResult::Read;
    if (budget.exceeded()) return DirectReadResult::OverMemoryLimit;
    return readFrames(text, frames, droppedStateFrames, memoryLimit);
}

DirectReadResult readDirect(const JSONChunkSource& source, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                            uint64_t memoryLimit) {
    return readFrames(source, frames, droppedStateFrames, memoryLimit);
}

}  // namespace ZeltoTouch::RecordingContainer
