/*
 * Replays a recording offline and turns the result into Python. captureReplay builds a fast replay
 * session with the settings and attaches an event collector. With describe, it also attaches a
 * per-image description callback and a trace collector. It runs the session to the end, then reads
 * the events, trace, virtual-pixel names, final stats and skipped writes into a ReplayCapture.
 * captureReplay uses only C++ types, so it can run with the GIL released. toPython then builds the
 * dict while holding the GIL.
 */
#include "Python/ReplayCapture.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "Python/NumpyColumns.h"
#include "Python/PythonValues.h"
#include "Tools/Engine/EventCollector.h"
#include "Tools/Engine/OfflineSession.h"

namespace ZeltoTouch::Python {
namespace {

py::dict descriptionRecord(const Tools::FrameDescription& description) {
    py::dict record;  // the members of the describe line, in its order
    record["frame"] = description.frameNumber;
    record["timeMs"] = description.timeMs;
    record["touch"] = description.touch;
    record["virtual"] = description.virtualState;
    return record;
}

// A trace column as a numpy array of the field's own type, one row per frame for a field holding
// each channel's value; which channels are active as one bool per channel.
template <typename Field>
py::object arrayOf(const std::vector<Tools::TraceFrame>& frames, Field Tools::TraceFrame::* field) {
    // The branch is chosen at compile time. A numeric field becomes one numpy column and a string
    // field a list of str. A type with a count becomes one row of per-channel active flags read
    // through has(i). Anything else is treated as a fixed-size array and becomes one row per
    // frame.
    if constexpr (std::is_arithmetic_v<Field>) {
        return column(frames, [field](const Tools::TraceFrame& frame) { return frame.*field; });
    } else if constexpr (std::is_same_v<Field, std::string>) {
        py::list texts;
        for (const Tools::TraceFrame& frame : frames) texts.append(frame.*field);
        return texts;
    } else if constexpr (requires { Field::count; }) {
        return rows(frames, [field](const Tools::TraceFrame& frame) {
            std::array<bool, Field::count> active{};
            // With a count of 15, each frame gives a row of 15 bools, true where the channel is
            // active.
            for (size_t i = 0; i < active.size(); ++i) active[i] = (frame.*field).has(i);
            return active;
        });
    } else {
        return rows(frames, [field](const Tools::TraceFrame& frame) { return frame.*field; });
    }
}

// The trace's columns that Python reads (Tools/Engine/FrameTrace.h), and the virtual channels' names.
py::dict traceArrays(const ReplayCapture& capture) {
    py::dict trace;
    for (const Tools::TraceColumn& column : Tools::kTraceColumns) {
        // The uses field is a bit mask, so only the columns flagged for Python are exported.
        if (!(column.uses & Tools::kTraceInPython)) continue;
        trace[py::str(column.name.data(), column.name.size())] =
            std::visit([&](auto field) { return arrayOf(capture.trace, field); }, column.field);
    }
    trace["virtualNames"] = capture.virtualNames;
    return trace;
}

}  // namespace

ReplayCapture captureReplay(PipelineRecording recording, std::vector<Tools::StateWrite> settings, bool describe) {
    ReplayCapture capture;
    capture.described = describe;
    Tools::OfflineSession session = Tools::fastReplay(std::move(recording), std::move(settings));
    Tools::EventCollector events;
    Tools::TraceCollector trace;
    session.attach(events);
    // The description callback and the trace collector are attached only when describe is set.
    if (describe) {
        // Capturing capture by reference is valid because run() finishes before this function
        // returns.
        session.attach([&capture](const Tools::DeliveredFrame& delivered) {
            // Frames that carry no image add no description.
            if (!delivered.image) return;
            capture.descriptions.push_back(Tools::FrameDescription::of(delivered.algs, *delivered.image));
        });
        session.attach(trace);
    }
    session.run();
    // Each collected event becomes the same fields as its jsonl line, in the same order.
    for (const Tools::CollectedEvent& event : events.events()) {
        capture.events.push_back(Tools::eventJSONFields(*event.event, event.timestampNs));
    }
    capture.trace = trace.takeFrames();
    for (const VirtualPixel& pixel : session.pipeline().algs().virtualPixels()) {
        capture.virtualNames.push_back(pixel.name);
    }
    capture.stats = Tools::FinalStats::of(session.pipeline());
    capture.skippedWrites = session.skippedWrites();
    return capture;
}

py::dict toPython(const ReplayCapture& capture) {
    py::list events;
    for (const Tools::EventFields& fields : capture.events) events.append(toPython(fields));
    py::dict stats;
    stats["EventStats"] = toPython(capture.stats.eventStats);
    stats["DebugInfo"] = toPython(capture.stats.debugInfo);
    py::dict result;
    result["events"] = events;
    result["stats"] = stats;
    // Both keys are always present; they stay None unless the capture was described.
    result["descriptions"] = py::none();
    result["trace"] = py::none();
    if (capture.described) {
        py::list descriptions;
        for (const Tools::FrameDescription& description : capture.descriptions) {
            descriptions.append(descriptionRecord(description));
        }
        result["descriptions"] = descriptions;
        result["trace"] = traceArrays(capture);
    }
    return result;
}

}  // namespace ZeltoTouch::Python
