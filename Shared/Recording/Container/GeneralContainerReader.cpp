#include "Shared/Recording/Container/GeneralContainerReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Recording/Container/ContainerMigration.h"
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

// A member of the root object: the `occurrence`th (from 1) of those named `name`.
struct RootMember {
    std::string_view name;
    size_t occurrence = 0;
    friend bool operator==(const RootMember&, const RootMember&) = default;
};

// Where the frames are, and the version they are in, as a first pass found.
struct FramesFound {
    RootMember member;
    uint64_t version = 0;
};

// One pass over the text. It checks that the text is one JSON document as the value builder
// takes it, and keeps of the root object what decides how to read it (of a member given more
// than once the last counts, as in a parsed tree). It also builds the elements of one member on
// their own and hands each on as soon as it is complete, until it is told to stop: a given
// member, or, with none given, the one that holds the frames in the version the root names
// before it. A text whose root names its version first is then read in one pass.
class GeneralPass final : public JSONEventHandler {
public:
    // Takes an element of the member in the given version; false when it wants no more.
    using Take = std::function<bool(const PropertyValue& element, uint64_t version)>;
    GeneralPass(std::optional<FramesFound> given, MemoryBudget& budget, Take take)
        : _given(given), _builder(budget), _take(std::move(take)) {}

    bool null() override { return scalar([&] { return _builder.null(); }); }
    bool boolean(bool value) override { return scalar([&] { return _builder.boolean(value); }); }
    bool string(std::string_view text) override { return scalar([&] { return _builder.string(text); }); }
    bool number(std::string_view text) override {
        if (building()) return _builder.number(text) && finishElement();
        if (!isReadableJSONNumber(text)) return false;
        PropertyValue* member = _depth == 1 ? _member : nullptr;
        scalar([] { return true; });
        if (member) {
            JSONValueBuilder builder;
            builder.number(text);
            *member = builder.takeResult();
        }
        return true;
    }
    bool key(std::string_view name) override {
        if (_depth != 1) return !building() || _builder.key(name);
        _member = name == "Version" ? &_version : name == kDroppedStateFramesKey ? &_dropped : nullptr;
        // "Reports" (version 0) or "Frames" (after it), named by the literal that outlives the event.
        for (const uint64_t version : {uint64_t{0}, kVersion}) {
            if (name != framesMember(version)) continue;
            const RootMember member{framesMember(version), ++_occurrences[version == 0 ? 0 : 1]};
            const std::optional<uint64_t> named = versionSoFar();
            if (_given ? member == _given->member : !_chosen && named && framesMember(*named) == member.name) {
                _chosen = member;
                _chosenFor = _given ? _given->version : *named;
                _chosenNext = true;
            }
        }
        return true;
    }
    bool startObject() override { return open(false, [&] { return _builder.startObject(); }); }
    bool startArray() override { return open(true, [&] { return _builder.startArray(); }); }
    bool endObject(size_t count) override { return close([&] { return _builder.endObject(count); }); }
    bool endArray(size_t count) override { return close([&] { return _builder.endArray(count); }); }

    bool rootIsObject() const noexcept { return _rootIsObject; }
    // The last "Version", and "DroppedStateFrames": no value when absent, null when no number.
    const PropertyValue& version() const noexcept { return _version; }
    const PropertyValue& droppedStateFrames() const noexcept { return _dropped; }
    // How often the root names the member that holds the frames in `version`.
    size_t occurrences(uint64_t version) const noexcept { return _occurrences[version == 0 ? 0 : 1]; }
    // The member whose elements were handed on, in which version, and whether it was an array.
    const std::optional<RootMember>& chosen() const noexcept { return _chosen; }
    uint64_t chosenFor() const noexcept { return _chosenFor; }
    bool chosenIsArray() const noexcept { return _chosenIsArray; }

private:
    // The version the root has named so far, if it is one that is read.
    std::optional<uint64_t> versionSoFar() const noexcept {
        if (!_version.isNumber() || _version.toUInt64() > kVersion) return std::nullopt;
        return _version.toUInt64();
    }
    // Open containers: the root object is 1, the chosen member's array 2, an element's own from 3 on.
    bool building() const noexcept { return _inElements && _depth >= 2; }
    // The value of a root member begins: what it is matters for Version and DroppedStateFrames
    // (only a number counts: anything else stands as null) and for the chosen member.
    void rootMemberValue(bool isArray) {
        if (_member) *_member = PropertyValue::null();
        _member = nullptr;
        if (!_chosenNext) return;
        _chosenNext = false;
        _chosenIsArray = isArray;
        _inElements = isArray;
    }
    template <typename Feed>
    bool scalar(const Feed& feed) {
        if (building()) return feed() && finishElement();
        if (_depth == 1) rootMemberValue(false);
        return true;
    }
    template <typename Feed>
    bool open(bool isArray, const Feed& feed) {
        if (_depth == 0) _rootIsObject = !isArray;
        const bool fed = !building() || feed();
        if (_depth == 1) rootMemberValue(isArray);
        ++_depth;
        return fed;
    }
    template <typename Feed>
    bool close(const Feed& feed) {
        --_depth;
        if (building()) return feed() && finishElement();
        if (_depth == 1) _inElements = false;
        return true;
    }
    bool finishElement() {
        if (!_builder.isBetweenValues()) return true;
        if (!_take(_builder.takeResult(), _chosenFor)) _inElements = false;  // the rest is only checked
        return true;
    }

    std::optional<FramesFound> _given;
    size_t _depth = 0;
    bool _rootIsObject = false;
    PropertyValue* _member = nullptr;  // where the value of the root member being read goes, if anywhere
    PropertyValue _version, _dropped;
    size_t _occurrences[2] = {};  // of "Reports" and "Frames"
    std::optional<RootMember> _chosen;
    uint64_t _chosenFor = 0;
    bool _chosenNext = false, _chosenIsArray = false, _inElements = false;
    JSONValueBuilder _builder;
    Take _take;
};

// Turns elements into frames as migrate() and then the frame rules would: a migration error
// ends the read; of the frame errors the first counts, and only once every element has passed
// migration. An element's tree lasts only as long as it takes to read it.
class FrameCollector {
public:
    FrameCollector(RecordingFrameList& frames, MemoryBudget& budget) : _frames(frames), _budget(budget) {}

    bool take(const PropertyValue& element, uint64_t version) {
        PropertyValue object;
        try {
            object = migrateFrame(element, version);
        } catch (const std::invalid_argument& error) {
            _migrationError = error.what();
            return false;
        }
        // What stays of the element is its frame's value.
        _budget.giveBack(element.heapBytes());
        if (!_frameError) {
            try {
                Frame frame = readFrame(object, _scratch);
                _budget.take(frameHeapBytes(frame) + frame.value.heapBytes());
                _frames.push_back(std::move(frame));
            } catch (const std::invalid_argument& error) {
                _frameError = error.what();
            }
        }
        // A current frame has no migration to pass: its first error is the one.
        return !_frameError || version != kVersion;
    }

    const std::optional<std::string>& migrationError() const noexcept { return _migrationError; }
    const std::optional<std::string>& frameError() const noexcept { return _frameError; }

private:
    RecordingFrameList& _frames;
    MemoryBudget& _budget;
    std::vector<uint8_t> _scratch;
    std::optional<std::string> _migrationError, _frameError;
};

}  // namespace

ContainerFacts readGeneral(const JSONPass& pass, RecordingFrameList& frames, MemoryBudget& budget) {
    RecordingFrameList read(frames.get_allocator());
    std::optional<FrameCollector> collector;
    // A pass that starts over: what an earlier one read is let go.
    const auto readPass = [&](std::optional<FramesFound> given, bool& wellFormed) {
        read.clear();
        budget.giveBack(budget.taken());
        collector.emplace(read, budget);
        auto handler = std::make_unique<GeneralPass>(
            given, budget, [&](const PropertyValue& element, uint64_t version) { return collector->take(element, version); });
        wellFormed = pass(*handler);
        return handler;
    };
    bool wellFormed = false;
    const std::unique_ptr<GeneralPass> outline = readPass(std::nullopt, wellFormed);
    if (budget.exceeded()) return {};
    if (!wellFormed || !outline->rootIsObject()) refuseContainer("invalid container");
    ContainerFacts facts;
    try {
        facts.version = versionOf(PropertyValue::dictionary({{"Version", outline->version()}}));
    } catch (const std::invalid_argument& error) {
        refuseContainer(error.what());
    }
    const RootMember member{framesMember(facts.version), outline->occurrences(facts.version)};
    if (member.occurrence == 0) {
        if (facts.version == kVersion) throw std::invalid_argument("invalid frames");
        return facts;  // an older container without frames has none
    }
    const GeneralPass* last = outline.get();
    std::unique_ptr<GeneralPass> again;
    if (outline->chosen() != member || outline->chosenFor() != facts.version) {
        // The first pass read other frames, or none: those that count get a pass of their own.
        again = readPass(FramesFound{member, facts.version}, wellFormed);
        if (budget.exceeded()) return facts;
        last = again.get();
    }
    if (collector->migrationError()) refuseContainer(*collector->migrationError());
    if (last->chosen() != member) refuseContainer("invalid container");  // the text changed since the first pass
    if (!last->chosenIsArray()) {
        if (facts.version == kVersion) throw std::invalid_argument("invalid frames");
        refuseContainer(framesMemberIsNoArray(member.name));
    }
    if (collector->frameError()) throw std::invalid_argument(*collector->frameError());
    if (facts.version == kVersion) {
        const PropertyValue& dropped = outline->droppedStateFrames();
        facts.droppedStateFrames = dropped.isNumber() ? dropped.toUInt64() : 0;
    }
    frames.splice(frames.end(), read);
    return facts;
}

}  // namespace ZeltoTouch::RecordingContainer
