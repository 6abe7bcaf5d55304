/*
 * Names the gesture state a frame leaves behind and builds its display label from the hand's
 * statistics. gestureStateOf picks the first row that applies. It measures time from the touch
 * start while touching, or the touch's length once it ended. Idle gives an empty label.
 */
#include "Shared/Algs/GestureState.h"

#include "Host/Format.h"

namespace ZeltoTouch {

std::string_view gestureStateName(GestureState state) noexcept {
    switch (state) {
        case GestureState::StartTouch: return "STARTTOUCH";
        case GestureState::Holding: return "HOLDING";
        case GestureState::StartHold: return "STARTHOLD";
        case GestureState::SuppressHold: return "SUPPRESSHOLD";
        case GestureState::Touching: return "TOUCHING";
        case GestureState::EndHold: return "ENDHOLD";
        case GestureState::SuppressTap: return "SUPPRESSTAP";
        case GestureState::Tap: return "TAP";
        case GestureState::EndTouch: return "ENDTOUCH";
        case GestureState::Idle: break;
    }
    // Idle, and any value outside the enum, give an empty view.
    return {};
}

std::string GestureStateLabel::text() const {
    if (state == GestureState::Idle) return {};
    std::string label = format("%s %dms ActiveRegion=%d", gestureStateName(state), ms, region);
    // Only labels of ended touches carry the noise suffix.
    if (ended) label += aboveNoise ? " ABOVENOISE" : " BELOWNOISE";
    return label;
}

// Rows in order, the first that applies decides.
GestureStateLabel gestureStateOf(const HandStats& h, uint32_t timeMs) noexcept {
    using enum GestureState;
    // Unsigned subtraction survives timer wraparound: a start of 4294967000 and a time of 296 give
    // 592 ms.
    const auto sinceStart = static_cast<int32_t>(timeMs - h.touchStartMs);
    // Meaningful only once the touch ended, which is when the ended rows use it.
    const auto length = static_cast<int32_t>(h.touchEndMs - h.touchStartMs);
    const auto region = static_cast<int32_t>(h.activeRegion);
    const auto during = [&](GestureState state) { return GestureStateLabel{state, sinceStart, region, false, false}; };
    const auto ended = [&](GestureState state, int32_t ms) {
        return GestureStateLabel{state, ms, region, true, h.aboveNoise};
    };

    if (h.touching && !h.wasTouching) return during(StartTouch);  // 1
    // Tested before StartHold, but the two conditions exclude each other, so their order does not
    // matter.
    if (h.holding && h.wasHolding) return during(Holding);         // 2
    if (h.holding && !h.wasHolding) return during(StartHold);      // 3
    if (h.holdSuppressed) return during(SuppressHold);             // 4
    if (h.touching) return during(Touching);                       // 5
    // Reached only when not touching, so this labels the frame that ends a touch that was holding.
    if (h.wasHolding) return ended(EndHold, length);               // 6
    // Uses the time since the start rather than the stored length.
    if (h.tapCandidate && !h.tap) return ended(SuppressTap, sinceStart);  // 7
    if (h.tap) return ended(Tap, length);                          // 8
    if (h.wasTouching) return ended(EndTouch, length);             // 9
    // An idle label, whose text() is empty.
    return {};                                                     // 10
}

}  // namespace ZeltoTouch
