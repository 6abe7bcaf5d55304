/*
 * Adds a --format option whose help lists formats.choicesText() and whose value must be one of
 * formats.acceptedNames(); the name's initial value shows as the default.
 */
#include "Tools/CommandLine/FormatOption.h"

namespace ZeltoTouch::Tools {

CLI::Option* addFormatOption(CLI::App& command, std::string& name, const OutputFormats& formats,
                             std::string_view meaning) {
    return command
        .add_option("--format", name, "Output: " + formats.choicesText() + ". " + std::string(meaning))
        ->check(CLI::IsMember(formats.acceptedNames()))
        ->capture_default_str();
}

}  // namespace ZeltoTouch::Tools
