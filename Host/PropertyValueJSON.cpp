// JSON text form of PropertyValue, writing: RapidJSON's writer serialises straight from the
// tree, with no intermediate DOM. Reading is in PropertyValueJSONReading.cpp.

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "Host/JSONWriter.h"
#include "Host/PropertyValueRecord.h"
#include "Host/UTF8.h"

namespace ZeltoTouch {

using Record = PropertyValue::Record;

namespace {

// An output stream that only counts the bytes it is given.
struct CountingStream {
    using Ch = char;
    // Each character the writer emits only bumps the count, so jsonTextSize learns the exact text
    // length without storing the text.
    void Put(Ch) noexcept { ++count; }
    void Flush() noexcept {}
    size_t count = 0;
};

// Shortest text that reads back as the same float, marked as floating so it does not come
// back as an integer.
template <typename Writer>
bool writeFloat(Writer& writer, float value) {
    // Infinity and NaN have no JSON form, so the whole write fails rather than emitting an invalid
    // token.
    if (!std::isfinite(value)) return false;
    char buffer[32];
    // The end is set two bytes short so that a ".0" can always be appended below; for example,
    // 3.0f gives "3", which becomes "3.0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer - 2, value);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    if (text.find_first_of(".e") == std::string_view::npos) {
        *result.ptr++ = '.';
        *result.ptr++ = '0';
    }
    // The text goes out verbatim as a number token, so the writer adds no formatting of its own.
    return writer.RawValue(buffer, static_cast<size_t>(result.ptr - buffer), rapidjson::kNumberType);
}

template <typename Writer>
bool writeNumber(Writer& writer, const Record::Number& n) {
    using K = PropertyValue::NumberKind;
    switch (n.kind) {
        // A boolean keeps its truth in unsignedValue, and any nonzero value writes true.
        case K::Boolean: return writer.Bool(n.unsignedValue != 0);
        case K::UInt64:
        case K::UInt32: return writer.Uint64(n.unsignedValue);
        case K::Int64:
        case K::Int32: return writer.Int64(n.signedValue);
        // The value is narrowed back to float so that the shortest float text is written: 0.1f
        // writes "0.1", not the longer expansion of its double widening.
        case K::Float32: return writeFloat(writer, static_cast<float>(n.floatingValue));
        // A non-finite double fails here, before the writer is asked for it.
        case K::Float64: return std::isfinite(n.floatingValue) && writer.Double(n.floatingValue);
    }
    return false;
}

// RapidJSON takes lengths as SizeType, so a longer string fails instead of being cut short.
bool fitsSizeType(std::string_view text) { return text.size() <= std::numeric_limits<rapidjson::SizeType>::max(); }

template <typename Writer>
bool writeText(Writer& writer, std::string_view text, bool isKey) {
    // Both keys and string values must be valid UTF-8, or the whole write fails.
    if (!fitsSizeType(text) || !isValidUTF8(text)) return false;
    auto length = static_cast<rapidjson::SizeType>(text.size());
    return isKey ? writer.Key(text.data(), length) : writer.String(text.data(), length);
}

template <typename Writer>
bool writeValue(Writer& writer, const PropertyValue& value, size_t depth) {
    // Numbers (booleans included) and null are tested before looking for a record, since the
    // handle can hold them without one.
    if (const std::optional<Record::Number> number = Record::numberOf(value)) return writeNumber(writer, *number);
    if (value.isNull()) return writer.Null();
    const Record* record = Record::of(value);
    // No value has no JSON form, so meeting one anywhere in the tree fails the whole write.
    if (!record) return false;
    struct Visitor {
        Writer& writer;
        size_t depth;
        bool operator()(const Record::Text& s) const { return writeText(writer, s.view(), false); }
        bool operator()(const std::vector<uint8_t>&) const { return false; }
        bool operator()(const std::vector<PropertyValue>& elements) const {
            // Depth counts the enclosing containers, starting at 0 for the top one, so containers
            // at depths 0 through 511 are written and a 513th level fails.
            if (depth >= PropertyValue::kMaxJSONDepth || !writer.StartArray()) return false;
            for (const auto& element : elements) {
                if (!writeValue(writer, element, depth + 1)) return false;
            }
            return writer.EndArray(static_cast<rapidjson::SizeType>(elements.size()));
        }
        // A packed all-number array is written straight from its packed numbers, without making an
        // element handle for each.
        bool operator()(const Record::Numbers& numbers) const {
            if (depth >= PropertyValue::kMaxJSONDepth || !writer.StartArray()) return false;
            for (size_t i = 0; i < numbers.size(); ++i) {
                if (!writeNumber(writer, numbers.at(i))) return false;
            }
            return writer.EndArray(static_cast<rapidjson::SizeType>(numbers.size()));
        }
        bool operator()(const Record::Entries& entries) const {
            if (depth >= PropertyValue::kMaxJSONDepth || !writer.StartObject()) return false;
            for (const auto& [key, entry] : entries) {
                if (!writeText(writer, key, true) || !writeValue(writer, entry, depth + 1)) return false;
            }
            return writer.EndObject(static_cast<rapidjson::SizeType>(entries.size()));
        }
    };
    return std::visit(Visitor{writer, depth}, record->content);
}

}  // namespace

// Starting at the caller's depth lets the nesting limit cover the whole enclosing document, not
// only this value.
bool writeJSON(rapidjson::Writer<rapidjson::StringBuffer>& writer, const PropertyValue& value, size_t enclosingDepth) {
    return writeValue(writer, value, enclosingDepth);
}

// The text is built in a separate buffer first, so on failure out is left unchanged.
bool PropertyValue::toJSON(std::string& out) const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!writeValue(writer, *this, 0)) return false;
    out.append(buffer.GetString(), buffer.GetSize());
    return true;
}

// This runs the same checks and failures as writing, but only measures the text.
std::optional<size_t> jsonTextSize(const PropertyValue& value) {
    CountingStream counter;
    rapidjson::Writer<CountingStream> writer(counter);
    if (!writeValue(writer, value, 0)) return std::nullopt;
    return counter.count;
}

PropertyValue PropertyValue::toJSON() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Any failure in the tree yields no value rather than partial text.
    if (!writeValue(writer, *this, 0)) return {};
    const auto* begin = reinterpret_cast<const uint8_t*>(buffer.GetString());
    return data(std::span<const uint8_t>(begin, buffer.GetSize()));
}

}  // namespace ZeltoTouch
