#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Shared/Algs/ChannelState.h"
#include "Shared/Algs/EventStats.h"
#include "Shared/Algs/GestureDecision.h"
#include "Shared/Algs/HandStats.h"
#include "Shared/Algs/Pixel.h"
#include "Shared/Algs/VirtualImage.h"
#include "Shared/Pipeline/InputReport.h"
#include "Shared/Util/Log.h"

namespace ZeltoTouch {

using PixelValues = std::array<int16_t, kPixelCount>;

// What one key of Algs::getState/setState holds, for tools that list the keys or check a value
// before writing it. The values a key takes are its type's; the notes say what they mean.
struct AlgsStateKey {
    enum class Type {
        Boolean,     // a number read as a boolean
        UInt32,      // a number read as unsigned; a write keeps the low 32 bits
        Float,       // a number read as a float
        Statistics,  // a dictionary of counters, read only
        Action,      // write only: writing it does something, whatever the value
    };
    std::string_view key;      // "VirtualNormalizationFactors.N" stands for the entries N from 0
    Type type;
    bool readable;
    bool writable;
    std::string_view range;    // what the values mean, for people
    std::string_view affects;  // what a write changes, and from when
};

// The prefix of the indexed factor keys, "VirtualNormalizationFactors.N".
inline constexpr std::string_view kVirtualNormalizationFactorsDomain = "VirtualNormalizationFactors";

// The touch algorithm as the pipeline sees it: one call per image frame or firmware reset,
// each returning the gesture events of that frame. Its only clock is the frame time.
//
// Exact bit for bit: every computation here and in the classes it owns is IEEE single
// precision, and recordings replayed elsewhere must produce the same events from the same
// frames. Keep every float operation's kind, order and operands; an algebraically equal
// rewrite (a reordered sum, a multiplication for a division, a fused multiply-add) is a
// behaviour change. The build forbids contraction and fast-math for the same reason.
//
// Not thread-safe; the owner serialises every call. A frame that produces no event does
// not allocate (with debug logging off).
class Algs {
public:
    Algs();

    HIDEventList handleImage(const InputReport::Image& image) noexcept;
    // A firmware reset: ends any touch in progress like a frame without contact at time 0.
    HIDEventList handleReset() noexcept;

    // Tunable parameters and statistics by key; stateKeys() lists every key, once.
    PropertyValue getState(const std::string& key) const;
    void setState(const std::string& key, const PropertyValue& value);
    static std::span<const AlgsStateKey> stateKeys() noexcept;
    // The parameter a write to `key` changes, by its plain name ("HoldTimeoutMilliseconds",
    // "VirtualNormalizationFactors.3"), so that keys changing the same parameter give the
    // same name; none for a key whose write changes nothing.
    static std::optional<std::string> stateTargetOf(const std::string& key);

    // Diagnostic one-liners of the state the last frame left behind.
    std::string touchStateDescription(const PixelValues& values, uint32_t timeMs) const;
    std::string virtualStateDescription(const PixelValues& values, uint32_t timeMs) const;

    // The gesture events; each returns null when the host yields no event.
    static HIDEventRef createMayBeginEvent(PixelRegion region);
    static HIDEventRef createHoldStartEvent(PixelRegion region);
    static HIDEventRef createHoldChangeEvent(PixelRegion region);
    static HIDEventRef createHoldEndEvent(PixelRegion region);
    static HIDEventRef createTapEvent(PixelRegion region);
    static HIDEventRef createCancelEvent();

    const HandStats& handStats() const noexcept { return _handStats; }
    // The channels as records, each read from the channel arrays when asked for.
    PixelView pixels() const noexcept { return PixelView(_channels); }
    VirtualPixelView virtualPixels() const noexcept { return VirtualPixelView(_channels); }
    const ChannelState& channels() const noexcept { return _channels; }
    uint16_t lastEventPhase() const noexcept { return _lastEventPhase; }
    // The row of the gesture decision that decided the last frame: why its event, if any, came.
    GestureRule lastRule() const noexcept { return _lastRule; }

private:
    void processTouchFrame(const PixelValues& values, uint32_t frameNumber, uint32_t timeMs, HIDEventList& events);
    HIDEventRef createEvent(GestureEvent event) const;
    // Gesture reset: clears the per-gesture statistics of every channel and the hand.
    void Reset() noexcept;
    void logFrame(const PixelValues& values, uint32_t frameNumber, uint32_t timeMs) const;
    std::string stateLabel(uint32_t timeMs) const;

    Log _log;
    VirtualImage _virtualImage;
    ChannelState _channels;  // the 15 physical and 23 virtual channels
    HandStats _handStats;
    EventStats _eventStats;
    uint16_t _lastEventPhase = 0;  // phase of the last event a frame produced
    GestureRule _lastRule = GestureRule::Idle;
};

}  // namespace ZeltoTouch
