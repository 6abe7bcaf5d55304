/*
 * Turns engine values into Python objects and Python settings into engine state writes. toPython
 * walks a PropertyValue recursively: text goes through a UTF-8 decoder that keeps bad bytes, and
 * numbers go by their stored kind. stateWritesOf accepts None, a tuning-file path, a dict or an
 * iterable of assignments. Each one becomes the "KEY=VALUE" text the command line would parse, so
 * the parse errors are the same. These functions build Python objects, so the caller must hold the
 * GIL.
 */
#include "Python/PythonValues.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "Tools/Files/TuningFile.h"

namespace ZeltoTouch::Python {
namespace {

// With surrogateescape, each invalid byte becomes a lone surrogate instead of an error, so the
// text can be encoded back to the same bytes. reinterpret_steal takes ownership of the new
// reference.
py::str textOf(std::string_view utf8) {
    PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::object numberOf(const PropertyValue& value) {
    using Kind = PropertyValue::NumberKind;
    switch (value.numberKind()) {
        case Kind::Boolean: return py::bool_(value.toBool());
        case Kind::UInt64:
        case Kind::UInt32: return py::int_(value.toUInt64());
        case Kind::Int64:
        // The 64-bit pattern from toUInt64 is read as signed, so a pattern of all ones gives -1.
        case Kind::Int32: return py::int_(static_cast<int64_t>(value.toUInt64()));  // two's complement, exact
        case Kind::Float64: return py::float_(value.toDouble());
        case Kind::Float32: {
            char text[32];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // float. Parsing that text as a double gives the float the header describes.
            // Thirty-two chars are more than enough for that text.
            const auto end = std::to_chars(text, text + sizeof text, value.toFloat()).ptr;
            double shortest = 0;
            std::from_chars(text, end, shortest);
            return py::float_(shortest);
        }
    }
    // This is reached only by a number kind that the switch does not list.
    return py::none();
}

}  // namespace

py::object toPython(const PropertyValue& value) {
    if (!value.hasValue()) return py::none();
    switch (value.kind()) {
        case PropertyValue::Kind::Null: return py::none();
        case PropertyValue::Kind::Number: return numberOf(value);
        case PropertyValue::Kind::String: return textOf(value.stringView());
        case PropertyValue::Kind::Data: {
            const auto bytes = value.bytes();
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case PropertyValue::Kind::Array: {
            py::list list;
            for (const PropertyValue& element : value.elements()) list.append(toPython(element));
            return list;
        }
        case PropertyValue::Kind::Dictionary: {
            py::dict dict;
            // Keys are decoded the same way as string values, so a key with invalid UTF-8 still
            // becomes a str, and nested values are converted recursively.
            for (const std::string& key : value.keys()) dict[textOf(key)] = toPython(value.get(key));
            return dict;
        }
    }
    return py::none();
}

py::dict toPython(const Tools::EventFields& fields) {
    py::dict record;
    // A Python dict keeps insertion order, so the record lists the fields in the order the event
    // gives them.
    for (const auto& [key, value] : fields) record[py::str(key.data(), key.size())] = toPython(value);
    return record;
}

std::string settingValueText(const std::string& key, const py::handle& value) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    // bool is tested before int because a Python bool is also an int; otherwise True would take
    // the repr path and become "True" rather than "true".
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "true" : "false";
    if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) {
        // For ints and finite floats, repr gives text a JSON parser accepts: 600 gives "600" and
        // 0.25 gives "0.25".
        return py::repr(value).cast<std::string>();
    }
    throw py::type_error("settings: " + key + " takes a number, a bool or its JSON text, not " +
                         py::type::of(value).attr("__name__").cast<std::string>());
}

std::string pathOf(const py::handle& path) {
    // os.fspath accepts a str or any os.PathLike, and raises a Python TypeError for anything else.
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

std::vector<std::string> tuningFileAssignments(const py::handle& path) {
    try {
        return Tools::assignmentsOf(Tools::readTuningFiles({pathOf(path)}));
    } catch (const std::runtime_error& error) {
        // The exception is rethrown as std::invalid_argument so that pybind11 raises ValueError,
        // not RuntimeError.
        throw std::invalid_argument(error.what());  // the file's errors, one a line
    }
}

std::vector<Tools::StateWrite> stateWritesOf(const py::handle& settings) {
    std::vector<Tools::StateWrite> writes;
    if (settings.is_none()) return writes;
    // A path is checked before the iterable case, so a str is read as a file name and never
    // iterated one character at a time.
    if (py::isinstance<py::str>(settings) || py::hasattr(settings, "__fspath__")) {
        return Tools::parseStateWrites(tuningFileAssignments(settings));
    }
    if (py::isinstance<py::dict>(settings)) {
        for (const auto& [key, value] : settings.cast<py::dict>()) {
            // Keys go through str(), so a non-str key is used as its text form.
            const std::string name = py::str(key).cast<std::string>();
            writes.push_back(Tools::StateWrite::parse(name + "=" + settingValueText(name, value)));
        }
        return writes;
    }
    for (const py::handle& assignment : settings) {
        writes.push_back(Tools::StateWrite::parse(py::str(assignment).cast<std::string>()));
    }
    return writes;
}

void printNotice(const std::optional<std::string>& notice) {
    // The notice goes through Python's sys.stderr, not the C stream, so a notebook or a redirected
    // stderr shows it. A newline is added.
    if (notice) py::module_::import("sys").attr("stderr").attr("write")(*notice + "\n");
}

}  // namespace ZeltoTouch::Python
