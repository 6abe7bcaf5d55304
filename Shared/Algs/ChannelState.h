#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Shared/Algs/Pixel.h"

namespace ZeltoTouch {

struct VirtualImage;

// The lanes of the channel arrays: physical channel p in lane p, virtual channel v in lane
// kFirstVirtualLane + v. Each group starts a vector of four lanes, so a pass over the physical
// channels and one over the virtual channels are whole vectors; the two lanes left over (15 and 39)
// read 0, never become active and never rise above noise.
inline constexpr size_t kFirstVirtualLane = 16;
inline constexpr size_t kLaneCount = 40;
inline constexpr size_t kVectorCount = kLaneCount / 4;
inline constexpr size_t kVirtualLaneCount = kLaneCount - kFirstVirtualLane;
inline constexpr size_t virtualLane(size_t virtualChannel) noexcept { return kFirstVirtualLane + virtualChannel; }

// One number per virtual channel, and a last one for the lane left over, which stays 0.
using VirtualLanes = std::array<int32_t, kVirtualLaneCount>;

// A flag of ChannelState as its lane holds it: all bits set for true.
inline constexpr int32_t laneFlag(bool flag) noexcept { return flag ? -1 : 0; }

// Every channel's per-frame and per-gesture state, one array per field, so that a frame step
// works on four channels per instruction.
//
// Per frame, each channel scales its reading, normalises it by the activation threshold and
// decides with a relative hysteresis whether it is active: an active channel drops out at 0.6 of
// its peak, an inactive one comes back above its trough divided by 0.6, and in any case only
// above 1.0. It also keeps sticky statistics over the current gesture, which resetGlobalStats
// clears; the hysteresis carries over from gesture to gesture.
struct ChannelState {
    template <typename T>
    using Lanes = std::array<T, kLaneCount>;

    // Every lane 0, false and inactive.
    ChannelState() = default;
    // The sensor's channels: physical gains from the channel table, virtual ones from the image's
    // factors; a virtual channel's index is its name's first letter until its first update.
    explicit ChannelState(const VirtualImage& image);

    // The frame's channel step: scalePhysical, the image's updateValues, scaleVirtual with the
    // image's sums and updateActivity with its strongest members, in one pass.
    void updateFrame(const std::array<int16_t, kPixelCount>& raw, float activationThreshold,
                     VirtualImage& image) noexcept;
    // Its parts one at a time. This frame's readings: value = gain × raw truncated toward zero, normalizedValue = value
    // divided by the activation threshold. A virtual channel reads its sum's low 16 bits as a
    // signed number.
    void scalePhysical(const std::array<int16_t, kPixelCount>& raw, float activationThreshold) noexcept;
    void scaleVirtual(const VirtualLanes& sums, float activationThreshold) noexcept;
    // Hysteresis and statistics of every channel from its normalizedValue and the state of the
    // previous frame; each virtual channel then takes its strongest member as index.
    void updateActivity(const VirtualLanes& strongestMembers) noexcept;
    // Clears the per-gesture statistics of every channel; the hysteresis state carries over.
    void resetGlobalStats() noexcept;

    Pixel pixel(size_t lane) const noexcept;

    alignas(16) Lanes<int32_t> value{};
    alignas(16) Lanes<float> gain{};
    alignas(16) Lanes<float> normalizedValue{};
    alignas(16) Lanes<float> peak{};
    alignas(16) Lanes<float> trough{};
    alignas(16) Lanes<float> maxAboveNoise{};  // highest normalizedValue among frames above noise
    alignas(16) Lanes<int32_t> index{};        // channel index; for a virtual channel its strongest member
    // The flags, each a lane mask (laneFlag).
    alignas(16) Lanes<int32_t> active{};
    alignas(16) Lanes<int32_t> aboveNoise{};  // value above the noise level in this frame
    alignas(16) Lanes<int32_t> everAboveNoise{};
    alignas(16) Lanes<int32_t> everActive{};
};

// The physical or the virtual channels of a ChannelState as records, read when asked for.
template <typename Record>
class ChannelView {
    static_assert(std::is_same_v<Record, Pixel> || std::is_same_v<Record, VirtualPixel>);

public:
    explicit ChannelView(const ChannelState& state) noexcept : _state(&state) {}

    static constexpr size_t size() noexcept {
        return std::is_same_v<Record, Pixel> ? kPixelCount : kVirtualPixelCount;
    }
    Record operator[](size_t i) const { return read(*_state, i); }

    class Iterator {
    public:
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;

        Iterator() = default;
        Iterator(const ChannelState* state, size_t i) noexcept : _state(state), _i(i) {}
        Record operator*() const { return read(*_state, _i); }
        Iterator& operator++() noexcept {
            ++_i;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++_i;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept { return _i == other._i; }

    private:
        const ChannelState* _state = nullptr;
        size_t _i = 0;
    };
    Iterator begin() const noexcept { return Iterator(_state, 0); }
    Iterator end() const noexcept { return Iterator(_state, size()); }

private:
    static Record read(const ChannelState& state, size_t i);

    const ChannelState* _state;
};

template <>
Pixel ChannelView<Pixel>::read(const ChannelState& state, size_t i);
template <>
VirtualPixel ChannelView<VirtualPixel>::read(const ChannelState& state, size_t i);

using PixelView = ChannelView<Pixel>;
using VirtualPixelView = ChannelView<VirtualPixel>;

}  // namespace ZeltoTouch
