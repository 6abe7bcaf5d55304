/*
 * Copies text byte by byte, writing out C0 controls, DEL and UTF-8 C1 controls as escapes.
 */
#include "Tools/Formats/TerminalText.h"

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            escaped += format("\\x%02x", byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            escaped += format("\\u%04x", next);
            ++i;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

}  // namespace ZeltoTouch::Tools
