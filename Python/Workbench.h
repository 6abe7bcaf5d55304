#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

namespace ZeltoTouch::Python {

namespace py = pybind11;

// zeltotouch.score: the document `score --format json` prints, as Python values. recordings is a
// path or a list of paths, files or folders (their *.json files); labels the labels file of the
// one recording named, instead of its sidecar.
py::object score(const py::object& recordings, const py::object& settings, const py::object& labels, uint64_t maxSize);

// zeltotouch.sweep on `jobs` threads, the GIL released: {"settings": one dict per setting as
// `sweep --format jsonl` prints them, "table": what `sweep` prints, "csv": what `--format csv`
// prints}. axes as `--set` takes them ("KEY=a,b,c"), or a dict of KEY to a value or a list of them;
// tuningFile (Python's settings=) a tuning file's path whose lines come first, each an axis of one
// value, as --settings; objective as --objective takes it, choosing the one winner the report marks.
// The command's notice of skipped recorded writes goes to sys.stderr.
py::dict sweep(const py::object& recordings, const py::object& axes, unsigned jobs, uint64_t maxSize,
               const py::object& tuningFile, const std::string& objective);

}  // namespace ZeltoTouch::Python
