#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// One JSON object on one line, in the spacing the line-oriented outputs promise to scripts:
// ": " after each key and ", " between members, e.g. {"event": "tap", "region": 3}. Keys and
// values are written by the project's JSON writer, so text is escaped as in every other JSON we
// write; a member's value that is itself a dictionary or array stays compact.
class JSONLine {
public:
    JSONLine() : _text("{") {}

    JSONLine& add(std::string_view key, std::string_view text);
    JSONLine& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    // A value JSON cannot hold (data, NaN, invalid UTF-8...) is written as null.
    JSONLine& add(std::string_view key, const PropertyValue& value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JSONLine& add(std::string_view key, T number) {
        if constexpr (std::signed_integral<T>) {
            return add(key, PropertyValue::fromInt64(static_cast<int64_t>(number)));
        } else {
            return add(key, PropertyValue::fromUInt64(static_cast<uint64_t>(number)));
        }
    }

    // Members added until the matching close() go into a nested object under `key`, spaced alike.
    JSONLine& open(std::string_view key);
    JSONLine& close();

    // The line, without a newline; every nested object opened is closed.
    std::string text() const;

private:
    void startMember(std::string_view key);

    std::string _text;
    size_t _openObjects = 0;  // nested ones, not counting the line's own
    bool _first = true;       // no member yet in the innermost open object
};

}  // namespace ZeltoTouch::Tools
