#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Pipeline/InputReport.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Engine/FrameTrace.h"
#include "Tools/Engine/SessionObserver.h"
#include "Tools/Formats/RecordingSummary.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/Labels.h"

namespace ZeltoTouch::Tools {

// What the inspect report shows of a replay, collected frame by frame as the pipeline handles
// them: each image with the algorithm's state after it (the trace's columns, FrameTrace.h), the
// gesture events, and accelerometer samples. Its JSON form is the data the report page draws; with
// each event it keeps why the algorithm produced it, and it keeps the parameters in force whenever
// they change.
class InspectTrace final : public SessionObserver {
public:
    struct Event {
        uint64_t timestampNs = 0;
        std::string kind;  // as in replay's jsonl lines
        int64_t region = 0;  // 0 for an event without one
        EventFields fields;  // replay's jsonl line of the event
        std::string rule;  // the gesture decision table's row that fired (EventExplanation.h)
        std::string why;
    };
    // The parameters the algorithm decides with, from a frame on.
    struct Parameters {
        uint64_t timestampNs = 0;
        float activationThreshold = 0;
        uint32_t holdTimeoutMs = 0;
        float holdScoreThreshold = 0;
        bool enableHoldSuppression = false;
        bool enableTapSuppression = false;

        bool sameAs(const Parameters& other) const;
    };
    struct AccelSample {
        uint64_t timestampNs = 0;
        float x = 0, y = 0, z = 0;  // in g
    };

    // A session's frame: its events, its image and its accelerometer sample, in that order.
    void frame(const DeliveredFrame& delivered) override;

    // Call addEvents for a frame's events before addImage for its image: the explanation of a
    // gesture's end reads the touch score the frame before left.
    void addImage(uint64_t timestampNs, const InputReport::Image& image, const Algs& algs);
    // imageTimeMs: the device time of the image that produced the events; none for a firmware reset.
    void addEvents(uint64_t timestampNs, const HIDEventList& events, const Algs& algs,
                   std::optional<uint32_t> imageTimeMs);
    // Keeps "Accel" samples (a dictionary of "X", "Y", "Z"); other metadata is ignored.
    void addMetadata(uint64_t timestampNs, std::string_view key, const PropertyValue& value);

    const std::vector<TraceFrame>& images() const noexcept { return _images; }
    const std::vector<Event>& events() const noexcept { return _events; }
    const std::vector<AccelSample>& accelSamples() const noexcept { return _accel; }
    const std::vector<Parameters>& parameters() const noexcept { return _parameters; }

    // What the page lists as the settings in force: the writes made before the first frame
    // (--set), shown beside the defaults and the recording's own writes.
    void setOverrides(std::vector<StateWrite> overrides) { _overrides = std::move(overrides); }
    // The recording's gesture labels, drawn and marked hit, missed or wrong region.
    void setLabels(std::vector<GestureLabel> labels) { _labels = std::move(labels); }
    const std::vector<StateWrite>& overrides() const noexcept { return _overrides; }
    // {"labels": [...], "triggers": [...]}: the labels with their outcomes against this trace's
    // events, as the page's data holds them; empty without labels.
    std::string scoringJSON(uint64_t originNs) const;
    // A second run to draw beside this one (RunComparison.h), as the page's "compare" object.
    void setComparison(std::string comparisonJSON) { _comparison = std::move(comparisonJSON); }

    // The page's data: times in milliseconds since the recording's first frame, the summary,
    // the final statistics ({"EventStats": ..., "DebugInfo": ...}) and the sensor's layout.
    std::string json(std::string_view source, const RecordingSummary& summary, const PropertyValue& finalStats) const;
    // Only {"frames", "events", "parameters"}, times in milliseconds since originNs: what a live
    // page appends.
    std::string timelineJSON(uint64_t originNs) const;
    // Forgets the frames, events, samples and parameter changes collected (a live feed sends them
    // in batches); what explains the next event and tells a parameter change stays.
    void clear();

private:
    std::vector<TraceFrame> _images;
    std::vector<Event> _events;
    std::vector<AccelSample> _accel;
    std::vector<Parameters> _parameters;
    float _lastTouchScore = 0;  // the last image frame's
    std::optional<Parameters> _lastParameters;
    std::vector<StateWrite> _overrides;
    std::optional<std::vector<GestureLabel>> _labels;
    std::string _comparison;
};

}  // namespace ZeltoTouch::Tools
