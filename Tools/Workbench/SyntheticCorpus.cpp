/*
 * Makes up varied, repeatable touch sessions and records them as the service would.
 * syntheticSession draws everything from one SessionRandom seeded by seed and index: first the
 * sensor settings, then idle pauses, occasional resets and gestures in turn, then the lost-frame
 * gaps over the finished script's length. Because each value takes the next number from that
 * stream, reordering or adding a draw changes every session made from a given seed.
 * recordSyntheticSession plays the script through SensorReportGenerator, drops image reports that
 * fall in a gap, and returns the container text with the script's labels.
 */
#include "Tools/Workbench/SyntheticCorpus.h"

#include <array>

#include "Shared/Pipeline/InputReport.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Workbench/ScriptLabels.h"

namespace ZeltoTouch::Tools {
namespace {

using Step = Platform::GestureStep;

// splitmix64: the same numbers everywhere, unlike the standard library's distributions.
class SessionRandom {
public:
    explicit SessionRandom(uint64_t seed) noexcept : _state(seed) {}
    uint64_t next() noexcept {
        uint64_t z = (_state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A whole number from low to high, both included.
    uint32_t between(uint32_t low, uint32_t high) noexcept {
        // The range is computed in 64 bits, so between(0, UINT32_MAX) does not wrap to zero;
        // between(60, 220) is 60 plus next() modulo 161.
        return low + static_cast<uint32_t>(next() % (uint64_t{high} - low + 1));
    }
    // chance(15) is true for 15 of the 100 values between can return.
    bool chance(uint32_t percent) noexcept { return between(1, 100) <= percent; }

private:
    uint64_t _state;
};

constexpr std::array<PixelRegion, 3> kRegions = {PixelRegion::PlayPause, PixelRegion::VolumeUp, PixelRegion::VolumeDown};

PixelRegion anyRegion(SessionRandom& random) { return kRegions[random.between(0, kRegions.size() - 1)]; }

// One gesture, the kinds weighted as people use the buttons: mostly taps, then holds.
Step gesture(SessionRandom& random) {
    Step step;
    step.region = anyRegion(random);
    // Cumulative thresholds give the weights: 1–40 tap, 41–60 hold, 61–75 slide, 76–90 brush,
    // 91–100 palm.
    const uint32_t pick = random.between(1, 100);
    if (pick <= 40) {
        step.kind = Step::Kind::Tap;
        step.durationMs = random.between(60, 220);  // quick and slow fingers
    } else if (pick <= 60) {
        step.kind = Step::Kind::Hold;
        step.durationMs = random.between(900, 2200);
        // A hold lasts at least 900 ms, so the upper bound is at least 800 and the reset always
        // lands between 300 ms and 100 ms before the hold ends.
        if (random.chance(15)) step.resetAfterMs = random.between(300, step.durationMs - 100);
    } else if (pick <= 75) {
        step.kind = Step::Kind::Slide;
        // Redraws until the end region differs from the start; with three regions each try ends
        // the loop two times in three.
        do step.toRegion = anyRegion(random);
        while (step.toRegion == step.region);
        step.durationMs = random.between(700, 2000);
    } else if (pick <= 90) {
        step.kind = Step::Kind::Brush;
        step.durationMs = random.between(200, 500);
    } else {
        step.kind = Step::Kind::Palm;
        // The region drawn above is still consumed, so every kind uses the same first draw from
        // the stream.
        step.region = PixelRegion::None;
        step.durationMs = random.between(300, 900);
    }
    return step;
}

Step reset() {
    Step step;
    step.kind = Step::Kind::Reset;
    return step;
}

Step idle(uint32_t durationMs) {
    Step step;
    step.durationMs = durationMs;
    return step;
}

constexpr std::array<uint32_t, 3> kFramePeriodsMs = {8, 10, 12};

}  // namespace

SyntheticSession syntheticSession(uint64_t seed, uint64_t index) {
    // Mixing seed and index gives each index of a seed its own stream, and the same pair always
    // gives the same session.
    SessionRandom random(seed * 0x100000001B3u ^ index);
    SyntheticSession session;
    session.sensor.framePeriodMs = kFramePeriodsMs[random.between(0, kFramePeriodsMs.size() - 1)];
    session.sensor.startTimeMs = random.between(0, 3'600'000);
    session.sensor.noiseSeed = random.next();
    session.sensor.pressure = static_cast<float>(random.between(70, 130)) / 100.0f;
    session.sensor.fingerSpread = static_cast<float>(random.between(20, 32)) / 10.0f;
    session.sensor.noiseDeviation = static_cast<float>(random.between(2, 8));
    // Drift runs from −4 to +4 counts per second.
    session.sensor.driftCountsPerSecond = static_cast<float>(random.between(0, 8)) - 4.0f;
    const uint32_t gestures = random.between(6, 12);
    for (uint32_t i = 0; i < gestures; ++i) {
        session.script.steps.push_back(idle(random.between(300, 1500)));
        if (random.chance(5)) session.script.steps.push_back(reset());
        session.script.steps.push_back(gesture(random));
    }
    session.script.steps.push_back(idle(500));
    const uint32_t durationMs = session.script.durationMs();
    for (uint32_t gap = random.between(0, 2); gap > 0; --gap) {
        // The script holds at least six 300 ms pauses plus the closing 500 ms, so durationMs − 100
        // cannot wrap; each gap starts at least 100 ms before the end.
        const uint32_t from = random.between(0, durationMs - 100);
        // Gaps last 20–80 ms and may overlap one another.
        session.gaps.push_back({from, from + random.between(20, 80)});
    }
    return session;
}

LabelledRecording recordSyntheticSession(const SyntheticSession& session) {
    constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;
    PipelineRecording recording;
    recording.setMaxFrameCount(0);
    const auto lost = [&session](const Platform::SimulatedReport& report) {
        for (const SyntheticSession::FrameGap& gap : session.gaps) {
            if (report.scriptTimeMs >= gap.fromMs && report.scriptTimeMs < gap.toMs) return true;
        }
        return false;
    };
    Platform::SensorReportGenerator generator(session.script, session.sensor);
    while (auto report = generator.next()) {
        // Only image reports are lost in a gap; other reports pass through.
        if (report->bytes[0] == InputReport::Image::kReportID && lost(*report)) continue;
        // A report at script time 250 ms is stamped 1'000'000'000 + 250'000'000 = 1'250'000'000
        // ns, matching the labels' start.
        const uint64_t timeNs = kSyntheticRecordingStartNs + report->scriptTimeMs * kNanosecondsPerMillisecond;
        recording.handleInputReport(Util::machTimeFromNanoseconds(timeNs), report->bytes.data(), report->bytes.size());
    }
    const PropertyValue container = recording.jsonOrThrow();
    const auto bytes = container.bytes();
    return {std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            labelsOfScript(session.script, kSyntheticRecordingStartNs)};
}

}  // namespace ZeltoTouch::Tools
