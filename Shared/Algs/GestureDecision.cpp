/*
 * Decides one frame's gesture event from the hand's touching and holding flags, trying table rows
 * in order so that the first that applies wins. It also gives each row its display name and
 * numbered text.
 */
#include "Shared/Algs/GestureDecision.h"

#include <array>

#include "Host/HIDEvent.h"

namespace ZeltoTouch {
namespace {

constexpr std::array<std::string_view, 10> kRuleNames = {
    "touch starts", "hold starts", "hold moves", "hold goes on", "hold ends",
    "tap", "still touching", "idle", "neither tap nor hold", "silent end",
};

}  // namespace

std::string_view gestureRuleName(GestureRule rule) noexcept {
    // Rules are numbered from 1, so TouchStarts maps to row 0. A value of 0 wraps to a huge
    // size_t, fails the bounds check and gives an empty name.
    const auto row = static_cast<size_t>(rule) - 1;
    return row < kRuleNames.size() ? kRuleNames[row] : std::string_view();
}

std::string gestureRuleText(GestureRule rule) {
    return std::to_string(static_cast<int>(rule)) + " " + std::string(gestureRuleName(rule));
}

GestureDecision decideGesture(const HandStats& h, uint16_t lastEventPhase) noexcept {
    using enum GestureEvent;
    using R = GestureRule;
    const bool holdGoesOn = h.holding && h.wasHolding;
    // The first rule that applies decides.
    if (h.touching && !h.wasTouching)                 return {MayBegin, false, R::TouchStarts};
    if (h.holding && !h.wasHolding)                   return {HoldStart, false, R::HoldStarts};
    if (holdGoesOn && h.previousRegion != h.activeRegion) return {HoldChange, false, R::HoldMoves};
    if (holdGoesOn) { /* R::HoldGoesOn: same region, go on at R::Tap */ }
    else if (!h.holding && h.wasHolding)              return {HoldEnd, true, R::HoldEnds};
    if (h.tap)                                        return {Tap, true, R::Tap};
    if (h.touching)                                   return {None, false, R::StillTouching};
    if (!h.wasTouching)                               return {None, false, R::Idle};
    // A touch that ended with MayBegin as its last event phase gets a Cancel.
    if (lastEventPhase == kHIDEventPhaseMayBegin)     return {Cancel, true, R::NeitherTapNorHold};
    return {None, true, R::SilentEnd};
}

}  // namespace ZeltoTouch
