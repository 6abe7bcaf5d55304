#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Host/JSONReader.h"
#include "Host/PropertyValue.h"
#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Recording/Container/ContainerWriter.h"
#include "Shared/Recording/FramePlayer.h"
#include "Shared/Recording/FrameWindow.h"
#include "Shared/Recording/RecordingFrame.h"
#include "Shared/Recording/StateBacklog.h"

namespace ZeltoTouch {

// A stage in front of the pipeline that records every call it forwards, keeps the recording
// within a frame limit, writes and reads it as a JSON container, and plays it back. The work
// is done by its parts: the frame window (limit and trimming), the container codec and the
// player; this class ties them to one recording.
//
// Not thread-safe: the owner serialises every call, including copies and playback.
class PipelineRecording final : public PipelineInput {
public:
    using Frame = RecordingFrame;
    using FrameList = RecordingFrameList;

    // The downstream stage; may be empty.
    std::shared_ptr<PipelineInput> pipeline;

    PipelineRecording() = default;
    // Reads a container of version 0, 1 or 2 (JSON text in a data value). Throws
    // std::invalid_argument for malformed frames, std::runtime_error("migrateSerializedContainer
    // failed: ...") when the container itself is refused, and RecordingContainer::MemoryLimitExceeded
    // when it would take more memory than its size allows.
    explicit PipelineRecording(const PropertyValue& data);
    // Reads a container in pieces, as RecordingContainer::readInPieces does, and tells the
    // version it was written in.
    PipelineRecording(const RecordingContainer::TextOpener& open, uint64_t textSize, uint64_t& containerVersion);
    // Copies duplicate every frame (values stay shared) and keep the cursor at the same position.
    PipelineRecording(const PipelineRecording& other);
    PipelineRecording(PipelineRecording&& other) noexcept;
    PipelineRecording& operator=(const PipelineRecording& other);
    PipelineRecording& operator=(PipelineRecording&& other) noexcept;
    ~PipelineRecording() = default;

    // Record the call as a frame stamped in nanoseconds, then forward it unchanged.
    void setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override;
    void handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) override;
    void handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override;

    // Appends, trims once the list holds twice the limit (and has grown, since the last trim,
    // by half of what that trim kept beyond the limit), and ends any playback. A State value over kMaxRecordedStateValueBytes is recorded
    // as a placeholder, and the State frames before the oldest report are capped (see
    // StateBacklogCap); both are logged.
    void appendFrame(Frame frame);
    // 0 removes the limit; any other limit trims at once (which ends any playback).
    void setMaxFrameCount(uint64_t count);
    uint64_t maxFrameCount() const noexcept { return _window.limit(); }
    const FrameList& frames() const noexcept { return _window.frames(); }
    // Lets the cap on state before the oldest report drop first the frames whose replay cannot
    // change the downstream stage. Without it every key matters.
    void setStateTargetOf(StateTargetOf targetOf) { _window.setStateTargetOf(std::move(targetOf)); }
    // State frames dropped by that cap, here or in the recording a container was written from.
    uint64_t droppedStateFrames() const noexcept { return _window.droppedStateFrames(); }
    // Room for `count` frames in memory that is already paged in, so that assigning a
    // recording of up to that many frames to this one (under a lock, say) is only copying.
    void reserveFrames(size_t count) { _window.reserve(count); }

    // Keeps the newest maxFrameCount InputReport and Metadata frames and, of the State frames
    // between two kept ones (and before the oldest), the newest of each key. The rule alone:
    // a recording also caps the state before the oldest report.
    static void trimFrames(FrameList& frames, uint64_t maxFrameCount) { FrameWindow::trimFrames(frames, maxFrameCount); }
    // Stable, by ascending timestamp.
    static void sortFrames(FrameList& frames) { FrameWindow::sortFrames(frames); }

    // The version 2 container as compact JSON text in a data value, with "DroppedStateFrames"
    // when the recording dropped any; trims (with the limit) and
    // sorts this recording first, which ends any playback. No value when a frame holds something
    // JSON cannot represent.
    PropertyValue json();
    // As json(), but says why it fails: std::runtime_error naming the offending frame.
    PropertyValue jsonOrThrow();
    // As json(), but leaves out the frames JSON cannot hold instead of failing, and counts them.
    PropertyValue jsonLeavingOutUnwritable(size_t& leftOut);
    // Turns a parsed container of version 0, 1 or 2 into version 2; throws std::invalid_argument.
    static PropertyValue migrateSerializedContainer(const PropertyValue& container);

    // Playback into `pipeline`, paced by the frames' timestamps on `clock`, which must outlive
    // it. playReset sorts the list by timestamp (stable) so that every delivery time lies at or
    // after the start.
    void playReset(const Util::HostClock& clock) { _player.reset(_window.frames(), clock); }
    bool playCanContinue() const noexcept { return _player.canContinue(_window.frames()); }
    // Waits for the next frame's turn and delivers it; a speed of 0 or less plays at 1.
    // Throws std::runtime_error("playback finished") when nothing is left to play.
    void playNextFrame(float speed) { _player.playNext(_window.frames(), pipeline.get(), speed); }
    // As playNextFrame(speed), but waits at most maxWaitMicroseconds; true when the wait was
    // shortened. The frame is delivered with its recorded time all the same.
    bool playNextFrame(float speed, uint64_t maxWaitMicroseconds) {
        return _player.playNext(_window.frames(), pipeline.get(), speed, maxWaitMicroseconds);
    }

private:
    PropertyValue writeContainer(const RecordingContainer::UnwritableFrameHandler& unwritable);

    FrameWindow _window;
    FramePlayer _player;
};

}  // namespace ZeltoTouch
