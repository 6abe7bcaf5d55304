#include "Shared/Recording/FrameWindow.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ZeltoTouch {

void FrameWindow::append(RecordingFrame frame) {
    _frames.push_back(std::move(frame));
    // Trimming waits until the list has doubled past the limit, so its one pass is paid for
    // by as many appends as the limit.
    if (_limit != 0 && _frames.size() / 2 >= _limit) trimFrames(_frames, _limit);
}

void FrameWindow::setLimit(uint64_t count) {
    _limit = count;
    trim();
}

void FrameWindow::trim() {
    if (_limit != 0) trimFrames(_frames, _limit);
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
    newerStateKeys.clear();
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
                if (!newerStateKeys.empty()) newerStateKeys.clear();
            }
        }
        if (!keep) frame = frames.erase(frame);
    }
    newerStateKeys.clear();
}

void FrameWindow::sortFrames(RecordingFrameList& frames) {
    const auto earlier = [](const RecordingFrame& a, const RecordingFrame& b) { return a.timestamp < b.timestamp; };
    if (!std::is_sorted(frames.begin(), frames.end(), earlier)) frames.sort(earlier);
}

}  // namespace ZeltoTouch
