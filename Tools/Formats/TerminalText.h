#pragma once

#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// Text from a recording or a command line (state keys, string values, file names) may hold
// control characters that a terminal would obey: move the cursor, clear the screen, retitle the
// window. This returns the text with each of them written out instead: C0 controls other than
// newline and tab and DEL as \xHH, the C1 controls (U+0080 to U+009F, which some terminals also
// obey) as \uHHHH.
std::string escapeControlCharacters(std::string_view text);

}  // namespace ZeltoTouch::Tools
