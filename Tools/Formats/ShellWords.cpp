/*
 * Quotes arguments so that a shell reads them back unchanged, and rebuilds this process's command
 * line from /proc/self/cmdline.
 */
#include "Tools/Formats/ShellWords.h"

#include <fstream>
#include <vector>

namespace ZeltoTouch::Tools {

std::string shellWords(std::span<const std::string> arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        // An empty argument is never plain, so it becomes ''.
        const bool plain = !argument.empty() && argument.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=,:@%+") == std::string::npos;
        std::string quoted = "'";
        for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += (text.empty() ? "" : " ") + (plain ? argument : quoted + "'");
    }
    return text;
}

std::string typedCommandLine(std::string_view program) {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    // Arguments are NUL-separated; the first, the path that started the program, is replaced by
    // `program`.
    for (std::string argument; std::getline(file, argument, '\0');) {
        arguments.push_back(arguments.empty() ? std::string(program) : argument);
    }
    return shellWords(arguments);
}

}  // namespace ZeltoTouch::Tools
