/*
 * Collects what the inspect report shows of a replay and writes it as the JSON the report page
 * draws. frame() takes each delivered frame in a fixed order: its events first, explained with the
 * touch score the previous image left, then its image with the algorithm's state after it, then
 * any "Accel" metadata. Parameters are stored only when they differ from the last image's, so that
 * list holds changes rather than one entry per frame. json() writes everything on one time axis
 * measured from the summary's first timestamp, together with the sensor layout, constants,
 * defaults, overrides, scored labels and an optional comparison. timelineJSON() and scoringJSON()
 * write only parts of it, for a live page.
 */
#include "Tools/Inspect/InspectTrace.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <variant>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/Format.h"
#include "Host/JSONWriter.h"
#include "Platform/Simulation/SensorLayout.h"
#include "Shared/Algs/GestureState.h"
#include "Shared/Algs/RegionNames.h"
#include "Tools/Inspect/EventExplanation.h"
#include "Tools/Inspect/PageEventJSON.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/Workbench/Scores.h"

namespace ZeltoTouch::Tools {
namespace {

using Writer = PageWriter;

// A time on the page's axis; signed, as a frame may carry an earlier time than the first.
int64_t sinceOrigin(uint64_t timestampNs, uint64_t originNs) { return static_cast<int64_t>(timestampNs - originNs); }

// The length is passed explicitly, so the view need not be null-terminated and may hold embedded
// zeros.
void writeString(Writer& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The shortest text that reads back as the same float; JSON has no NaN or infinity: null.
void writeFloat(Writer& writer, float value) {
    if (!std::isfinite(value)) {
        writer.Null();
        return;
    }
    char text[32];
    // With no format given, to_chars writes the shortest round-trip form, and 32 bytes holds any
    // float's text.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    // Inserted as a raw number token, so the writer does not reformat the float through a double.
    writer.RawValue(text, static_cast<size_t>(end - text), rapidjson::kNumberType);
}

// One array holding one field of every element.
template <typename Element, typename Write>
void writeColumn(Writer& writer, std::string_view key, const std::vector<Element>& elements, Write write) {
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.StartArray();
    // The write callback must emit exactly one JSON value per element, so that index n of every
    // column refers to the same element.
    for (const Element& element : elements) write(element);
    writer.EndArray();
}

void writeChannels(Writer& writer) {
    writer.Key("channels");
    writer.StartArray();
    for (int channel = 0; channel < kPixelCount; ++channel) {
        writer.StartObject();
        writer.Key("name");
        // Channels are lettered in order: channel 0 is "A" and channel 2 is "C".
        const char name = static_cast<char>('A' + channel);
        writer.String(&name, 1);
        writer.Key("region");
        writer.Uint(static_cast<uint32_t>(regionOfChannel(channel)));
        writer.Key("electrodes");  // in the text picture's units: x 0 to 18, y 0 to 12
        writer.StartArray();
        for (const Platform::SurfacePoint& point : Platform::electrodesOfChannel(channel)) {
            writer.StartArray();
            writeFloat(writer, point.x);
            writeFloat(writer, point.y);
            writer.EndArray();
        }
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
}

// The regions' names, indexed by their numbers.
void writeRegionNames(Writer& writer) {
    writer.Key("regionNames");
    writer.StartArray();
    // The array position is the region number, so the page can look up the number written for each
    // channel's "region".
    for (const RegionNames& names : kRegionNames) writeString(writer, names.name);
    writer.EndArray();
}

void writeVirtualChannels(Writer& writer) {
    writer.Key("virtualChannels");  // names: the member channels' letters
    writer.StartArray();
    for (const std::string& name : VirtualImage().names) writeString(writer, name);
    writer.EndArray();
}

void writeKeyValue(Writer& writer, std::string_view key, std::string_view value) {
    writer.StartObject();
    writer.Key("key");
    writeString(writer, key);
    writer.Key("value");
    writeString(writer, value);
    writer.EndObject();
}

// The algorithm's tunables as a fresh pipeline has them, named as writes name them.
void writeDefaults(Writer& writer) {
    // A default-constructed Algs is only read here, so the values it reports are the built-in
    // defaults.
    const Algs algs;
    writer.Key("defaults");
    writer.StartArray();
    for (const AlgsStateKey& key : Algs::stateKeys()) {
        // Only keys that a write can set and getState can read are listed.
        if (!key.readable || !key.writable) continue;
        const std::string name(key.key);
        // The normalization factors are read one index at a time, as "domain.0", "domain.1" and so
        // on up to kVirtualPixelCount, and listed as one space-separated value.
        if (name.starts_with(kVirtualNormalizationFactorsDomain)) {
            std::string factors;
            for (int i = 0; i < kVirtualPixelCount; ++i) {
                const std::string factorKey = std::string(kVirtualNormalizationFactorsDomain) + "." + std::to_string(i);
                factors += (i ? " " : "") + valueText(algs.getState(factorKey));
            }
            // The "Algs." prefix makes these keys match how state writes and overrides name them.
            writeKeyValue(writer, "Algs." + name, factors);
        } else {
            writeKeyValue(writer, "Algs." + name, valueText(algs.getState(name)));
        }
    }
    writer.EndArray();
}

std::string_view verdictName(LabelMatch::Verdict verdict) {
    switch (verdict) {
        case LabelMatch::Verdict::Hit: return "hit";
        case LabelMatch::Verdict::Missed: return "missed";
        case LabelMatch::Verdict::WrongRegion: return "wrong region";
        case LabelMatch::Verdict::FalseTrigger: return "false trigger";
        case LabelMatch::Verdict::Resumed: return "resumed";
        case LabelMatch::Verdict::NoRegionChange: return "no region change";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// The labels with their outcomes, and each scored event's verdict.
void writeLabels(Writer& writer, const std::vector<InspectTrace::Event>& events,
                 const std::vector<GestureLabel>& labels, uint64_t origin) {
    // Only kind, region and time go into matching; the rule and the explanation play no part in
    // scoring.
    std::vector<ScoredEvent> scored;
    for (const InspectTrace::Event& e : events) scored.push_back({e.kind, e.region, e.timestampNs});
    const LabelMatch match = matchLabels(scored, labels, labelToleranceNs());
    // Labels may start before the first frame: times stay signed here.
    const auto ms = [origin](uint64_t ns) { return sinceOrigin(ns, origin); };

    writer.Key("labels");
    writer.StartArray();
    // match.labels holds one verdict per label, in the same order as labels, so index i serves
    // both.
    for (size_t i = 0; i < labels.size(); ++i) {
        const GestureLabel& label = labels[i];
        writer.StartObject();
        writer.Key("start");
        writeMilliseconds(writer, ms(label.startNs));
        writer.Key("end");
        writeMilliseconds(writer, ms(label.endNs));
        writer.Key("kind");
        writeString(writer, expectationOf(label.kind).name);
        writer.Key("regions");
        writer.StartArray();
        for (const int64_t region : label.regions) writeString(writer, regionName(region));
        writer.EndArray();
        writer.Key("outcome");
        writeString(writer, verdictName(match.labels[i]));
        writer.EndObject();
    }
    writer.EndArray();
    // trigger.event indexes the events array written in the timeline, so the page can link a
    // verdict to its event.
    writer.Key("triggers");  // each scored event: the index of its event, its label and its verdict
    writer.StartArray();
    for (const LabelMatch::Trigger& trigger : match.triggers) {
        writer.StartObject();
        writer.Key("event");
        writer.Uint64(trigger.event);
        writer.Key("label");
        // null when the event matched no label, as a false trigger does.
        if (trigger.label) writer.Uint64(*trigger.label); else writer.Null();
        writer.Key("verdict");
        writeString(writer, verdictName(trigger.verdict));
        writer.EndObject();
    }
    writer.EndArray();
}


// One cell of the trace's columns as the page reads it: times in milliseconds from the origin,
// a frame's channels as an array, which channels are active as a number (bit i: channel i).
class TraceCellWriter {
public:
    TraceCellWriter(Writer& writer, uint64_t origin) : _writer(writer), _origin(origin) {}

    // Every uint64_t cell is taken to be a timestamp in nanoseconds and is shifted to the origin.
    void operator()(uint64_t timestampNs) { writeMilliseconds(_writer, sinceOrigin(timestampNs, _origin)); }
    void operator()(uint32_t value) { _writer.Uint(value); }
    void operator()(int32_t value) { _writer.Int(value); }
    void operator()(float value) { writeFloat(_writer, value); }
    void operator()(const std::string& text) { writeString(_writer, text); }
    template <size_t Count>
    void operator()(const ChannelSet<Count>& channels) { _writer.Uint(channels.bits); }
    template <typename Value, size_t Count>
    void operator()(const std::array<Value, Count>& values) {
        _writer.StartArray();
        // Each element is written with Int, so Value must convert to int.
        for (const Value value : values) _writer.Int(value);
        _writer.EndArray();
    }

private:
    Writer& _writer;
    uint64_t _origin;
};

// Used both for the timeline's parameter changes and for the constants' fresh parameters, so both
// carry the same keys; the timestamp is left to the caller.
void writeParameterMembers(Writer& writer, const InspectTrace::Parameters& p) {
    writer.Key("activationThreshold");
    writeFloat(writer, p.activationThreshold);
    writer.Key("holdTimeoutMs");
    writer.Uint(p.holdTimeoutMs);
    writer.Key("holdScoreThreshold");
    writeFloat(writer, p.holdScoreThreshold);
    writer.Key("enableHoldSuppression");
    writer.Bool(p.enableHoldSuppression);
    writer.Key("enableTapSuppression");
    writer.Bool(p.enableTapSuppression);
}

// The frames, events and parameter changes, on the page's time axis (milliseconds from origin).
void writeTimeline(Writer& writer, const InspectTrace& trace, uint64_t origin) {
    const auto ms = [origin](uint64_t timestampNs) { return sinceOrigin(timestampNs, origin); };
    writer.Key("frames");
    writer.StartObject();
    TraceCellWriter cell(writer, origin);
    // Each on-page column becomes one array under "frames", with one cell per image. std::visit
    // resolves the member pointer held in column.field, and the cell writer picks its overload
    // from the member's type.
    for (const TraceColumn& column : kTraceColumns) {
        if (!(column.uses & kTraceOnPage)) continue;
        std::visit(
            [&](auto field) {
                writeColumn(writer, column.name, trace.images(), [&](const TraceFrame& frame) { cell(frame.*field); });
            },
            column.field);
    }
    writer.EndObject();

    writeColumn(writer, "events", trace.events(), [&](const InspectTrace::Event& e) {
        // startEventObject opens the object with the event's own fields; the rule and the
        // explanation are appended before it is closed here.
        startEventObject(writer, e.fields, origin);
        writer.Key("rule");
        writeString(writer, e.rule);
        writer.Key("why");
        writeString(writer, e.why);
        writer.EndObject();
    });

    // Holds only the changes that addImage recorded, and each one applies from its time until the
    // next.
    writeColumn(writer, "parameters", trace.parameters(), [&](const InspectTrace::Parameters& p) {
        writer.StartObject();
        writer.Key("t");
        writeMilliseconds(writer, ms(p.timestampNs));
        writeParameterMembers(writer, p);
        writer.EndObject();
    });
}

// What each gesture state means to a person reading the trace.
std::string_view gestureStateMeaning(GestureState state) {
    switch (state) {
        case GestureState::StartTouch: return "a channel just became active";
        case GestureState::Touching: return "touching, within the hold time";
        case GestureState::SuppressHold:
            return "past the hold time, but the touch score is below the hold threshold";
        case GestureState::StartHold: return "past the hold time with the touch score at or over its threshold";
        case GestureState::Holding: return "a hold goes on";
        case GestureState::EndHold: return "the hold's touch ended";
        case GestureState::Tap: return "a short touch passed the tap tests";
        case GestureState::SuppressTap: return "a short touch failed a tap test";
        case GestureState::EndTouch: return "a touch ended without tap or hold";
        // Idle has no meaning given and is left out of the legend below.
        case GestureState::Idle: break;
    }
    return {};
}

// The states a frame's label may start with, in the order a touch meets them (the legend's): a
// touch's first frame is the first.
void writeGestureStates(Writer& writer) {
    constexpr GestureState kShown[] = {GestureState::StartTouch, GestureState::Touching, GestureState::SuppressHold,
                                       GestureState::StartHold,  GestureState::Holding,  GestureState::EndHold,
                                       GestureState::Tap,        GestureState::SuppressTap, GestureState::EndTouch};
    writer.Key("gestureStates");
    writer.StartArray();
    for (const GestureState state : kShown) {
        writer.StartObject();
        writer.Key("name");
        writeString(writer, gestureStateName(state));
        writer.Key("meaning");
        writeString(writer, gestureStateMeaning(state));
        writer.Key("goesOn");  // a touch past its first frame that has not ended
        // True only for the four states that lie between a touch's start and its end.
        writer.Bool(state == GestureState::Touching || state == GestureState::SuppressHold ||
                    state == GestureState::StartHold || state == GestureState::Holding);
        writer.EndObject();
    }
    writer.EndArray();
}

// What the page computes with and would otherwise have to copy: the noise level, the tap
// score's weights, the gesture states and the parameters a fresh algorithm decides with.
void writeConstants(Writer& writer) {
    using Weights = HandStats;
    writer.Key("constants");
    writer.StartObject();
    writer.Key("noiseLevel");
    writer.Int(kNoiseLevel);
    writer.Key("tapScore");
    writer.StartObject();
    writer.Key("nonActivePixels");
    writeFloat(writer, Weights::kTapNonActivePixelsWeight);
    writer.Key("sd");
    writeFloat(writer, Weights::kTapSdWeight);
    writer.Key("ratio");
    writeFloat(writer, Weights::kTapTimeDurationRatioWeight);
    writer.Key("offset");
    writeFloat(writer, Weights::kTapScoreOffset);
    writer.EndObject();
    writeGestureStates(writer);
    // A default-constructed HandStats gives the parameters a fresh algorithm starts with.
    const HandStats fresh;
    writer.Key("parameters");
    writer.StartObject();
    // The timestamp of 0 is never written; writeParameterMembers leaves it out.
    writeParameterMembers(writer, {0, fresh.activationThreshold, fresh.holdTimeoutMs, fresh.holdScoreThreshold,
                                   fresh.enableHoldSuppression, fresh.enableTapSuppression});
    writer.EndObject();
    writer.EndObject();
}

}  // namespace

// A bytewise comparison makes two NaNs equal but +0 and -0 different; the timestamp is not
// compared.
bool InspectTrace::Parameters::sameAs(const Parameters& o) const {
    // Bit for bit: a NaN threshold written twice is no change.
    return std::memcmp(&activationThreshold, &o.activationThreshold, sizeof(float)) == 0 &&
           holdTimeoutMs == o.holdTimeoutMs &&
           std::memcmp(&holdScoreThreshold, &o.holdScoreThreshold, sizeof(float)) == 0 &&
           enableHoldSuppression == o.enableHoldSuppression && enableTapSuppression == o.enableTapSuppression;
}

void InspectTrace::frame(const DeliveredFrame& delivered) {
    const uint64_t timestampNs = delivered.frame.timestamp;
    // Events go in before the image, so their explanation reads the touch score of the previous
    // image. Only a frame that carries an image passes an image time.
    addEvents(timestampNs, delivered.events, delivered.algs,
              delivered.image ? std::optional(delivered.image->timestampMs) : std::nullopt);
    if (delivered.image) addImage(timestampNs, *delivered.image, delivered.algs);
    if (delivered.frame.type == RecordingFrame::Type::Metadata) {
        addMetadata(timestampNs, delivered.frame.key, delivered.frame.value);
    }
}

void InspectTrace::addImage(uint64_t timestampNs, const InputReport::Image& image, const Algs& algs) {
    const HandStats& hand = algs.handStats();
    _images.push_back(TraceFrame::of(timestampNs, image, algs));
    // Updated after the push, so the events of the next frame are explained with this frame's
    // score.
    _lastTouchScore = hand.touchScore;

    const Parameters parameters{timestampNs, hand.activationThreshold, hand.holdTimeoutMs, hand.holdScoreThreshold,
                                hand.enableHoldSuppression, hand.enableTapSuppression};
    // A run of 100 images with unchanged parameters adds one entry. The first image always adds
    // one.
    if (!_lastParameters || !_lastParameters->sameAs(parameters)) _parameters.push_back(parameters);
    // Stored even when nothing changed; only the timestamp differs, and sameAs ignores it.
    _lastParameters = parameters;
}

void InspectTrace::addEvents(uint64_t timestampNs, const HIDEventList& events, const Algs& algs,
                             std::optional<uint32_t> imageTimeMs) {
    for (const HIDEventRef& event : events) {
        // Null event references are skipped, so they add no event.
        if (!event) continue;
        const std::string_view kind = eventKind(*event);
        // A frame without an image explains its events with a device time of 0.
        EventExplanation explanation = explainEvent(kind, algs, imageTimeMs.value_or(0), _lastTouchScore);
        // In a frame without an image, every event except the firmware reset itself has its "why"
        // replaced.
        if (!imageTimeMs && kind != "firmware-reset") {
            explanation.why = "the firmware reset ends the touch in progress, as a frame without contact would";
        }
        // Events without a region get region 0, which matches the Event field's convention.
        _events.push_back({timestampNs, std::string(kind), hasRegion(*event) ? regionOf(*event) : 0,
                           eventJSONFields(*event, timestampNs), std::move(explanation.rule),
                           std::move(explanation.why)});
    }
}

void InspectTrace::addMetadata(uint64_t timestampNs, std::string_view key, const PropertyValue& value) {
    if (key != "Accel" || !value.isDictionary()) return;
    _accel.push_back({timestampNs, value.get("X").toFloat(), value.get("Y").toFloat(), value.get("Z").toFloat()});
}

std::string InspectTrace::json(std::string_view source, const RecordingSummary& summary,
                               const PropertyValue& finalStats) const {
    // When the summary has no first timestamp, the origin is 0 and times stay absolute.
    const uint64_t origin = summary.firstTimestampNs().value_or(0);
    const auto ms = [origin](uint64_t timestampNs) { return sinceOrigin(timestampNs, origin); };

    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("source");
    writeString(writer, source);
    writer.Key("summary");
    const std::string summaryJSON = summary.json();
    // The summary's JSON is inserted without being parsed, so it must already be one complete
    // object.
    writer.RawValue(summaryJSON.data(), summaryJSON.size(), rapidjson::kObjectType);
    writer.Key("finalStats");
    // null is written when the final statistics cannot be written as JSON.
    if (!writeJSON(writer, finalStats, 1)) writer.Null();
    writeChannels(writer);
    writeRegionNames(writer);
    writeVirtualChannels(writer);
    writeConstants(writer);

    writeTimeline(writer, *this, origin);

    writer.Key("settings");
    writer.StartObject();
    writeDefaults(writer);
    // Each override is listed under its own key, with its value as text.
    writeColumn(writer, "overrides", _overrides,
                [&](const StateWrite& w) { writeKeyValue(writer, w.key, valueText(w.value)); });
    writer.EndObject();

    // Labels and triggers appear only after setLabels; the comparison appears only when one has
    // been set.
    if (_labels) writeLabels(writer, _events, *_labels, origin);  // in score's windows
    if (!_comparison.empty()) {
        writer.Key("compare");
        writer.RawValue(_comparison.data(), _comparison.size(), rapidjson::kObjectType);
    }

    // Four parallel columns over the same samples: index n of t, x, y and z is one reading.
    writer.Key("accel");
    writer.StartObject();
    writeColumn(writer, "t", _accel, [&](const AccelSample& s) { writeMilliseconds(writer, ms(s.timestampNs)); });
    writeColumn(writer, "x", _accel, [&](const AccelSample& s) { writeFloat(writer, s.x); });
    writeColumn(writer, "y", _accel, [&](const AccelSample& s) { writeFloat(writer, s.y); });
    writeColumn(writer, "z", _accel, [&](const AccelSample& s) { writeFloat(writer, s.z); });
    writer.EndObject();

    // The summary's markers again, on the page's time axis.
    writeColumn(writer, "stateWrites", summary.stateWrites(), [&](const RecordingSummary::RecordedWrite& w) {
        writer.StartObject();
        writer.Key("t");
        writeMilliseconds(writer, ms(w.timestampNs));
        writer.Key("key");
        writeString(writer, w.key);
        writer.Key("value");
        writeString(writer, valueText(w.value));
        writer.EndObject();
    });
    writeColumn(writer, "firmwareEvents", summary.firmwareEvents(), [&](const RecordingSummary::FirmwareEvent& e) {
        writer.StartObject();
        writer.Key("t");
        writeMilliseconds(writer, ms(e.timestampNs));
        writer.Key("event");
        writer.Uint(e.event);
        writer.EndObject();
    });
    // Each gap gives the frame numbers on either side of a break in the numbering.
    writeColumn(writer, "gaps", summary.gaps(), [&](const RecordingSummary::Gap& g) {
        writer.StartObject();
        writer.Key("t");
        writeMilliseconds(writer, ms(g.timestampNs));
        writer.Key("previousFrameNumber");
        writer.Uint(g.previousFrameNumber);
        writer.Key("frameNumber");
        writer.Uint(g.frameNumber);
        writer.EndObject();
    });
    writer.EndObject();
    // The explicit size copies the whole buffer, including any embedded zero bytes.
    return {buffer.GetString(), buffer.GetSize()};
}

std::string InspectTrace::scoringJSON(uint64_t originNs) const {
    // An empty string, not an empty object, means there are no labels.
    if (!_labels) return {};
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    // The caller passes the origin, so these times line up with the page's axis.
    writeLabels(writer, _events, *_labels, originNs);
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

std::string InspectTrace::timelineJSON(uint64_t originNs) const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    // The same writer that json() uses, so a live page can append these batches to a full report.
    writeTimeline(writer, *this, originNs);
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

// The last touch score and the last parameters are kept, so after a clear the next image adds a
// parameter entry only if something changed.
void InspectTrace::clear() {
    _images.clear();
    _events.clear();
    _accel.clear();
    _parameters.clear();
}

}  // namespace ZeltoTouch::Tools
