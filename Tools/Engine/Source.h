#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "Shared/Pipeline/InputReport.h"
#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::Tools {

// One frame a source has just delivered.
struct SourcedFrame {
    const RecordingFrame& frame;  // what was delivered, stamped with its recorded time
    bool waitShortened;           // the source's wait before it was cut short (see Pacing)
    // The frame's image when the source has parsed it already (see FrameStore); without it the
    // session parses an image report itself.
    const std::optional<InputReport::Image>* image = nullptr;
};

// Where a session's frames come from: a recording file, or a sensor. A source delivers its
// frames one at a time into the stage in front of the pipeline and says after each what it was.
class Source {
public:
    virtual ~Source() = default;

    // Delivers every frame to `input` in order, calling `delivered` after each, and returns once
    // the source has no more. Not reentrant.
    virtual void play(const std::shared_ptr<PipelineInput>& input,
                      const std::function<void(const SourcedFrame&)>& delivered) = 0;
    // How many frames play delivers, for a progress display; 0 when not known beforehand.
    virtual size_t frameCount() const noexcept = 0;
    // The source's time in mach ticks, which stamps what a session writes before the first frame.
    virtual uint64_t machTimeNow() const noexcept = 0;
};

}  // namespace ZeltoTouch::Tools
