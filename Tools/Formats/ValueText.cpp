/*
 * Renders property values for people. valueText gives compact JSON or the value's description.
 * shortValueText shortens values whose JSON text exceeds kLongValueBytes, showing their start plus
 * a count and size. Inner elements go through innerText, which shortens long ones without their
 * start.
 */
#include "Tools/Formats/ValueText.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "Host/Format.h"
#include "Host/JSONWriter.h"
#include "Shared/Util/ByteSize.h"

namespace ZeltoTouch::Tools {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t characterCount(std::string_view text) {
    // Only bytes that are not UTF-8 continuation bytes are counted, so the two-byte "é" is one
    // character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// What all elements of an array are, in the plural.
const char* elementsNoun(const PropertyValue& array) {
    const auto nounOf = [](const PropertyValue& element) {
        switch (element.kind()) {
            case PropertyValue::Kind::Number:
                return element.numberKind() == PropertyValue::NumberKind::Boolean ? "values" : "numbers";
            case PropertyValue::Kind::String: return "strings";
            case PropertyValue::Kind::Array: return "arrays";
            case PropertyValue::Kind::Dictionary: return "objects";
            default: return "values";
        }
    };
    // Stays nullptr for an empty array. shortened calls this only when elements are left out, so
    // the array is never empty there.
    const char* noun = nullptr;
    for (const PropertyValue& element : array.elements()) {
        const char* own = nounOf(element);
        if (noun && std::string_view(noun) != own) return "values";
        noun = own;
    }
    return noun;
}

std::string shortened(const PropertyValue& value, size_t textSize, bool withStart);

// An element or member inside a shortened value.
std::string innerText(const PropertyValue& value) {
    const std::optional<size_t> size = jsonTextSize(value);
    return size && *size > kLongValueBytes ? shortened(value, *size, false) : valueText(value);
}

// What a shortened value holds: "... 4000000 numbers, 16.0 MB".
std::string leftOut(size_t count, const char* noun, size_t textSize) {
    return format("... %zu %s, %s", count, noun, Util::byteSizeText(textSize));
}

std::string shortened(const PropertyValue& value, size_t textSize, bool withStart) {
    if (value.isString()) {
        const std::string_view text = value.stringView();
        size_t end = 0;
        // Advances by whole characters, at most kShownCharacters of them, so a UTF-8 sequence is
        // never split. Without withStart, end stays 0 and only the count shows.
        for (size_t shown = 0; withStart && end < text.size() && shown < kShownCharacters; ++shown) {
            do ++end;
            while (end < text.size() && isContinuationByte(text[end]));
        }
        std::string start = valueText(PropertyValue::string(text.substr(0, end)));
        // Dropping the quote places the "... N characters" note inside the string's quotes, before
        // one final closing quote.
        start.pop_back();  // its closing quote
        return start + leftOut(characterCount(text), "characters", textSize) + "\"";
    }
    const bool isArray = value.isArray();
    const size_t count = value.count();
    const size_t shown = withStart ? std::min(count, kShownElements) : 0;
    std::string text = isArray ? "[" : "{";
    // Keys are fetched only for a dictionary that shows members; keys[i] names the i-th member
    // shown.
    const std::vector<std::string> keys = isArray || shown == 0 ? std::vector<std::string>() : value.keys();
    for (size_t i = 0; i < shown; ++i) {
        if (i != 0) text += ", ";
        if (isArray) {
            text += innerText(value.at(i));
        } else {
            text += valueText(PropertyValue::string(keys[i])) + ": " + innerText(value.get(keys[i]));
        }
    }
    if (shown < count) {
        if (shown != 0) text += ", ";
        // The note gives the total count, not the number left out: two numbers shown of 4000000
        // still reads "... 4000000 numbers".
        text += leftOut(count, isArray ? elementsNoun(value) : "members", textSize);
    }
    return text + (isArray ? "]" : "}");
}

}  // namespace

std::string valueText(const PropertyValue& value) {
    if (!value) return "(no value)";
    std::string json;
    return value.toJSON(json) ? json : value.description();
}

std::string plainValueText(const PropertyValue& value) {
    return value.isString() ? std::string(value.stringView()) : valueText(value);
}

std::string shortValueText(const PropertyValue& value) {
    // With no value, the size check is skipped. When jsonTextSize gives no size, the value prints
    // unshortened through valueText.
    const std::optional<size_t> size = value ? jsonTextSize(value) : std::nullopt;
    return size && *size > kLongValueBytes ? shortened(value, *size, true) : valueText(value);
}

}  // namespace ZeltoTouch::Tools
