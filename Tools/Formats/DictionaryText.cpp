/*
 * Renders a property value as an indented text block, walking dictionaries recursively and
 * printing each leaf with plainValueText.
 */
#include "Tools/Formats/DictionaryText.h"

#include "Host/Format.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {

namespace {

void appendEntries(std::string& text, const PropertyValue& value, int indent) {
    for (const std::string& key : value.keys()) {
        const PropertyValue entry = value.get(key);
        if (entry.isDictionary()) {
            text += format("%*s%s:\n", indent, "", key);
            appendEntries(text, entry, indent + 2);
        } else {
            // The key is padded to 30 minus the indent, so every value starts after 31 characters
            // at any depth: at indent 2 that is two spaces, a 28-wide key and one space.
            text += format("%*s%-*s %s\n", indent, "", 30 - indent, key, plainValueText(entry));
        }
    }
}

}  // namespace

std::string dictionaryText(const char* title, const PropertyValue& value) {
    std::string text = format("\n%s:\n", title);
    if (value.isDictionary()) appendEntries(text, value, 2);
    else text += format("  %s\n", plainValueText(value));
    return text;
}

}  // namespace ZeltoTouch::Tools
