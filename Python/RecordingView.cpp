/*
 * Backs the Python Recording type. read loads a recording file with the GIL released. The other
 * methods build Python values from the loaded file, which is never changed afterwards. frames and
 * images walk the frames in play order: frames gives one dict per frame, and images gives numpy
 * columns for the image reports that parse. info formats the recording summary the command prints.
 */
#include "Python/RecordingView.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "Python/NumpyColumns.h"
#include "Python/PythonValues.h"
#include "Shared/Pipeline/InputReport.h"
#include "Tools/Formats/RecordingSummary.h"

namespace ZeltoTouch::Python {
namespace {

using Frame = PipelineRecording::Frame;

struct TimedImage {
    uint64_t timestampNs;
    InputReport::Image image;
};

}  // namespace

RecordingView RecordingView::read(const std::string& path, uint64_t maxSize) {
    // No Python object is touched while the GIL is released; the loaded file is moved into the
    // view inside processRecording.
    py::gil_scoped_release unlocked;
    RecordingView view{path, {}};
    Tools::processRecording(path, [&] { view.file = Tools::loadRecordingFile(path, maxSize); });
    return view;
}

py::list RecordingView::frames() const {
    py::list list;
    for (const Frame* frame : Tools::framesInPlayOrder(file.recording.frames())) {
        py::dict record;
        const std::string_view kind = frameTypeName(frame->type);
        record["kind"] = py::str(kind.data(), kind.size());
        record["t"] = frame->timestamp;
        if (frame->type == Frame::Type::InputReport) {
            record["report"] = py::bytes(reinterpret_cast<const char*>(frame->data.data()), frame->data.size());
        } else {
            // The key goes through PropertyValue::string so that it is decoded as string values
            // are, and invalid UTF-8 survives as surrogate escapes.
            record["key"] = toPython(PropertyValue::string(frame->key));
            record["value"] = toPython(frame->value);
        }
        list.append(record);
    }
    return list;
}

py::dict RecordingView::images() const {
    std::vector<TimedImage> images;
    for (const Frame* frame : Tools::framesInPlayOrder(file.recording.frames())) {
        if (frame->type != Frame::Type::InputReport) continue;
        // An input report that does not parse as an image is skipped, so the arrays can be shorter
        // than the count of InputReport frames.
        if (auto image = InputReport::Image::parse(frame->data.data(), frame->data.size())) {
            images.push_back({frame->timestamp, *image});
        }
    }
    py::dict arrays;
    // All five arrays are built from the same vector, so index i in each of them belongs to the
    // same image.
    arrays["t"] = column(images, [](const TimedImage& i) { return i.timestampNs; });
    arrays["frame"] = column(images, [](const TimedImage& i) { return i.image.frameNumber; });
    arrays["timeMs"] = column(images, [](const TimedImage& i) { return i.image.timestampMs; });
    arrays["signed"] = rows(images, [](const TimedImage& i) { return i.image.signedPixels; });
    arrays["unsigned"] = rows(images, [](const TimedImage& i) { return i.image.unsignedPixels; });
    return arrays;
}

std::string RecordingView::info(const std::string& format) const {
    // An unknown format is rejected before the summary is built. JSON output gets a trailing
    // newline, while text output is returned as it is.
    if (format != "text" && format != "json") {
        throw std::invalid_argument("format: \"text\" or \"json\", not \"" + format + "\"");
    }
    const Tools::RecordingSummary summary = Tools::RecordingSummary::of(file.recording, file.containerVersion);
    return format == "json" ? summary.json() + "\n" : summary.text();
}

}  // namespace ZeltoTouch::Python
