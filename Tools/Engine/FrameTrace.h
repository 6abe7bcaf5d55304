#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Shared/Algs/Algs.h"
#include "Shared/Pipeline/InputReport.h"
#include "Tools/Engine/SessionObserver.h"

namespace ZeltoTouch::Tools {

// Which of Count channels are active: bit i for channel i.
template <size_t Count>
struct ChannelSet {
    static_assert(Count <= 32);
    static constexpr size_t count = Count;
    uint32_t bits = 0;

    bool has(size_t channel) const noexcept { return (bits >> channel) & 1u; }
};

// The algorithm's state after one image frame: what a trace keeps of every frame.
struct TraceFrame {
    uint64_t timestampNs = 0;  // recorded
    uint32_t frameNumber = 0;
    uint32_t timeMs = 0;  // device time
    std::array<int16_t, kPixelCount> raw{};
    std::array<int32_t, kPixelCount> scaled{};
    ChannelSet<kPixelCount> active;
    std::array<int32_t, kVirtualPixelCount> virtualValues{};
    ChannelSet<kVirtualPixelCount> virtualActive;
    float touchScore = 0;
    float frameScore = 0;  // the frame classifier's score
    float tapScore = 0;
    float sd = 0;
    float tsd = 0;
    float timeDurationRatio = 0;
    int32_t nonActivePixels = 0;
    uint32_t region = 0;
    std::string label;  // the gesture state's label (Shared/Algs/GestureState.h); empty when idle

    static TraceFrame of(uint64_t timestampNs, const InputReport::Image& image, const Algs& algs);
};

// Who reads a column of the trace.
enum TraceUse : unsigned {
    kTraceOnPage = 1u << 0,     // the inspect page's "frames" data
    kTraceInPython = 1u << 1,   // zeltotouch.Replay.trace, a numpy array each
    kTraceCompared = 1u << 2,   // a second run's values, drawn where they differ (RunComparison.h)
    kTraceDescribed = 1u << 3,  // what the per-frame descriptions print, whose change diff finds (RunDiff.h)
};

using TraceField =
    std::variant<uint64_t TraceFrame::*, uint32_t TraceFrame::*, int32_t TraceFrame::*, float TraceFrame::*,
                 std::array<int16_t, kPixelCount> TraceFrame::*, std::array<int32_t, kPixelCount> TraceFrame::*,
                 std::array<int32_t, kVirtualPixelCount> TraceFrame::*, ChannelSet<kPixelCount> TraceFrame::*,
                 ChannelSet<kVirtualPixelCount> TraceFrame::*, std::string TraceFrame::*>;

struct TraceColumn {
    std::string_view name;  // as the page data and Python name it
    TraceField field;
    unsigned uses;  // TraceUse bits
};

// The trace's columns, in the order the page data lists them. A consumer reads the columns of
// its use, writing each field type its own way: a new column is one row here.
inline constexpr unsigned kTraceEverywhere = kTraceOnPage | kTraceInPython | kTraceCompared | kTraceDescribed;
inline constexpr TraceColumn kTraceColumns[] = {
    {"t", &TraceFrame::timestampNs, kTraceOnPage | kTraceInPython},
    {"frame", &TraceFrame::frameNumber, kTraceOnPage | kTraceInPython},
    {"timeMs", &TraceFrame::timeMs, kTraceOnPage | kTraceInPython},
    {"raw", &TraceFrame::raw, kTraceOnPage | kTraceInPython | kTraceDescribed},
    {"scaled", &TraceFrame::scaled, kTraceOnPage | kTraceInPython | kTraceDescribed},
    {"active", &TraceFrame::active, kTraceOnPage | kTraceInPython | kTraceDescribed},
    {"virtualActive", &TraceFrame::virtualActive, kTraceOnPage | kTraceInPython | kTraceDescribed},
    {"touchScore", &TraceFrame::touchScore, kTraceEverywhere},
    {"frameScore", &TraceFrame::frameScore, kTraceOnPage | kTraceInPython | kTraceCompared},
    {"tapScore", &TraceFrame::tapScore, kTraceEverywhere},
    {"sd", &TraceFrame::sd, kTraceEverywhere},
    {"tsd", &TraceFrame::tsd, kTraceEverywhere},
    {"timeDurationRatio", &TraceFrame::timeDurationRatio, kTraceEverywhere},
    {"nonActivePixels", &TraceFrame::nonActivePixels, kTraceEverywhere},
    {"region", &TraceFrame::region, kTraceOnPage | kTraceInPython},
    {"label", &TraceFrame::label, kTraceOnPage | kTraceInPython | kTraceDescribed},
    {"virtual", &TraceFrame::virtualValues, kTraceOnPage | kTraceInPython | kTraceDescribed},
};

// Keeps the state after every image frame of a session.
class TraceCollector final : public SessionObserver {
public:
    void frame(const DeliveredFrame& delivered) override {
        if (delivered.image) _frames.push_back(TraceFrame::of(delivered.frame.timestamp, *delivered.image, delivered.algs));
    }

    const std::vector<TraceFrame>& frames() const noexcept { return _frames; }
    std::vector<TraceFrame> takeFrames() noexcept { return std::move(_frames); }

private:
    std::vector<TraceFrame> _frames;
};

}  // namespace ZeltoTouch::Tools
