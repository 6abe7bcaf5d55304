// The touch algorithm is exact bit for bit, so its speed work must leave every frame's result
// unchanged. These digests were taken from the algorithm before that work; a change of any
// event, description or channel state on any frame changes them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorReportGenerator.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Algs/LaneKernels.h"

namespace ZeltoTouch {
namespace {

// FNV-1a, 64 bits.
class Digest {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            _value ^= static_cast<uint8_t>(c);
            _value *= 0x100000001b3ull;
        }
    }
    void add(uint64_t number) { add(std::string_view(reinterpret_cast<const char*>(&number), sizeof number)); }
    void add(float number) { add(static_cast<uint64_t>(std::bit_cast<uint32_t>(number))); }
    uint64_t value() const { return _value; }

private:
    uint64_t _value = 0xcbf29ce484222325ull;
};

void addChannel(Digest& digest, const Pixel& pixel) {
    digest.add(static_cast<uint64_t>(static_cast<uint32_t>(pixel.value)));
    digest.add(static_cast<uint64_t>(static_cast<uint32_t>(pixel.index)));
    for (const float f : {pixel.normalizedValue, pixel.peak, pixel.trough, pixel.maxAboveNoise}) digest.add(f);
    digest.add(static_cast<uint64_t>(pixel.active | pixel.aboveNoise << 1 | pixel.everAboveNoise << 2 |
                                     pixel.everActive << 3));
}

// One frame into the algorithm and everything it produced or left behind into the digest.
void step(Algs& algs, const InputReport::Image& image, Digest& digest) {
    for (const HIDEventRef& event : algs.handleImage(image)) {
        digest.add(static_cast<uint64_t>(event->eventMask()) << 32 | event->phase());
        digest.add(static_cast<uint64_t>(event->y()));
        digest.add(static_cast<uint64_t>(event->integerValue(kHIDEventFieldDigitizerFrameNumber)));
    }
    digest.add(algs.touchStateDescription(image.signedPixels, image.timestampMs));
    digest.add(algs.virtualStateDescription(image.signedPixels, image.timestampMs));
    for (const Pixel& pixel : algs.pixels()) addChannel(digest, pixel);
    for (const VirtualPixel& pixel : algs.virtualPixels()) addChannel(digest, pixel);
    const HandStats& hand = algs.handStats();
    for (const float f : {hand.touchScore, hand.peakAmplitude, hand.peakActiveValue, hand.svm.getSVMScore(),
                          hand.regionSwitchGain}) {
        digest.add(f);
    }
    for (const float f : hand.regionMax) digest.add(f);
}

void stepReset(Algs& algs, Digest& digest) {
    digest.add(static_cast<uint64_t>(algs.handleReset().size()));
    digest.add(algs.touchStateDescription(PixelValues{}, 0));
}

// The simulated sensor: every kind of gesture on every region, with resets, under several
// noise levels, pressures and drifts.
uint64_t sensorSessionDigest() {
    constexpr const char* kCycle = R"(
idle 400ms
tap play-pause 120ms
idle 150ms
tap volume-up 90ms
idle 300ms
hold volume-up 1500ms
idle 300ms
slide volume-down volume-up 600ms
idle 250ms
slide play-pause volume-down 500ms
idle 300ms
brush play-pause 400ms
palm 500ms
idle 200ms
hold volume-down 900ms reset-after 400ms
idle 100ms
tap volume-down 60ms
idle 80ms
hold play-pause 700ms
reset
brush volume-up 250ms
)";
    std::string text;
    for (int i = 0; i < 8; ++i) text += kCycle;
    const Platform::GestureScript script = Platform::GestureScriptParser::parse(text);

    Digest digest;
    Algs algs;
    uint32_t startMs = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Platform::SensorReportGenerator::Options options;
        options.startTimeMs = startMs;
        options.noiseSeed = seed;
        options.noiseDeviation = 2.0f + 4.0f * static_cast<float>(seed % 3);
        options.pressure = 0.55f + 0.2f * static_cast<float>(seed);
        options.driftCountsPerSecond = seed % 2 == 0 ? 3.0f : 0.0f;
        options.fingerSpread = 1.5f + 0.5f * static_cast<float>(seed % 4);
        for (const Platform::SimulatedReport& report : Platform::SensorReportGenerator(script, options).generateAll()) {
            if (auto image = InputReport::Image::parse(report.bytes.data(), report.bytes.size())) {
                step(algs, *image, digest);
                startMs = image->timestampMs + 10;
            } else {
                stepReset(algs, digest);
            }
        }
    }
    return digest.value();
}

// Frames no sensor gives: random readings over the whole signed range, bursts of one to four
// strong channels, and the clock jumping and wrapping, with parameter writes on the way.
uint64_t randomFramesDigest() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    };
    Digest digest;
    Algs algs;
    InputReport::Image image;
    image.timestampMs = 0xFFFF0000u;  // wraps early on
    for (uint32_t frame = 0; frame < 60000; ++frame) {
        const uint64_t r = next();
        image.frameNumber = frame;
        image.timestampMs += (r & 0xFF) == 0 ? static_cast<uint32_t>(next() % 5000) : 10;
        const uint64_t mode = (r >> 8) % 8;
        for (size_t c = 0; c < kPixelCount; ++c) {
            const uint64_t v = next();
            if (mode == 0) {
                image.signedPixels[c] = static_cast<int16_t>(v);  // anything
            } else {
                image.signedPixels[c] = static_cast<int16_t>(static_cast<int64_t>(v % 120) - 40);  // noise
            }
        }
        for (uint64_t k = 0; k < mode % 5; ++k) {  // strong contacts, sticky for a while
            image.signedPixels[(r >> (16 + 4 * k)) % kPixelCount] = static_cast<int16_t>(100 + next() % 900);
        }
        if ((r >> 40) % 4000 == 0) {
            algs.setState("ActivationThreshold", PropertyValue::fromFloat(100.0f + static_cast<float>(next() % 300)));
        }
        if ((r >> 40) % 4000 == 1) {
            algs.setState("HoldTimeoutMilliseconds", PropertyValue::fromUInt64(200 + next() % 800));
        }
        if ((r >> 40) % 9000 == 2) stepReset(algs, digest);
        step(algs, image, digest);
    }
    return digest.value();
}

// Every build of the frame steps this processor runs, each held to the same digests.
class AlgsExactness : public testing::TestWithParam<Lanes::KernelBuild> {
protected:
    void SetUp() override {
        if (GetParam() == Lanes::KernelBuild::AVX2 && Lanes::bestKernelBuild() != Lanes::KernelBuild::AVX2) {
            GTEST_SKIP() << "this processor has no AVX2";
        }
        Lanes::useKernelBuild(GetParam());
        ASSERT_EQ(Lanes::kernelBuild(), GetParam());
    }
    void TearDown() override { Lanes::useKernelBuild(Lanes::bestKernelBuild()); }
};

// The digest depends on the simulated sensor as well: it changed when the simulated electrodes
// moved to where the sensor picture has them (the random frames' digest did not).
TEST_P(AlgsExactness, SimulatedSensorSessionsGiveTheDigestOfTheOriginalAlgorithm) {
    EXPECT_EQ(sensorSessionDigest(), 0xf8eb81e014759e3eull);
}

TEST_P(AlgsExactness, RandomFramesGiveTheDigestOfTheOriginalAlgorithm) {
    EXPECT_EQ(randomFramesDigest(), 0x172f7e8bfbf31748ull);
}

INSTANTIATE_TEST_SUITE_P(KernelBuilds, AlgsExactness,
                         testing::Values(Lanes::KernelBuild::Baseline, Lanes::KernelBuild::AVX2),
                         [](const testing::TestParamInfo<Lanes::KernelBuild>& info) {
                             return info.param == Lanes::KernelBuild::AVX2 ? "AVX2" : "Baseline";
                         });

}  // namespace
}  // namespace ZeltoTouch
