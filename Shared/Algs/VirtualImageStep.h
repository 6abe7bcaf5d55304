#pragma once

// The virtual channels' table and their per-frame step, inline so that the frame's channel pass
// (ChannelState::updateFrame) sums them in the same build and pass, without a call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Shared/Algs/ChannelState.h"
#include "Shared/Algs/Lanes.h"
#include "Shared/Algs/VirtualImage.h"

namespace ZeltoTouch::VirtualImageStep {

using namespace Lanes;

inline constexpr int32_t channelOfLetter(char letter) noexcept { return letter - 'A'; }

struct VirtualChannel {
    std::string_view name;      // the member channels' letters, ascending
    float normalizationFactor;  // roughly one over the member count
};

inline constexpr std::array<VirtualChannel, kVirtualPixelCount> kVirtualChannels = {{
    {"ABE", 0.6667f},  {"ABF", 0.4444f}, {"ADEF", 0.6667f}, {"AEGJ", 0.5714f}, {"BCEF", 0.6667f},
    {"BFHJ", 0.5714f}, {"CDE", 0.6667f}, {"CDF", 0.4651f},  {"CELN", 0.6667f}, {"DFLO", 0.6667f},
    {"EFK", 0.4f},     {"EJK", 0.4f},    {"EKL", 0.4f},     {"FJK", 0.4f},     {"FKL", 0.4f},
    {"GHI", 0.5714f},  {"GIJ", 0.4f},    {"HIJ", 0.4f},     {"IJK", 0.4f},     {"KLM", 0.4f},
    {"LMN", 0.4444f},  {"LMO", 0.5714f}, {"MNO", 0.6667f},
}};

inline constexpr size_t kMemberSlots = 4;
// The lane that reads 0 stands for a three-member combination's missing fourth member and for
// the members of the lane left over.
inline constexpr int32_t kNoMember = kPixelCount;

// Per member slot, the member channel of every virtual channel: its name's letter at that slot.
inline constexpr std::array<VirtualLanes, kMemberSlots> kMembers = [] {
    std::array<VirtualLanes, kMemberSlots> members{};
    for (size_t slot = 0; slot < kMemberSlots; ++slot) {
        members[slot].fill(kNoMember);
        for (size_t v = 0; v < kVirtualChannels.size(); ++v) {
            const std::string_view name = kVirtualChannels[v].name;
            if (slot < name.size()) members[slot][v] = channelOfLetter(name[slot]);
        }
    }
    return members;
}();

// Lanes from `lanes` by the numbers in vector `vector` of `numbers`.
template <size_t N>
[[gnu::always_inline]] inline Ints gather(const std::array<int32_t, N>& lanes, const VirtualLanes& numbers, size_t vector) noexcept {
    const size_t first = vector * kWidth;
    return Ints{lanes[static_cast<size_t>(numbers[first])], lanes[static_cast<size_t>(numbers[first + 1])],
                lanes[static_cast<size_t>(numbers[first + 2])], lanes[static_cast<size_t>(numbers[first + 3])]};
}

// What VirtualImage::updateValues does, in the caller's build.
[[gnu::always_inline]] inline void updateValuesStep(VirtualImage& image, const ChannelState& channels) noexcept {
    // What each physical channel adds to a sum: its value when above noise, else 0 (and 0 in the
    // lane of no member).
    alignas(16) std::array<int32_t, kFirstVirtualLane> contributions;
#pragma GCC unroll 4
    for (size_t v = 0; v < kFirstVirtualLane / kWidth; ++v) {
        const Ints value = load(channels.value, v);
        store(contributions, v, select(value > splat(kNoiseLevel), value, Ints{}));
    }
    // Four virtual channels at a time. The strongest member: a member takes over when it is above
    // noise and above the value of the strongest so far, starting from last frame's choice. That
    // is the first member with the largest contribution, if that beats last frame's choice.
#pragma GCC unroll 6
    for (size_t v = 0; v < kVirtualLaneCount / kWidth; ++v) {
        const Ints previous = load(image.maxPixelIndices, v);
        const Ints previousValue = gather(channels.value, image.maxPixelIndices, v);
        const Ints takeOverAbove = max(previousValue, splat(kNoiseLevel));
        std::array<Ints, kMemberSlots> member;
#pragma GCC unroll 4
        for (size_t slot = 0; slot < kMemberSlots; ++slot) member[slot] = gather(contributions, kMembers[slot], v);
        store(image.values, v, wrappingAdd(wrappingAdd(member[0], member[1]), wrappingAdd(member[2], member[3])));
        const Ints largest = max(max(member[0], member[1]), max(member[2], member[3]));
        Ints firstLargest = load(kMembers[kMemberSlots - 1], v);
#pragma GCC unroll 3
        for (size_t fromLast = 1; fromLast < kMemberSlots; ++fromLast) {
            const size_t slot = kMemberSlots - 1 - fromLast;
            firstLargest = select(member[slot] == largest, load(kMembers[slot], v), firstLargest);
        }
        store(image.maxPixelIndices, v, select(largest > takeOverAbove, firstLargest, previous));
    }
}

}  // namespace ZeltoTouch::VirtualImageStep
