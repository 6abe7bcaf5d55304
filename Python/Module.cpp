// zeltotouch._core: the zelto-touch engine for Python. The functions here do what the commands
// of the same names do, through the same zelto_tools code; zeltotouch/__init__.py wraps their
// results in a few plain Python classes.
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"
#include "Python/PythonValues.h"
#include "Python/RecordingView.h"
#include "Python/ReplayCapture.h"
#include "Python/Workbench.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Python {
namespace {

// Replays a Recording, or the recording file at a path, with the GIL released: replays on other
// threads run at the same time, each on its own pipeline and its own copy of the frames.
py::dict replay(const py::object& recording, const py::object& settings, bool describe, uint64_t maxSize) {
    std::vector<Tools::StateWrite> writes = stateWritesOf(settings);
    ReplayCapture capture;
    if (py::isinstance<RecordingView>(recording)) {
        const auto& view = recording.cast<const RecordingView&>();
        py::gil_scoped_release unlocked;
        Tools::processRecording(view.path,
                                [&] { capture = captureReplay(view.file.recording, std::move(writes), describe); });
    } else {
        const std::string path = pathOf(recording);
        py::gil_scoped_release unlocked;
        Tools::processRecording(path, [&] {
            capture = captureReplay(Tools::loadRecordingFile(path, maxSize).recording, std::move(writes), describe);
        });
    }
    printNotice(Tools::skippedWritesNotice(capture.skippedWrites));
    return toPython(capture);
}

py::list params() {
    py::list keys;
    for (const Tools::TunableDescription& description : Tools::tunableDescriptions()) {
        keys.append(toPython(description.value()));
    }
    return keys;
}

}  // namespace
}  // namespace ZeltoTouch::Python

PYBIND11_MODULE(_core, module) {
    using namespace ZeltoTouch;
    using namespace ZeltoTouch::Python;
    using namespace pybind11::literals;
    module.doc() = "The zelto-touch engine: read, replay, params, score, sweep (see the zeltotouch package)";
    module.attr("__version__") = ZELTO_TOUCH_VERSION;
    module.attr("DEFAULT_MAX_SIZE") = Tools::kDefaultMaxRecordingFileSize;
    // What the command installs before any work: replays write their settings at the host's time,
    // and the algorithm logs through the platform's sink (quiet unless ZELTO_TOUCH_LOG asks).
    Platform::installMonotonicClock();
    Platform::installDefaultLogging();
    // Readies numpy's C API now, while the import runs alone: its first use finds it through a
    // static initialiser that imports numpy, and two threads making their first arrays at once
    // would deadlock there (one waiting for the initialiser while holding the GIL it needs).
    py::dtype::of<int16_t>();
    // Every other exception keeps pybind11's mapping: std::invalid_argument is a ValueError,
    // std::runtime_error a RuntimeError, each with the command's message.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Tools::FileReadError& error) {
            PyErr_SetString(PyExc_OSError, error.what());
        }
    });

    py::class_<RecordingView>(module, "Recording", "A recording container read from a file")
        .def_readonly("path", &RecordingView::path)
        .def_property_readonly("container_version", [](const RecordingView& r) { return r.file.containerVersion; })
        .def_property_readonly("dropped_state_frames",
                               [](const RecordingView& r) { return r.file.recording.droppedStateFrames(); })
        .def("__len__", [](const RecordingView& r) { return r.file.recording.frames().size(); })
        .def("__repr__", [](const RecordingView& r) {
            return "<zeltotouch.Recording " + py::repr(py::str(r.path)).cast<std::string>() + ", " +
                   std::to_string(r.file.recording.frames().size()) + " frames>";
        })
        .def("frames", &RecordingView::frames,
             "One dict per frame, in play order: kind, t (ns), and key and value, or report (bytes)")
        .def("images", &RecordingView::images,
             "The image reports as numpy arrays: t (ns), frame, timeMs, signed and unsigned (a row of 15 channels "
             "per image)")
        .def("info", &RecordingView::info, "format"_a = "text",
             "What `zelto-touch info` prints: format \"text\" or \"json\"");

    module.def(
        "read", [](const py::object& path, uint64_t maxSize) { return RecordingView::read(pathOf(path), maxSize); },
        "path"_a, "max_size"_a = Tools::kDefaultMaxRecordingFileSize);
    module.def("replay", &replay, "recording"_a, "settings"_a = py::none(), "describe"_a = false,
               "max_size"_a = Tools::kDefaultMaxRecordingFileSize);
    module.def("params", &params);
    module.def("score", &score, "recordings"_a, "settings"_a = py::none(), "labels"_a = py::none(),
               "max_size"_a = Tools::kDefaultMaxRecordingFileSize);
    module.def("sweep", &sweep, "recordings"_a, "axes"_a = py::none(), "jobs"_a = 1u,
               "max_size"_a = Tools::kDefaultMaxRecordingFileSize, "settings"_a = py::none(), "objective"_a = "f1");
}
