#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Shared/Algs/HandStats.h"

namespace ZeltoTouch {

enum class GestureEvent : uint8_t { None, MayBegin, HoldStart, HoldChange, HoldEnd, Tap, Cancel };

// The rows of the decision table, numbered as the table numbers them. HoldGoesOn never decides
// by itself: it sends a hold that goes on in the same region to the rows from Tap on.
enum class GestureRule : uint8_t {
    TouchStarts = 1,
    HoldStarts,
    HoldMoves,
    HoldGoesOn,
    HoldEnds,
    Tap,
    StillTouching,
    Idle,
    NeitherTapNorHold,
    SilentEnd,
};

// "touch starts", "hold starts", ...: the one name of each row, read by every text that cites one.
std::string_view gestureRuleName(GestureRule rule) noexcept;
// The row's number and name, "6 tap".
std::string gestureRuleText(GestureRule rule);

// What one frame does: at most one event, whether the gesture state is reset after it, and the
// row that decided.
struct GestureDecision {
    GestureEvent event;
    bool reset;
    GestureRule rule;

    friend bool operator==(const GestureDecision&, const GestureDecision&) = default;
};

// The gesture state machine's step, from the hand's flags after the frame's update and the
// phase of the last event produced.
GestureDecision decideGesture(const HandStats& hand, uint16_t lastEventPhase) noexcept;

}  // namespace ZeltoTouch
