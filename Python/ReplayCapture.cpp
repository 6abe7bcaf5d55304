#include "Python/ReplayCapture.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Python/NumpyColumns.h"
#include "Python/PythonValues.h"
#include "Tools/Support/ReplaySession.h"

namespace ZeltoTouch::Python {
namespace {

using ImageFrame = Tools::InspectTrace::ImageFrame;

VirtualChannels virtualChannelsOf(const Algs& algs) {
    VirtualChannels channels;
    const auto& pixels = algs.virtualPixels();
    for (size_t i = 0; i < channels.values.size() && i < pixels.size(); ++i) {
        channels.values[i] = pixels[i].value;
        channels.active[i] = pixels[i].active;
    }
    return channels;
}

py::dict descriptionRecord(const Tools::FrameDescription& description) {
    py::dict record;  // the members of the describe line, in its order
    record["frame"] = description.frameNumber;
    record["timeMs"] = description.timeMs;
    record["touch"] = description.touch;
    record["virtual"] = description.virtualState;
    return record;
}

// The inspect trace's columns under the names its page data uses, plus the virtual channels.
py::dict traceArrays(const ReplayCapture& capture) {
    const auto& images = capture.trace.images();
    py::dict trace;
    trace["t"] = column(images, [](const ImageFrame& f) { return f.timestampNs; });
    trace["frame"] = column(images, [](const ImageFrame& f) { return f.frameNumber; });
    trace["timeMs"] = column(images, [](const ImageFrame& f) { return f.timeMs; });
    trace["raw"] = rows(images, [](const ImageFrame& f) { return f.raw; });
    trace["scaled"] = rows(images, [](const ImageFrame& f) { return f.scaled; });
    trace["active"] = rows(images, [](const ImageFrame& f) {
        std::array<bool, kPixelCount> active{};
        for (size_t i = 0; i < active.size(); ++i) active[i] = (f.activeChannels >> i) & 1u;
        return active;
    });
    trace["touchScore"] = column(images, [](const ImageFrame& f) { return f.touchScore; });
    trace["frameScore"] = column(images, [](const ImageFrame& f) { return f.frameScore; });
    trace["tapScore"] = column(images, [](const ImageFrame& f) { return f.tapScore; });
    trace["sd"] = column(images, [](const ImageFrame& f) { return f.sd; });
    trace["tsd"] = column(images, [](const ImageFrame& f) { return f.tsd; });
    trace["timeDurationRatio"] = column(images, [](const ImageFrame& f) { return f.timeDurationRatio; });
    trace["nonActivePixels"] = column(images, [](const ImageFrame& f) { return f.nonActivePixels; });
    trace["region"] = column(images, [](const ImageFrame& f) { return f.region; });
    py::list labels;
    for (const ImageFrame& frame : images) labels.append(frame.label);
    trace["label"] = labels;
    trace["virtual"] = rows(capture.virtualChannels, [](const VirtualChannels& v) { return v.values; });
    trace["virtualActive"] = rows(capture.virtualChannels, [](const VirtualChannels& v) { return v.active; });
    trace["virtualNames"] = capture.virtualNames;
    return trace;
}

}  // namespace

ReplayCapture captureReplay(PipelineRecording recording, std::vector<Tools::StateWrite> settings, bool describe) {
    ReplayCapture capture;
    capture.described = describe;
    Tools::ReplaySession session(std::move(recording), Tools::ReplayOptions{.fast = true, .stateWrites = settings});
    const Algs& algs = session.pipeline().algs();
    session.run([&](const Tools::DeliveredFrame& delivered) {
        for (const HIDEventRef& event : delivered.events) {
            if (event) capture.events.push_back(Tools::eventJSONFields(*event, delivered.frame.timestamp));
        }
        if (!describe || !delivered.image) return;
        capture.descriptions.push_back(Tools::FrameDescription::of(algs, *delivered.image));
        capture.trace.addImage(delivered.frame.timestamp, *delivered.image, algs);
        capture.virtualChannels.push_back(virtualChannelsOf(algs));
    });
    for (const VirtualPixel& pixel : algs.virtualPixels()) capture.virtualNames.push_back(pixel.name);
    capture.stats = Tools::FinalStats::of(session.pipeline());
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
