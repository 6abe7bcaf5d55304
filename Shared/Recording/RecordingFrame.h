#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "Host/JSONReader.h"
#include "Host/PropertyValue.h"
#include "Shared/Recording/NodePool.h"
#include "Shared/Recording/ReportBytes.h"

namespace ZeltoTouch {

// One recorded call into a pipeline stage.
struct RecordingFrame {
    enum class Type : uint32_t { State = 0, InputReport = 1, Metadata = 2 };

    Type type = Type::State;
    uint64_t timestamp = 0;  // nanoseconds
    std::string key;         // State and Metadata
    PropertyValue value;     // State and Metadata; shared with the caller, may be no value
    ReportBytes data;        // InputReport
};

// List nodes come from a pool, so recording reuses the nodes that trimming frees.
using RecordingFrameList = std::list<RecordingFrame, PoolAllocator<RecordingFrame>>;

// What a frame takes in a frame list besides its value: its list node (a block of the pool), and
// what its key and report bytes keep on the heap; reading a container charges it.
inline uint64_t frameHeapBytes(const RecordingFrame& frame) noexcept {
    constexpr uint64_t kNodeBytes = 2 * sizeof(void*) + sizeof(RecordingFrame);
    const size_t reportBytes = frame.data.size() > ReportBytes::kInlineCapacity ? frame.data.size() : 0;
    return kNodeBytes + MemoryBudget::stringBytes(frame.key) + MemoryBudget::blockBytes(reportBytes);
}

// The kind's name as the container spells it.
constexpr std::string_view frameTypeName(RecordingFrame::Type type) noexcept {
    switch (type) {
        case RecordingFrame::Type::State: return "State";
        case RecordingFrame::Type::InputReport: return "InputReport";
        case RecordingFrame::Type::Metadata: return "Metadata";
    }
    return "?";
}

}  // namespace ZeltoTouch
