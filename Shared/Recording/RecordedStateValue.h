#pragma once

#include <cstddef>
#include <optional>

#include "Host/PropertyValue.h"

namespace ZeltoTouch {

// A State frame keeps at most this many bytes of value (strings and data by their length,
// numbers and every element or entry as 8). Values the algorithm takes are single numbers,
// and a value of this size is never one.
inline constexpr size_t kMaxRecordedStateValueBytes = 64 * 1024;

// The bytes `value` counts for, measured no further than just past `enough`, so a huge value
// costs no more than that to measure. A value nested deeper than JSON can hold counts as
// more than `enough`.
size_t stateValueBytes(const PropertyValue& value, size_t enough);

// What a State frame records in place of a value over kMaxRecordedStateValueBytes, or
// nothing when the value may be recorded as it is. The placeholder is a short string: the
// pipeline ignores a key it does not know whatever its value, and a known key takes any
// non-number as 0, so replaying the placeholder has the effect the value had.
std::optional<PropertyValue> stateValuePlaceholder(const PropertyValue& value);

}  // namespace ZeltoTouch
