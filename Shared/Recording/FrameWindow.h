#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch {

// The recorded frames, kept within a limit of report and metadata frames together with the
// state needed to interpret them.
class FrameWindow {
public:
    // Appends, and trims once the list holds twice the limit.
    void append(RecordingFrame frame);
    // 0 removes the limit; any other limit trims at once.
    void setLimit(uint64_t count);
    uint64_t limit() const noexcept { return _limit; }
    // Trims with the limit, if there is one.
    void trim();
    void sort() { sortFrames(_frames); }

    RecordingFrameList& frames() noexcept { return _frames; }
    const RecordingFrameList& frames() const noexcept { return _frames; }
    // Room for `count` frames in memory that is already paged in.
    void reserve(size_t count);

    // Keeps the newest maxFrameCount InputReport and Metadata frames and, of the State frames
    // between two kept ones (and before the oldest), the newest of each key.
    static void trimFrames(RecordingFrameList& frames, uint64_t maxFrameCount);
    // Stable, by ascending timestamp.
    static void sortFrames(RecordingFrameList& frames);

private:
    RecordingFrameList _frames;
    uint64_t _limit = 0;
};

}  // namespace ZeltoTouch
