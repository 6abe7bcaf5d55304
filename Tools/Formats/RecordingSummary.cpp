/*
 * Tallies a recording's frames into counts, a time span, image frame-number gaps, state writes and
 * firmware events, then renders the same tallies as text for a person or as a JSON object. of()
 * feeds every frame through add in play order, and the recording overload also records how many
 * state frames were dropped. add sorts each frame by type and passes input reports on to
 * addInputReport, which parses them. text() and json() only read what add gathered.
 */
#include "Tools/Formats/RecordingSummary.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/Format.h"
#include "Host/JSONWriter.h"
#include "Shared/Pipeline/InputReport.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

// Lists longer than this are cut short in the text form; the JSON form has everything.
constexpr size_t kTextListLimit = 20;

template <typename... Args>
void appendLine(std::string& text, std::string_view format, const Args&... args) {
    appendFormat(text, format, args...);
    text += '\n';
}

const char* plural(uint64_t count, const char* singular, const char* pluralForm) {
    return count == 1 ? singular : pluralForm;
}

// A container only holds JSON values; anything else shows as its description. Whether JSON can
// hold it is counted first, so that a long value is written once, straight into the summary.
void writeValue(rapidjson::Writer<rapidjson::StringBuffer>& writer, const PropertyValue& value) {
    // jsonTextSize returning zero means JSON cannot hold the value, so its description is written
    // as a string instead.
    if (jsonTextSize(value)) {
        writeJSON(writer, value);
    } else {
        const std::string description = value.description();
        writer.String(description.c_str(), static_cast<rapidjson::SizeType>(description.size()));
    }
}

}  // namespace

RecordingSummary::RecordingSummary(uint64_t containerVersion) : _containerVersion(containerVersion) {}

std::vector<const PipelineRecording::Frame*> framesInPlayOrder(const PipelineRecording::FrameList& frames) {
    // Holds pointers into frames, which must outlive the result.
    std::vector<const PipelineRecording::Frame*> ordered;
    ordered.reserve(frames.size());
    for (const PipelineRecording::Frame& frame : frames) ordered.push_back(&frame);
    // stable_sort keeps frames with equal timestamps in their stored order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
    return ordered;
}

RecordingSummary RecordingSummary::of(const PipelineRecording::FrameList& frames, uint64_t containerVersion) {
    RecordingSummary summary(containerVersion);
    for (const PipelineRecording::Frame* frame : framesInPlayOrder(frames)) summary.add(*frame);
    return summary;
}

RecordingSummary RecordingSummary::of(const PipelineRecording& recording, uint64_t containerVersion) {
    RecordingSummary summary = of(recording.frames(), containerVersion);
    // A frame list carries no dropped count, so only this overload sets it.
    summary.setDroppedStateFrames(recording.droppedStateFrames());
    return summary;
}

void RecordingSummary::add(const PipelineRecording::Frame& frame) {
    // The first frame added sets the start, and the optional keeps a start of 0 ns distinct from
    // none. In play order this is the earliest timestamp, while the end is the largest timestamp
    // seen.
    if (!_firstTimestampNs) _firstTimestampNs = frame.timestamp;
    _lastTimestampNs = std::max(_lastTimestampNs, frame.timestamp);
    switch (frame.type) {
        case PipelineRecording::Frame::Type::State:
            ++_stateFrames;
            _stateWrites.push_back({frame.timestamp, frame.key, frame.value});
            break;
        case PipelineRecording::Frame::Type::InputReport:
            addInputReport(frame);
            break;
        case PipelineRecording::Frame::Type::Metadata:
            ++_metadataFrames;
            ++_metadataKeys[frame.key];
            break;
    }
}

// The same reading of the report, and the same gap rule, as the pipeline's.
void RecordingSummary::addInputReport(const PipelineRecording::Frame& frame) {
    ++_inputReportFrames;
    // A report is tried as a firmware event first and, if it is one, never as an image; a report
    // that is neither counts only as an input report, the "other" of the totals.
    if (const auto event = InputReport::FirmwareEvent::parse(frame.data.data(), frame.data.size())) {
        ++_firmwareEventFrames;
        _firmwareEvents.push_back({frame.timestamp, event->event});
        return;
    }
    const auto image = InputReport::Image::parse(frame.data.data(), frame.data.size());
    if (!image) return;
    ++_imageFrames;
    if (!_firstFrameNumber) {
        _firstFrameNumber = image->frameNumber;
    } else if (image->frameNumber != static_cast<uint32_t>(_lastFrameNumber + 1)) {
        _gaps.push_back({frame.timestamp, _lastFrameNumber, image->frameNumber});
    }
    _lastFrameNumber = image->frameNumber;
}

// Counts only events equal to kReset; other firmware events are listed but not counted here.
uint64_t RecordingSummary::resetCount() const noexcept {
    return static_cast<uint64_t>(std::count_if(_firmwareEvents.begin(), _firmwareEvents.end(), [](const auto& e) {
        return e.event == InputReport::FirmwareEvent::kReset;
    }));
}

std::string RecordingSummary::text() const {
    // Times print relative to the first frame; 1500000000 ns after it prints as 1.500 s.
    const auto seconds = [this](uint64_t timestampNs) {
        return static_cast<double>(timestampNs - _firstTimestampNs.value_or(0)) / 1e9;
    };
    const auto more = [](std::string& text, size_t count) {
        // With 25 gaps, 20 are listed, followed by "... and 5 more".
        if (count > kTextListLimit) appendLine(text, "  ... and %zu more (--format json lists all)", count - kTextListLimit);
    };
    std::string text;
    appendLine(text, "Container version: %llu", _containerVersion);
    appendLine(text, "Frames: %llu", frameCount());
    appendLine(text, "  state:        %llu", _stateFrames);
    // The other count is what is left of the input reports after images and firmware events.
    appendLine(text, "  input report: %llu (%llu %s, %llu firmware %s, %llu other)", _inputReportFrames, _imageFrames,
               plural(_imageFrames, "image", "images"), _firmwareEventFrames,
               plural(_firmwareEventFrames, "event", "events"), _inputReportFrames - _imageFrames - _firmwareEventFrames);
    std::string keys;
    // Keys appear as " (a 2, b 1)", each with its frame count; with no metadata the suffix is
    // empty and the closing bracket is left off.
    for (const auto& [key, count] : _metadataKeys) {
        keys += (keys.empty() ? " (" : ", ") + key + " " + std::to_string(count);
    }
    appendLine(text, "  metadata:     %llu%s%s", _metadataFrames, keys, keys.empty() ? "" : ")");
    if (_droppedStateFrames != 0) {  // a recording that dropped nothing reads as it always has
        appendLine(text, "  dropped:      %llu state %s from before the oldest report, to keep the recording bounded",
                   _droppedStateFrames, plural(_droppedStateFrames, "frame", "frames"));
    }
    if (_firstTimestampNs) {
        appendLine(text, "Time span: %.3f s (timestamps %llu to %llu ns)", static_cast<double>(durationNs()) / 1e9,
                   *_firstTimestampNs, _lastTimestampNs);
    } else {
        appendLine(text, "Time span: none (no frames)");
    }
    if (_firstFrameNumber) {
        // Frame numbers print only once an image was read; otherwise the line says there were
        // none.
        appendLine(text, "Image frame numbers: first %u, last %u, %zu %s", *_firstFrameNumber, _lastFrameNumber, _gaps.size(),
                   plural(_gaps.size(), "gap", "gaps"));
    } else {
        appendLine(text, "Image frame numbers: none (no images)");
    }
    for (size_t i = 0; i < std::min(_gaps.size(), kTextListLimit); ++i) {
        appendLine(text, "  at %.3f s: frame %u after frame %u", seconds(_gaps[i].timestampNs), _gaps[i].frameNumber,
                   _gaps[i].previousFrameNumber);
    }
    more(text, _gaps.size());

    std::map<std::string, std::pair<uint64_t, const PropertyValue*>> writesByKey;  // count, last value
    for (const RecordedWrite& write : _stateWrites) {
        // std::map keeps the keys sorted, and writes are visited in the order added, so last ends
        // at the key's latest value: three writes of one key print "3 writes, last" and the third
        // value. The pointer stays valid because _stateWrites does not change while text() runs.
        auto& [count, last] = writesByKey[write.key];
        ++count;
        last = &write.value;
    }
    appendLine(text, "State keys written: %zu", writesByKey.size());
    for (const auto& [key, entry] : writesByKey) {
        appendLine(text, "  %s: %llu %s, last %s", key, entry.first, plural(entry.first, "write", "writes"),
                   shortValueText(*entry.second));
    }
    appendLine(text, "Firmware events: %zu (%llu %s)", _firmwareEvents.size(), resetCount(),
               plural(resetCount(), "reset", "resets"));
    for (size_t i = 0; i < std::min(_firmwareEvents.size(), kTextListLimit); ++i) {
        // Each listed event shows its raw number, with " (reset)" added for the reset value.
        const FirmwareEvent& event = _firmwareEvents[i];
        appendLine(text, "  at %.3f s: event %u%s", seconds(event.timestampNs), event.event,
                   event.event == InputReport::FirmwareEvent::kReset ? " (reset)" : "");
    }
    more(text, _firmwareEvents.size());
    return text;
}

std::string RecordingSummary::json() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeJSON(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

void RecordingSummary::writeJSON(rapidjson::Writer<rapidjson::StringBuffer>& writer) const {
    // Every number is written as an unsigned 64-bit value, the 32-bit frame numbers included.
    const auto number = [&writer](const char* key, uint64_t value) {
        writer.Key(key);
        writer.Uint64(value);
    };
    writer.StartObject();
    number("containerVersion", _containerVersion);
    number("frames", frameCount());
    number("stateFrames", _stateFrames);
    number("inputReportFrames", _inputReportFrames);
    number("imageFrames", _imageFrames);
    number("firmwareEventFrames", _firmwareEventFrames);
    number("otherReportFrames", _inputReportFrames - _imageFrames - _firmwareEventFrames);
    number("metadataFrames", _metadataFrames);
    writer.Key("metadataKeys");
    writer.StartObject();
    for (const auto& [key, count] : _metadataKeys) number(key.c_str(), count);
    writer.EndObject();
    // The key is left out when nothing was dropped, as the text line is.
    if (_droppedStateFrames != 0) number("droppedStateFrames", _droppedStateFrames);
    // With no frames, firstTimestampNs is written as 0 rather than left out.
    number("firstTimestampNs", _firstTimestampNs.value_or(0));
    number("lastTimestampNs", _lastTimestampNs);
    number("durationNs", durationNs());
    // The frame-number pair appears only when some image was read.
    if (_firstFrameNumber) {
        number("firstFrameNumber", *_firstFrameNumber);
        number("lastFrameNumber", _lastFrameNumber);
    }
    writer.Key("gaps");
    writer.StartArray();
    // Unlike the text form, this lists every gap, write and event.
    for (const Gap& gap : _gaps) {
        writer.StartObject();
        number("t", gap.timestampNs);
        number("previousFrameNumber", gap.previousFrameNumber);
        number("frameNumber", gap.frameNumber);
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("stateWrites");
    writer.StartArray();
    for (const RecordedWrite& write : _stateWrites) {
        writer.StartObject();
        number("t", write.timestampNs);
        writer.Key("key");
        writer.String(write.key.c_str(), static_cast<rapidjson::SizeType>(write.key.size()));
        if (write.value) {  // a write without a value has no "value"
            writer.Key("value");
            writeValue(writer, write.value);
        }
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("firmwareEvents");
    writer.StartArray();
    for (const FirmwareEvent& event : _firmwareEvents) {
        writer.StartObject();
        number("t", event.timestampNs);
        number("event", event.event);
        writer.EndObject();
    }
    writer.EndArray();
    // resets is the number of firmwareEvents entries equal to kReset.
    number("resets", resetCount());
    writer.EndObject();
}

}  // namespace ZeltoTouch::Tools
