/*
 * Measures a State value by walking it with a shrinking budget, so the walk ends soon after the
 * total passes `enough`, and turns a value over the recording limit into a short placeholder
 * string.
 */
#include "Shared/Recording/RecordedStateValue.h"

#include <string>

namespace ZeltoTouch {

namespace {

// A number, null or boolean, and the bookkeeping of an element or entry.
constexpr size_t kScalarBytes = 8;

// Each child gets only what is left of `enough`, and a container stops adding once its running
// total passes it, so a huge value is not walked to its end.
size_t boundedBytes(const PropertyValue& value, size_t enough, size_t depth) {
    if (!value) return 0;
    // Too deep to write as JSON: one past `enough` makes every caller treat it as too large.
    if (depth > PropertyValue::kMaxJSONDepth) return enough + 1;
    switch (value.kind()) {
        case PropertyValue::Kind::String: return value.length();
        case PropertyValue::Kind::Data: return value.bytes().size();
        case PropertyValue::Kind::Array: {
            size_t bytes = kScalarBytes;
            for (const PropertyValue& element : value.elements()) {
                if (bytes > enough) break;
                bytes += boundedBytes(element, enough - bytes, depth + 1);
            }
            return bytes;
        }
        case PropertyValue::Kind::Dictionary: {
            // Listing the keys costs memory, so a dictionary with too many entries is not listed.
            size_t bytes = kScalarBytes * (1 + value.count());
            // With `enough` at 64 KiB, a dictionary of 9000 entries charges 8 * 9001 = 72008 bytes
            // and returns before any key is listed.
            if (bytes > enough) return bytes;
            for (const std::string& key : value.keys()) {
                if (bytes > enough) break;
                bytes += key.size() + boundedBytes(value.get(key), enough - bytes, depth + 1);
            }
            return bytes;
        }
        case PropertyValue::Kind::Null:
        case PropertyValue::Kind::Number: break;
    }
    return kScalarBytes;
}

}  // namespace

size_t stateValueBytes(const PropertyValue& value, size_t enough) { return boundedBytes(value, enough, 0); }

std::optional<PropertyValue> stateValuePlaceholder(const PropertyValue& value) {
    // A value of exactly the limit is recorded; only one that measures past it gets the
    // placeholder.
    if (stateValueBytes(value, kMaxRecordedStateValueBytes) <= kMaxRecordedStateValueBytes) return std::nullopt;
    return PropertyValue::string("(not recorded: a value of more than " + std::to_string(kMaxRecordedStateValueBytes) +
                                 " bytes)");
}

}  // namespace ZeltoTouch
