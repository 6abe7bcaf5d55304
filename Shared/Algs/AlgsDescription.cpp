// Diagnostic one-line descriptions of the state a frame left behind.
#include "Host/Format.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Algs/GestureState.h"

namespace ZeltoTouch {

namespace {

// Appended after the value of each active channel.
constexpr const char* kActiveMark = "<==ON";

// The six hand statistics both descriptions start with.
std::string handSummary(const HandStats& h) {
    // The float statistics are widened to double to pass through the variadic format call.
    return format("ts=%f, sd=%f, tsd=%f, NonActivePixels=%d, TimeDurationRatio=%f, TapSVMScore=%f, ",
                  static_cast<double>(h.touchScore), static_cast<double>(h.sd), static_cast<double>(h.tsd),
                  h.nonActivePixels, static_cast<double>(h.timeDurationRatio), static_cast<double>(h.tapSVMScore));
}

}  // namespace

// The gesture state's label (GestureState.h).
std::string Algs::stateLabel(uint32_t now) const { return gestureStateOf(_handStats, now).text(); }

std::string Algs::touchStateDescription(const PixelValues& values, uint32_t timeMs) const {
    std::string text = handSummary(_handStats);
    text += '[';
    for (size_t i = 0; i < kPixelCount; ++i) {
        const Pixel pixel = _channels.pixel(i);
        // Each physical channel is shown as a letter from 'A' plus its index, then the frame's raw
        // value and the channel value; an active channel with index 2, raw value -5 and value 12
        // shows as "C=  -5   12<==ON".
        appendFormat(text, "%s%c=%4d %4d%s", i == 0 ? "" : ", ", static_cast<char>('A' + pixel.index),
                     static_cast<int32_t>(values.at(i)), pixel.value, pixel.active ? kActiveMark : "");
    }
    appendFormat(text, "] %@", PropertyValue::string(stateLabel(timeMs)));
    return text;
}

// The raw values are unused here: virtual channels have no raw input, so only each one's value is
// shown, under its name.
std::string Algs::virtualStateDescription(const PixelValues&, uint32_t timeMs) const {
    std::string text = handSummary(_handStats);
    text += '[';
    for (size_t i = 0; i < kVirtualPixelCount; ++i) {
        // Virtual channel i is read from the channel lane that virtualLane maps it to.
        const Pixel pixel = _channels.pixel(virtualLane(i));
        appendFormat(text, "%s%s=%4d%s", i == 0 ? "" : ", ", virtualChannelName(i), pixel.value,
                     pixel.active ? kActiveMark : "");
    }
    // Both descriptions end with the gesture state's label at the given frame time.
    appendFormat(text, "] %@", PropertyValue::string(stateLabel(timeMs)));
    return text;
}

}  // namespace ZeltoTouch
