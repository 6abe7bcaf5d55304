#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Python {

namespace py = pybind11;

// A recording read from a file, as Python sees it: never changed after reading, so replays on
// several threads may copy its frames at the same time.
struct RecordingView {
    std::string path;
    Tools::RecordingFile file;

    // Reads the file with the GIL released; throws as loadRecordingFile does.
    static RecordingView read(const std::string& path, uint64_t maxSize);

    // One dict per frame in the order a replay plays them (by timestamp, stable): "kind" ("State",
    // "InputReport" or "Metadata", as the container spells it), "t" (ns), and "key" and "value",
    // or "report" (bytes).
    py::list frames() const;
    // The image reports in play order as numpy arrays: "t" (ns), "frame", "timeMs", and the
    // channels A to O as "signed" and "unsigned", one row per image.
    py::dict images() const;
    // What `zelto-touch info` prints: format "text" or "json".
    std::string info(const std::string& format) const;
};

}  // namespace ZeltoTouch::Python
