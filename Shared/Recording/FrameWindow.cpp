#include "Shared/Recording/FrameWindow.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "Shared/Recording/RecordedStateValue.h"
#include "Shared/Util/Log.h"

namespace ZeltoTouch {

namespace {

const Log& recordingLog() {
    static const Log log("Recording");
    return log;
}

// Lines about a growing count are written when it reaches 1, 2, 4, 8 and so on, so a flood
// logs a few dozen lines in all, and the last line always tells the order of the count.
bool reachedNextPowerOfTwo(uint64_t before, uint64_t after) noexcept {
    return std::bit_width(before) != std::bit_width(after);
}

// More than the State keys written between two reports in normal use.
constexpr size_t kBucketsKeptForReuse = 64;

}  // namespace

void FrameWindow::append(RecordingFrame frame) {
    if (frame.type == RecordingFrame::Type::State) boundStateValue(frame);
    _frames.push_back(std::move(frame));
    // Trimming waits until the list has doubled past the limit, so its one pass is paid for
    // by as many appends as the limit. A pass can only remove what became obsolete since the
    // last one, so it also waits until the appends since then are half as many as the frames
    // the last trim kept beyond the limit: however much state a trim must keep, its pass
    // stays paid for by the appends before it. (With the state a recording of normal use
    // keeps, well under two thirds of the limit, the first condition implies the second.)
    const size_t size = _frames.size();
    const size_t keptBeyondLimit = _sizeAfterTrim > _limit ? _sizeAfterTrim - _limit : 0;
    if (_limit != 0 && size / 2 >= _limit && size - _sizeAfterTrim >= keptBeyondLimit / 2) trim();
}

void FrameWindow::setLimit(uint64_t count) {
    _limit = count;
    trim();
}

void FrameWindow::trim() {
    if (_limit == 0) return;
    trimFrames(_frames, _limit);
    countDropped(StateBacklogCap{}.apply(_frames, _stateTargetOf));
    _sizeAfterTrim = _frames.size();
}

// The frame is recorded with the placeholder; the caller's call goes on with the value.
void FrameWindow::boundStateValue(RecordingFrame& frame) {
    std::optional<PropertyValue> placeholder = stateValuePlaceholder(frame.value);
    if (!placeholder) return;
    frame.value = std::move(*placeholder);
    if (reachedNextPowerOfTwo(_placeholderValues, _placeholderValues + 1)) {
        recordingLog().log("Recording: the value of state key \"%.100s\" is over %zu bytes, recorded as a placeholder "
                           "(%llu such values so far)",
                           frame.key, kMaxRecordedStateValueBytes, _placeholderValues + 1);
    }
    ++_placeholderValues;
}

void FrameWindow::countDropped(size_t dropped) {
    if (dropped == 0) return;
    const uint64_t before = _droppedStateFrames;
    _droppedStateFrames += dropped;
    if (reachedNextPowerOfTwo(before, _droppedStateFrames)) {
        recordingLog().log("Recording: dropped %llu state frames in all from before the oldest report, to keep "
                           "within %zu frames and %zu bytes there",
                           _droppedStateFrames, StateBacklogCap::kMaxFrames, StateBacklogCap::kMaxBytes);
    }
}

void FrameWindow::reserve(size_t count) {
    // One node in and out fixes the pool's block size to the list's node.
    _frames.emplace_back();
    _frames.pop_back();
    _frames.get_allocator().reserve(count);
}

void FrameWindow::trimFrames(RecordingFrameList& frames, uint64_t maxFrameCount) {
    // Keys of the State frames kept since the newest kept report or metadata frame. The views
    // point into kept frames, which outlive the pass. The set and its nodes are reused from
    // call to call so that trimming in steady state does not go to the heap.
    using KeySet = std::unordered_set<std::string_view, std::hash<std::string_view>, std::equal_to<>,
                                      PoolAllocator<std::string_view>>;
    thread_local KeySet newerStateKeys;
    // Clearing costs the whole bucket array, and the set is cleared at every kept report. A run
    // of many distinct keys grows the array, so it is given back at once; otherwise a flood of
    // keys would make every clear after it, in this pass and the next ones, cost the flood's size.
    const auto forgetKeys = [] {
        newerStateKeys.clear();
        if (newerStateKeys.bucket_count() > kBucketsKeptForReuse) newerStateKeys.rehash(0);
    };
    forgetKeys();
    uint64_t keptCount = 0;
    for (auto frame = frames.end(); frame != frames.begin();) {
        --frame;
        bool keep;
        if (frame->type == RecordingFrame::Type::State) {
            keep = newerStateKeys.insert(frame->key).second;
        } else {
            keep = keptCount < maxFrameCount;
            if (keep) {
                ++keptCount;
                if (!newerStateKeys.empty()) forgetKeys();
            }
        }
        if (!keep) frame = frames.erase(frame);
    }
    forgetKeys();
}

void FrameWindow::sortFrames(RecordingFrameList& frames) {
    const auto earlier = [](const RecordingFrame& a, const RecordingFrame& b) { return a.timestamp < b.timestamp; };
    if (!std::is_sorted(frames.begin(), frames.end(), earlier)) frames.sort(earlier);
}

}  // namespace ZeltoTouch
