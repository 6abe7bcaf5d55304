#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Shared/Algs/HandStats.h"

namespace ZeltoTouch {

// The gesture state a frame leaves behind, as the touch and virtual state descriptions end:
// one row of the label table each (GestureState.cpp), the first that applies deciding.
enum class GestureState : uint8_t {
    StartTouch,    // a channel just became active
    Holding,       // a hold goes on
    StartHold,     // past the hold time with the touch score at or over its threshold
    SuppressHold,  // past the hold time, but the touch score is below the hold threshold
    Touching,      // touching, within the hold time
    EndHold,       // the hold's touch ended
    SuppressTap,   // a short touch failed a tap test
    Tap,           // a short touch passed the tap tests
    EndTouch,      // a touch ended without tap or hold
    Idle,          // no touch
};

// "STARTTOUCH", "HOLDING", ...; empty for Idle.
std::string_view gestureStateName(GestureState state) noexcept;

// A state with the figures its label shows.
struct GestureStateLabel {
    GestureState state = GestureState::Idle;
    int32_t ms = 0;      // since the touch started; once it ended, how long it lasted
    int32_t region = 0;  // the active region's number
    bool ended = false;  // the touch ended with this frame: the label says whether it was above noise
    bool aboveNoise = false;

    // "TAP 180ms ActiveRegion=1 ABOVENOISE"; empty when idle.
    std::string text() const;
};

// The state the hand's statistics show at device time timeMs (the frame's).
GestureStateLabel gestureStateOf(const HandStats& hand, uint32_t timeMs) noexcept;

}  // namespace ZeltoTouch
