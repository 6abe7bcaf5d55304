/*
 * Assembles a one-line JSON object as text, tracking the nesting depth and whether a separator is
 * due before the next member.
 */
#include "Tools/Formats/JSONLine.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/JSONWriter.h"

namespace ZeltoTouch::Tools {
namespace {

// `value` as compact JSON appended to `out`, inside `enclosingDepth` objects; false (and nothing
// appended) when JSON cannot hold it.
bool appendJSON(std::string& out, const PropertyValue& value, size_t enclosingDepth) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!writeJSON(writer, value, enclosingDepth)) return false;
    out.append(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace

void JSONLine::startMember(std::string_view key) {
    if (!_first) _text += ", ";
    _first = false;
    if (!appendJSON(_text, PropertyValue::string(key), 0)) _text += "\"\"";  // keys are our own ASCII names
    _text += ": ";
}

JSONLine& JSONLine::add(std::string_view key, std::string_view text) { return add(key, PropertyValue::string(text)); }

JSONLine& JSONLine::add(std::string_view key, const PropertyValue& value) {
    startMember(key);
    if (!appendJSON(_text, value, _openObjects + 1)) _text += "null";
    return *this;
}

JSONLine& JSONLine::open(std::string_view key) {
    startMember(key);
    _text += '{';
    ++_openObjects;
    _first = true;
    return *this;
}

JSONLine& JSONLine::close() {
    // Never closes the line's own object; a close without a matching open does nothing.
    if (_openObjects == 0) return *this;
    _text += '}';
    --_openObjects;
    // The closed object is a member of its parent, so the next member there needs a comma.
    _first = false;
    return *this;
}

// Adds the missing braces to a copy: after open("a") and add("b", 1), text() gives {"a": {"b":
// 1}}, and more members can still be added afterwards.
std::string JSONLine::text() const { return _text + std::string(_openObjects + 1, '}'); }

}  // namespace ZeltoTouch::Tools
