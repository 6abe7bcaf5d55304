/*
 * Implements the pipeline stage, where each entry point first fires its own probe and then does
 * its work. State keys in the "Algs" domain are stripped of it and forwarded to the algorithm.
 * Input reports are parsed as a firmware event first and as an image second. Images are checked
 * for frame-number gaps before the algorithm sees them. Every event list that results, whether
 * from a reset or from an image, goes through handleHIDEvents, which stamps the list with the
 * report's timestamp and passes it to hidEventsProbe.
 */
#include "Shared/Pipeline/Pipeline.h"

#include "Shared/Util/StateKey.h"

namespace ZeltoTouch {

namespace {

// Skips both a null pointer and an empty std::function, so an unset probe costs only this test.
template <typename Probe, typename... Args>
void call(const Probe& probe, Args&&... args) {
    if (probe && *probe) (*probe)(std::forward<Args>(args)...);
}

}  // namespace

void Pipeline::setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    call(setStateProbe, timestampMach, key, value);
    // The key is copied because the domain is stripped in place, while the probe above has already
    // seen the full key.
    std::string algsKey = key;
    if (Util::stripDomainFromKey(algsKey, "Algs")) _algs.setState(algsKey, value);
}

std::optional<std::string> Pipeline::stateTargetOf(const std::string& key) {
    std::string algsKey = key;
    // Keys outside the Algs domain change no parameter. A key "Algs.X" is looked up as "X", and
    // its target is prefixed with "Algs." again.
    if (!Util::stripDomainFromKey(algsKey, "Algs")) return std::nullopt;
    const std::optional<std::string> target = Algs::stateTargetOf(algsKey);
    if (!target) return std::nullopt;
    return "Algs." + *target;
}

PropertyValue Pipeline::getState(const std::string& key) {
    call(getStateProbe, key);
    std::string algsKey = key;
    if (Util::stripDomainFromKey(algsKey, "Algs")) return _algs.getState(algsKey);
    if (key == "DebugInfo") {
        return PropertyValue::dictionary({
            {"ResetCount", PropertyValue::fromUInt32(_resetCount)},
            {"DisjointImageCount", PropertyValue::fromUInt32(_disjointImageCount)},
        });
    }
    // Any key that is neither in the Algs domain nor "DebugInfo" yields an empty value.
    return {};
}

void Pipeline::handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) {
    call(metadataProbe, timestampMach, key, value);
}

void Pipeline::handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) {
    call(inputReportProbe, timestampMach, bytes, length);
    // A report that parses as neither a firmware event nor an image reaches only the two probes.
    if (const auto event = InputReport::FirmwareEvent::parse(bytes, length)) {
        handleFirmwareEvent(timestampMach, *event);
    } else if (const auto image = InputReport::Image::parse(bytes, length)) {
        handleImage(timestampMach, *image);
    } else {
        call(invalidInputReportProbe, timestampMach, bytes, length);
    }
}

// The report IDs differ, so an image report is never a firmware event.
void Pipeline::handleImageReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length,
                                 const InputReport::Image& image) {
    // The probe is fired here because handleImage does not fire it, so probe order matches
    // handleInputReport.
    call(inputReportProbe, timestampMach, bytes, length);
    handleImage(timestampMach, image);
}

void Pipeline::handleFirmwareEvent(uint64_t timestampMach, const InputReport::FirmwareEvent& event) {
    call(firmwareEventProbe, timestampMach, event);
    // Non-reset events are seen only by the probe.
    if (event.event != InputReport::FirmwareEvent::kReset) return;

    ++_resetCount;
    // The algorithm's reset events come before the vendor reset event. If that event cannot be
    // created, the algorithm's events still go out.
    HIDEventList events = _algs.handleReset();
    if (HIDEventRef reset = HIDEvent::createVendorDefinedEvent(0, kHIDUsagePageZeltoVendor, kHIDUsageZeltoFirmwareReset, 0,
                                                               nullptr, 0, 0)) {
        events.push_back(std::move(reset));
    }
    handleHIDEvents(timestampMach, events);
}

void Pipeline::handleImage(uint64_t timestampMach, const InputReport::Image& image) {
    call(imageProbe, timestampMach, image);
    // The comparison is done in 32 bits, so 0xFFFFFFFF followed by 0 counts as consecutive. A last
    // frame of 41 followed by 43 counts as one gap. The first image is never checked, and a reset
    // does not clear the last number.
    if (_lastFrameNumber && image.frameNumber != static_cast<uint32_t>(*_lastFrameNumber + 1u)) {
        ++_disjointImageCount;
        call(disjointImageProbe, timestampMach, *_lastFrameNumber, image);
    }
    // The last number is updated even after a gap, so later frames are compared with this one and
    // a single gap counts once.
    _lastFrameNumber = image.frameNumber;
    // Most frames have no events: not even a call for them.
    const HIDEventList events = _algs.handleImage(image);
    if (!events.empty()) handleHIDEvents(timestampMach, events);
}

void Pipeline::handleHIDEvents(uint64_t timestampMach, const HIDEventList& events) {
    for (const HIDEventRef& event : events) event->setTimestamp(timestampMach);
    if (!events.empty()) call(hidEventsProbe, timestampMach, events);
}

}  // namespace ZeltoTouch
