/*
 * Builds one trace row from an image report and the algorithm state after it. It copies the raw
 * pixels, the scaled and virtual values with their active bits, the hand statistics, the region
 * and the gesture label.
 */
#include "Tools/Engine/FrameTrace.h"

#include "Shared/Algs/GestureState.h"

namespace ZeltoTouch::Tools {

TraceFrame TraceFrame::of(uint64_t timestampNs, const InputReport::Image& image, const Algs& algs) {
    const HandStats& hand = algs.handStats();
    TraceFrame frame;
    frame.timestampNs = timestampNs;
    frame.frameNumber = image.frameNumber;
    frame.timeMs = image.timestampMs;
    frame.raw = image.signedPixels;
    // The loops stop at the shorter of the trace's array and the algorithm's pixel list, so extra
    // channels are dropped and missing ones stay zero. Bit i is set when channel i is active.
    for (size_t i = 0; i < frame.scaled.size() && i < algs.pixels().size(); ++i) {
        frame.scaled[i] = algs.pixels()[i].value;
        if (algs.pixels()[i].active) frame.active.bits |= 1u << i;
    }
    for (size_t i = 0; i < frame.virtualValues.size() && i < algs.virtualPixels().size(); ++i) {
        frame.virtualValues[i] = algs.virtualPixels()[i].value;
        if (algs.virtualPixels()[i].active) frame.virtualActive.bits |= 1u << i;
    }
    frame.touchScore = hand.touchScore;
    frame.frameScore = hand.svm.score;
    frame.tapScore = hand.tapSVMScore;
    frame.sd = hand.sd;
    frame.tsd = hand.tsd;
    frame.timeDurationRatio = hand.timeDurationRatio;
    frame.nonActivePixels = hand.nonActivePixels;
    // The active region is stored as its plain enum number.
    frame.region = static_cast<uint32_t>(hand.activeRegion);
    // The label is taken from the gesture state at the device's time for this frame.
    frame.label = gestureStateOf(hand, image.timestampMs).text();
    return frame;
}

}  // namespace ZeltoTouch::Tools
