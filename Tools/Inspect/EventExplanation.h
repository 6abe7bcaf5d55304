#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Shared/Algs/Algs.h"

namespace ZeltoTouch::Tools {

// Why the algorithm produced an event: the row of the gesture decision table that fired
// (Shared/Algs/GestureDecision.cpp) and the values that decided it, read from the algorithm's
// state right after the frame that produced the event.
struct EventExplanation {
    std::string rule;  // "6 tap": gestureRuleText of the row, or "firmware" for a firmware reset
    std::string why;   // one line, for people
};

// kind: the event's kind as printed; only "firmware-reset" is told apart by it, every gesture
// event by the row that decided the frame (Algs::lastRule). timeMs: the deciding frame's device
// time; lastTouchScore: the touch score the frame before left (a frame that ends a gesture
// clears it).
EventExplanation explainEvent(std::string_view kind, const Algs& algs, uint32_t timeMs, float lastTouchScore);

}  // namespace ZeltoTouch::Tools
