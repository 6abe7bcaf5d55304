#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace ZeltoTouch::Tools {

// --serve [ADDR:]PORT of run and demo: the live inspect page, checked when the command line is
// read (ServeAddress::parse).
CLI::Option* addServeOption(CLI::App& command, std::string& address);

}  // namespace ZeltoTouch::Tools
