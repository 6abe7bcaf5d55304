/*
 * Computes what each channel of the simulated sensor reads. channelSignals sums the Gaussian
 * coupling of every contact over every electrode of each channel. rawValues turns those scaled
 * signals into 16-bit raw values with per-channel noise added; NoiseSource produces that noise
 * deterministically from a seed.
 */
#include "Platform/Simulation/FingerModel.h"

#include <algorithm>
#include <cmath>

namespace ZeltoTouch::Platform {

std::array<float, kPixelCount> FingerModel::channelSignals(std::span<const Contact> contacts) {
    std::array<float, kPixelCount> signals{};
    for (int channel = 0; channel < kPixelCount; ++channel) {
        for (const SurfacePoint& electrode : electrodesOfChannel(channel)) {
            for (const Contact& contact : contacts) {
                const float dx = electrode.x - contact.centre.x;
                const float dy = electrode.y - contact.centre.y;
                // The coupling is strength·exp(-d²/(2·spread²)). With spread 2.5, spread2 is 12.5,
                // so an electrode 2.5 away gets exp(-0.5) ≈ 0.61 of the strength, and one right
                // under the centre gets all of it.
                const float spread2 = 2 * contact.spread * contact.spread;
                signals[static_cast<size_t>(channel)] += contact.strength * std::exp(-(dx * dx + dy * dy) / spread2);
            }
        }
    }
    return signals;
}

std::array<int16_t, kPixelCount> FingerModel::rawValues(const std::array<float, kPixelCount>& signals,
                                                        const std::array<float, kPixelCount>& rawNoise) {
    std::array<int16_t, kPixelCount> raw{};
    for (size_t channel = 0; channel < raw.size(); ++channel) {
        // Rounding comes first, then clamping into the int16 range, so a value of 40000.4 becomes
        // 32767 instead of wrapping to a negative number.
        const float value = signals[channel] / channelGain(static_cast<int>(channel)) + rawNoise[channel];
        raw[channel] = static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    }
    return raw;
}

// xorshift64*, and the sum of four uniforms (Irwin-Hall) rescaled to unit deviation.
float NoiseSource::next() noexcept {
    // The sum of four draws in [0, 1) lies in [0, 4), so the result is bounded to about ±3.46 (2 ×
    // 1.732) rather than having Gaussian tails.
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        _state ^= _state >> 12;
        _state ^= _state << 25;
        _state ^= _state >> 27;
        const uint64_t bits = (_state * 0x2545F4914F6CDD1Du) >> 40;  // 24 bits
        // Dividing the 24-bit value by 2^24 gives a uniform value in [0, 1).
        sum += static_cast<float>(bits) / 16777216.0f;
    }
    return (sum - 2.0f) * 1.7320508f;  // variance of the sum is 4/12
}

}  // namespace ZeltoTouch::Platform
