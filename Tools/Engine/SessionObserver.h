#pragma once

#include <cstddef>
#include <optional>

#include "Host/HIDEvent.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Pipeline/InputReport.h"
#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::Tools {

// One frame as the pipeline has just handled it.
struct DeliveredFrame {
    const RecordingFrame& frame;
    size_t index;                              // position in delivery order, from 0
    // For an image report; the session's or the source's own, valid while the observers are told.
    const std::optional<InputReport::Image>& image;
    const HIDEventList& events;                // what the frame produced, in order; often empty
    bool waitShortened;                        // the wait before it was cut to the longest wait
    const Algs& algs;                          // the algorithm's state after the frame
};

// What a session tells about its run: each frame after the pipeline has handled it, then the end.
// An observer sees the pipeline only between frames and must not feed it.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void frame(const DeliveredFrame& delivered) = 0;
    // An observer that looks only at events says so, and is told only of the frames that produced
    // some: a replay of many settings spends nothing per quiet frame on it.
    virtual bool eventsOnly() const noexcept { return false; }
    // After the last frame, with the pipeline as the run left it (its statistics, its settings).
    virtual void finished(Pipeline& pipeline) { static_cast<void>(pipeline); }
};

}  // namespace ZeltoTouch::Tools
