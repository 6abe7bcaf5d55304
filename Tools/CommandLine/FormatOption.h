#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "Tools/Formats/OutputFormat.h"

namespace ZeltoTouch::Tools {

// Adds --format NAME for the formats a command writes, checked while the command line is read;
// the help lists them (with the older names still taken), then `meaning`, what each holds here.
// The command reads the choice with formats.parse(name).
CLI::Option* addFormatOption(CLI::App& command, std::string& name, const OutputFormats& formats,
                             std::string_view meaning);

}  // namespace ZeltoTouch::Tools
