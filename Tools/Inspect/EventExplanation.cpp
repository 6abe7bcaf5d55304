/*
 * Turns the algorithm's state, read right after a frame that produced an event, into a short rule
 * name and a one-line reason. explainEvent picks the case from the decision-table row that
 * Algs::lastRule reports. The helpers above it render the pieces that several rows share: the
 * channels that crossed the threshold, the tap score with its weights, the failed tap tests and
 * the comparison with the hold threshold. A firmware reset is recognised by its kind string alone
 * and reads no state. Rows that produce no event fall through to an empty explanation.
 */
#include "Tools/Inspect/EventExplanation.h"

#include <functional>
#include <map>
#include <optional>

#include "Host/Format.h"
#include "Tools/Formats/EventNames.h"

namespace ZeltoTouch::Tools {
namespace {

// "%.5g" keeps at most five significant digits and drops trailing zeros, so 0.123456 prints as
// 0.12346 and 350.0 prints as 350.
std::string number(float value) { return format("%.5g", static_cast<double>(value)); }

// Device times are unsigned and can wrap, so the unsigned difference is read back as signed; an
// end 10 ms before the start gives 4294967286, which is shown as -10.
int32_t signedMs(uint32_t difference) { return static_cast<int32_t>(difference); }

std::string regionText(PixelRegion region) { return regionName(static_cast<int64_t>(region)); }

// Real channels are lettered by their index, so index 0 is A and index 2 is C.
std::string nameOf(const Pixel& pixel) { return std::string(1, static_cast<char>('A' + pixel.index)); }
std::string nameOf(const VirtualPixel& pixel) { return pixel.name; }  // its member letters

// The channels active after the frame with their scaled values, strongest first, at most four:
// "channels A at 350, B at 290 and 2 more".
template <typename Channels>
std::string strongestActive(const Channels& channels, const char* kind) {
    // The map is ordered by value with std::greater, so iteration runs strongest first; a multimap
    // keeps channels that share a value instead of dropping one of them.
    std::multimap<int32_t, std::string, std::greater<>> active;
    for (const auto& pixel : channels) {
        if (pixel.active) active.emplace(pixel.value, nameOf(pixel));
    }
    std::string text;
    size_t listed = 0;
    // Only the first entry carries the kind, and it gets a plural "s" only when more than one
    // channel is active.
    for (auto it = active.begin(); it != active.end() && listed < 4; ++it, ++listed) {
        appendFormat(text, "%s%s%s %s at %d", text.empty() ? "" : ", ", listed ? "" : kind,
                     listed == 0 && active.size() > 1 ? "s" : "", it->second, it->first);
    }
    // With six channels active, four are listed and " and 2 more" is added.
    if (active.size() > listed) appendFormat(text, " and %zu more", active.size() - listed);
    return text;
}

// Which channels crossed the threshold, real and virtual, with their scaled values. A touch
// that only a virtual channel (a sum of neighbours) saw says so, with the strongest real
// channel, so that the text matches a picture where no real channel reaches the threshold.
std::string channelsThatCrossed(const Algs& algs) {
    const std::string real = strongestActive(algs.pixels(), "channel");
    const std::string virtuals = strongestActive(algs.virtualPixels(), "virtual channel");
    // Real channels come first, followed by the virtual ones after "; " when there are any.
    if (!real.empty()) return virtuals.empty() ? real : real + "; " + virtuals;
    if (virtuals.empty()) return "no channel is active after the frame";
    // This point is reached only when a virtual channel is active and no real one is; the
    // strongest real channel is found by scaled value, and on a tie the earlier channel is kept.
    std::optional<Pixel> strongest;
    for (const Pixel& pixel : algs.pixels()) {
        if (!strongest || pixel.value > strongest->value) strongest = pixel;
    }
    return format("%s, while no real channel did (the strongest, %s, at %d)", virtuals, nameOf(*strongest),
                  strongest->value);
}

// The tap score with the features behind it.
std::string tapFeatures(const HandStats& h) {
    using Weights = HandStats;  // the score's own weights, not a copy of them
    // The weights are static constants of HandStats, while the score and features are the values
    // the algorithm stored; the text shows them and does not recompute the score.
    return format("tap score %s = %s×non-active pixels %d + %s×sd %s + %s×ratio %s − %s, tsd %s",
                  number(h.tapSVMScore), number(Weights::kTapNonActivePixelsWeight), h.nonActivePixels,
                  number(Weights::kTapSdWeight), number(h.sd), number(Weights::kTapTimeDurationRatioWeight),
                  number(h.timeDurationRatio), number(Weights::kTapScoreOffset), number(h.tsd));
}

// The tap rejection tests that failed, in the order the algorithm lists them.
std::string failedTapTests(const HandStats& h) {
    // The failed tests are joined with ", "; the result is empty when no test fails.
    std::string failed;
    const auto add = [&failed](bool fails, const std::string& text) {
        if (fails) failed += (failed.empty() ? "" : ", ") + text;
    };
    // tsd must be strictly positive, and the other values only non-negative, which matches the
    // verdict text of the Tap row.
    add(h.tsd <= 0, format("tsd %s ≤ 0", number(h.tsd)));
    add(h.sd < 0, format("sd %s < 0", number(h.sd)));
    add(h.nonActivePixels < 0, format("non-active pixels %d < 0", h.nonActivePixels));
    add(h.timeDurationRatio < 0, format("ratio %s < 0", number(h.timeDurationRatio)));
    add(h.tapSVMScore < 0, format("tap score %s < 0", number(h.tapSVMScore)));
    return failed;
}

// The caller chooses the score: the current one when a hold starts, or the previous frame's score
// after a touch has ended.
std::string holdThresholdText(const HandStats& h, float touchScore) {
    if (!h.enableHoldSuppression) return "hold suppression off";
    return format("touch score %s %s hold threshold %s", number(touchScore),
                  touchScore < h.holdScoreThreshold ? "<" : "≥", number(h.holdScoreThreshold));
}

}  // namespace

EventExplanation explainEvent(std::string_view kind, const Algs& algs, uint32_t timeMs, float lastTouchScore) {
    if (kind == "firmware-reset") {
        return {"firmware", "the sensor's firmware reported a reset; a touch in progress ends"};
    }
    const HandStats& h = algs.handStats();
    // touchMs is the length of a finished touch; heldMs runs to the deciding frame, because a hold
    // starts while the touch is still going.
    const int32_t touchMs = signedMs(h.touchEndMs - h.touchStartMs);
    const int32_t heldMs = signedMs(timeMs - h.touchStartMs);
    const GestureRule rule = algs.lastRule();
    // Every gesture row is paired with the row's text from gestureRuleText.
    const auto because = [rule](std::string why) { return EventExplanation{gestureRuleText(rule), std::move(why)}; };
    switch (rule) {
        case GestureRule::TouchStarts:
            return because(format("crossed the activation threshold %s (scaled value over it, with hysteresis): %s; "
                                  "region %s",
                                  number(h.activationThreshold), channelsThatCrossed(algs),
                                  regionText(h.activeRegion)));
        case GestureRule::HoldStarts:
            return because(format("touching for %d ms > hold time %u ms; %s", heldMs, h.holdTimeoutMs,
                                  holdThresholdText(h, h.touchScore)));
        case GestureRule::HoldMoves:
            return because(format("the strongest channel moved from %s to %s; the new region's share grew past %s× "
                                  "(the switch gain)",
                                  regionText(h.previousRegion), regionText(h.activeRegion),
                                  number(h.regionSwitchGain)));
        case GestureRule::HoldEnds:
            return because(format("no channel active any more: held %d ms in %s", touchMs, regionText(h.activeRegion)));
        case GestureRule::Tap: {
            const std::string verdict = !h.enableTapSuppression ? "tap suppression off"
                                        : "no tap test failed (tap score ≥ 0, sd ≥ 0, tsd > 0, ratio ≥ 0, "
                                          "non-active pixels ≥ 0)";
            return because(format("the touch ended after %d ms, within the hold time %u ms; %s; %s", touchMs,
                                  h.holdTimeoutMs, verdict, tapFeatures(h)));
        }
        case GestureRule::NeitherTapNorHold:
            // This row covers two outcomes, told apart by whether the hold time had elapsed:
            // either the hold was suppressed or tap rejection fired. It uses lastTouchScore
            // because the frame that ends the gesture clears the touch score.
            if (h.wasHoldTimeElapsed) {
                return because(format("the touch lasted %d ms, past the hold time %u ms, but the hold was suppressed: "
                                      "%s",
                                      touchMs, h.holdTimeoutMs, holdThresholdText(h, lastTouchScore)));
            }
            return because(format("the touch ended after %d ms, within the hold time %u ms, and tap rejection fired: "
                                  "%s; %s",
                                  touchMs, h.holdTimeoutMs, failedTapTests(h), tapFeatures(h)));
        case GestureRule::HoldGoesOn:
        case GestureRule::StillTouching:
        case GestureRule::Idle:
        // These rows, and any rule value the switch does not list, yield an empty rule and an
        // empty reason.
        case GestureRule::SilentEnd: break;  // these rows produce no event
    }
    return {"", ""};
}

}  // namespace ZeltoTouch::Tools
