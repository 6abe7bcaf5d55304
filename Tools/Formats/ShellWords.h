#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// Arguments as a shell command line that gives them back: each quoted where a shell would read it
// otherwise, 'it'\''s' for a quote inside.
std::string shellWords(std::span<const std::string> arguments);

// This process's command line as typed, for a file that records how it was made; its program
// named `program` whatever path started it.
std::string typedCommandLine(std::string_view program);

}  // namespace ZeltoTouch::Tools
