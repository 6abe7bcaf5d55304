/*
 * Turns each touch frame into at most one gesture event. A frame updates the channels against the
 * hand's activation threshold, then the hand state at the frame time, and then the gesture
 * decision, which also sees the last event's phase. Any event is stamped with the frame number and
 * remembered by its phase, and a decided reset clears the channel and hand statistics before the
 * event statistics take in the frame. A firmware reset runs the same path with an all-zero frame
 * at time 0, and every event builder shares one digitizer shape that carries the region in y.
 */
#include "Shared/Algs/Algs.h"

#include <utility>

namespace ZeltoTouch {

namespace {

// Every gesture event has one shape; the region travels in y. A phase of
// kHIDEventPhaseUndefined is left unset.
HIDEventRef createGestureEvent(uint32_t eventMask, PixelRegion region, uint32_t phase) {
    // The region's enum value travels as a double; a region of value 3 is sent as y = 3.0.
    const double y = static_cast<double>(static_cast<uint32_t>(region));
    HIDEventRef event = HIDEvent::createDigitizerEvent(0, kHIDDigitizerTransducerTypeFinger, 0, 0, eventMask, 0, 0.0, y,
                                                       0.0, 0.0, 0.0, false, false, 0);
    if (event && phase != kHIDEventPhaseUndefined) event->setPhase(phase);
    return event;
}

}  // namespace

// Each virtual channel keeps the gain it is built with; later writes of the factor table do not
// reach it.
Algs::Algs() : _log("Algs"), _channels(_virtualImage) {}

HIDEventList Algs::handleImage(const InputReport::Image& image) noexcept {
    HIDEventList events;
    processTouchFrame(image.signedPixels, image.frameNumber, image.timestampMs, events);
    return events;
}

HIDEventList Algs::handleReset() noexcept {
    HIDEventList events;
    // Runs as frame 0 at time 0, so the hand state is updated with time 0 and a gesture in
    // progress is decided against a frame with no contact.
    processTouchFrame(PixelValues{}, 0, 0, events);
    return events;
}

void Algs::processTouchFrame(const PixelValues& values, uint32_t frameNumber, uint32_t timeMs, HIDEventList& events) {
    // The threshold is read from the hand statistics on every frame, so an ActivationThreshold
    // write takes effect from the next frame.
    _channels.updateFrame(values, _handStats.activationThreshold, _virtualImage);
    _handStats.updateHandState(_channels, timeMs);

    const GestureDecision decision = decideGesture(_handStats, _lastEventPhase);
    _lastRule = decision.rule;
    if (decision.event != GestureEvent::None) {
        // A null event from the host is dropped and leaves _lastEventPhase as it was, so the next
        // decision sees the previous phase.
        if (HIDEventRef event = createEvent(decision.event)) {
            event->setIntegerValue(kHIDEventFieldDigitizerFrameNumber, frameNumber);
            // A tap has no phase set, so the phase stored here is whatever the host reports for an
            // unset phase.
            _lastEventPhase = static_cast<uint16_t>(event->phase());
            events.push_back(std::move(event));
        }
    }
    // The reset comes after the event is built, because createEvent reads the active region from
    // the hand statistics that the reset clears.
    if (decision.reset) Reset();

    // Runs after any reset, so the event statistics see the hand statistics as the reset left
    // them.
    _eventStats.update(_handStats);
    // Nothing of the diagnostics is computed unless debug lines are wanted.
    if (_log.isEnabled(LogLevel::Debug)) logFrame(values, frameNumber, timeMs);
}

HIDEventRef Algs::createEvent(GestureEvent event) const {
    const PixelRegion region = _handStats.activeRegion;
    switch (event) {
        case GestureEvent::MayBegin: return createMayBeginEvent(region);
        case GestureEvent::HoldStart: return createHoldStartEvent(region);
        case GestureEvent::HoldChange: return createHoldChangeEvent(region);
        case GestureEvent::HoldEnd: return createHoldEndEvent(region);
        case GestureEvent::Tap: return createTapEvent(region);
        // Cancel ignores the active region and always carries PixelRegion::None.
        case GestureEvent::Cancel: return createCancelEvent();
        case GestureEvent::None: break;
    }
    // None, and any value outside the enumeration, gives no event.
    return nullptr;
}

void Algs::Reset() noexcept {
    // Only the per-gesture statistics are reset; the event statistics and the virtual image's
    // factor table keep their values.
    _channels.resetGlobalStats();
    _handStats.Reset();
}

HIDEventRef Algs::createMayBeginEvent(PixelRegion region) {
    return createGestureEvent(kHIDDigitizerEventMaskNone, region, kHIDEventPhaseMayBegin);
}

HIDEventRef Algs::createHoldStartEvent(PixelRegion region) {
    return createGestureEvent(kHIDDigitizerEventMaskHold, region, kHIDEventPhaseBegan);
}

HIDEventRef Algs::createHoldChangeEvent(PixelRegion region) {
    return createGestureEvent(kHIDDigitizerEventMaskHold, region, kHIDEventPhaseChanged);
}

HIDEventRef Algs::createHoldEndEvent(PixelRegion region) {
    return createGestureEvent(kHIDDigitizerEventMaskHold, region, kHIDEventPhaseEnded);
}

HIDEventRef Algs::createTapEvent(PixelRegion region) {
    return createGestureEvent(kHIDDigitizerEventMaskTap, region, kHIDEventPhaseUndefined);
}

HIDEventRef Algs::createCancelEvent() {
    return createGestureEvent(kHIDDigitizerEventMaskNone, PixelRegion::None, kHIDEventPhaseCancelled);
}

void Algs::logFrame(const PixelValues& values, uint32_t frameNumber, uint32_t timeMs) const {
    // The level is checked again before each further line, as it may change meanwhile.
    _log.write(LogLevel::Debug, format("Frame %u @%ums, *** Event Stats ***\n%@", frameNumber, timeMs,
                                       _eventStats.statsDictionary()));
    // The first line skips this check because processTouchFrame already checked the level.
    if (_log.isEnabled(LogLevel::Debug)) {
        _log.write(LogLevel::Debug, format("Frame %u @%ums, *** Touch State Description ***\n%@", frameNumber, timeMs,
                                           PropertyValue::string(touchStateDescription(values, timeMs))));
    }
    if (_log.isEnabled(LogLevel::Debug)) {
        _log.write(LogLevel::Debug, format("Frame %u @%ums, *** Virtual State Description ***\n%@", frameNumber,
                                           timeMs, PropertyValue::string(virtualStateDescription(values, timeMs))));
    }
}

}  // namespace ZeltoTouch
