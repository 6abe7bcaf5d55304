#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "Host/PropertyValue.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Python {

namespace py = pybind11;

// A PropertyValue as Python holds it: None for null and for no value, bool, int, float, str
// (invalid UTF-8 kept as surrogate escapes), bytes for data, list, dict. A single-precision
// number becomes the float its shortest text reads as, the value a JSON line of the command
// gives for it (0.3, not 0.30000001192092896).
py::object toPython(const PropertyValue& value);

// A notice the command prints on stderr (the --set pin line), written to Python's sys.stderr, where
// a notebook shows it; nothing when there is none. Takes the GIL's holder.
void printNotice(const std::optional<std::string>& notice);

// An event's record: the members of its jsonl line as a dict, in the same order.
py::dict toPython(const Tools::EventFields& fields);

// The assignments of the tuning file at path (a str or os.PathLike), as --settings takes them;
// raises ValueError listing every error of the file, one a line.
std::vector<std::string> tuningFileAssignments(const py::handle& path);

// The settings a replay writes first, as `--set KEY=VALUE` takes them: from None (none), a dict
// of KEY to value, an iterable of "KEY=VALUE" texts, or the path of a tuning file (as --settings). A value is written as JSON (True as
// true, 600 as 600, 0.25 as 0.25) or, for a str, as given, so the checks and their messages are
// the command line's. Raises ValueError as StateWrite::parse does, and TypeError for a value of
// another type.
std::vector<Tools::StateWrite> stateWritesOf(const py::handle& settings);

// The text after "KEY=" that a setting's value stands for, as stateWritesOf writes it.
std::string settingValueText(const std::string& key, const py::handle& value);

// A str or path-like object (os.fspath) as a path.
std::string pathOf(const py::handle& path);

}  // namespace ZeltoTouch::Python
