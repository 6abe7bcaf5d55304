#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "Tools/Formats/OutputFormat.h"

namespace ZeltoTouch::Tools {

// Adds --format NAME for the formats a command writes, checked while the command line is read (a
// usage error "--format: xml not in {text,jsonl}", as scripts have seen it); the help lists them,
// with the older names still taken, for people and for completion, then `meaning`, what each holds.
// The command reads the choice with formats.parse(name).
CLI::Option* addFormatOption(CLI::App& command, std::string& name, const OutputFormats& formats,
                             std::string_view meaning);

}  // namespace ZeltoTouch::Tools
