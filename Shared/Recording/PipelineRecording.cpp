/*
 * Records everything sent to a pipeline stage and passes it on. Each setState, report and metadata
 * call becomes a frame in a bounded window, then goes to `pipeline` if one is set. A recording is
 * loaded from a container, either a whole data value or text read in pieces, and written back
 * after trimming and sorting. Appending, setting a limit and writing stop the player, since each
 * can remove or reorder the frames its cursor points into. Copies carry the player's position over
 * by index; moves keep the cursor, except at the end.
 */
#include "Shared/Recording/PipelineRecording.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "Shared/Recording/Container/ContainerMigration.h"
#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch {

PipelineRecording::PipelineRecording(const PropertyValue& data) {
    _window.setDroppedStateFrames(RecordingContainer::read(data, _window.frames()).droppedStateFrames);
}

PipelineRecording::PipelineRecording(const RecordingContainer::TextOpener& open, uint64_t textSize,
                                     uint64_t& containerVersion) {
    // The version found is passed out through `containerVersion`; the dropped-State count is
    // carried on, so later writes keep counting from it.
    const RecordingContainer::ContainerFacts facts = RecordingContainer::readInPieces(open, textSize, _window.frames());
    containerVersion = facts.version;
    _window.setDroppedStateFrames(facts.droppedStateFrames);
}

PipelineRecording::PipelineRecording(const PipelineRecording& other) : pipeline(other.pipeline), _window(other._window) {
    _player.copyPosition(other._player, other._window.frames(), _window.frames());
}

// Members start default-constructed, so the move assignment below begins from an invalid player.
PipelineRecording::PipelineRecording(PipelineRecording&& other) noexcept { *this = std::move(other); }

PipelineRecording& PipelineRecording::operator=(const PipelineRecording& other) {
    if (this != &other) {
        pipeline = other.pipeline;
        _window = other._window;
        _player.copyPosition(other._player, other._window.frames(), _window.frames());
    }
    return *this;
}

PipelineRecording& PipelineRecording::operator=(PipelineRecording&& other) noexcept {
    if (this == &other) return *this;
    // Must be asked before the move: the end position belongs to the list object, and after the
    // move it would name the moved-from list.
    const bool playerAtEnd = other._player.atEnd(other._window.frames());
    pipeline = std::move(other.pipeline);
    _window = std::move(other._window);
    _player.takeOver(other._player, playerAtEnd, _window.frames());
    return *this;
}

void PipelineRecording::setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    appendFrame({Frame::Type::State, Util::nanosecondsFromMachTime(timestampMach), key, value, {}});
    if (pipeline) pipeline->setState(timestampMach, key, value);
}

void PipelineRecording::handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) {
    appendFrame({Frame::Type::InputReport, Util::nanosecondsFromMachTime(timestampMach), {}, {},
                 ReportBytes(bytes, static_cast<size_t>(length))});
    if (pipeline) pipeline->handleInputReport(timestampMach, bytes, length);
}

void PipelineRecording::handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    appendFrame({Frame::Type::Metadata, Util::nanosecondsFromMachTime(timestampMach), key, value, {}});
    if (pipeline) pipeline->handleMetadata(timestampMach, key, value);
}

void PipelineRecording::appendFrame(Frame frame) {
    _window.append(std::move(frame));
    _player.stop();
}

void PipelineRecording::setMaxFrameCount(uint64_t count) {
    _window.setLimit(count);
    // A limit of 0 never trims, so the player's cursor stays valid and playback may go on.
    if (count != 0) _player.stop();
}

PropertyValue PipelineRecording::json() {
    try {
        return jsonOrThrow();
    } catch (const std::runtime_error&) {
        return {};
    }
}

PropertyValue PipelineRecording::jsonOrThrow() {
    return writeContainer([](size_t index, const Frame& frame, std::string_view why) {
        throw std::runtime_error("cannot write frame " + std::to_string(index) + " (" +
                                 std::string(frameTypeName(frame.type)) + " \"" + frame.key + "\"): " + std::string(why));
    });
}

PropertyValue PipelineRecording::jsonLeavingOutUnwritable(size_t& leftOut) {
    leftOut = 0;
    // Each frame left out adds one; with none left out, `leftOut` stays 0.
    return writeContainer([&leftOut](size_t, const Frame&, std::string_view) { ++leftOut; });
}

PropertyValue PipelineRecording::writeContainer(const RecordingContainer::UnwritableFrameHandler& unwritable) {
    // Trimming first keeps the written container within the limit. Sorting makes the frames ascend
    // by timestamp, as a player would order them on reading.
    _window.trim();
    _window.sort();
    _player.stop();
    return RecordingContainer::write(_window.frames(), _window.droppedStateFrames(), unwritable);
}

PropertyValue PipelineRecording::migrateSerializedContainer(const PropertyValue& container) {
    return RecordingContainer::migrate(container);
}

}  // namespace ZeltoTouch
