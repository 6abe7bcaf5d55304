#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "Tools/Inspect/ListeningSocket.h"
#include "Tools/Inspect/LiveServer.h"

namespace ZeltoTouch::Tools {

// --serve [ADDR:]PORT and --serve-host NAME of run and demo: the live inspect page, checked when
// the command line is read (ServeAddress::parse, AllowedHosts::checkedName).
struct ServeOptions {
    std::string address;                 // [ADDR:]PORT; no page when empty
    std::vector<std::string> hostNames;  // in lower case
};
void addServeOptions(CLI::App& command, ServeOptions& options);
// The same for a command whose job is serving the page: [ADDR:]PORT as its required argument.
void addServeArguments(CLI::App& command, ServeOptions& options);

// The socket --serve asks for, bound at once, so that an address that cannot be had is found
// before the command's session starts: its reason goes to stderr after errorPrefix and the
// command ends with the status of a bad value (2). Nothing without --serve.
std::optional<ListeningSocket> bindServeSocket(const ServeOptions& options, std::string_view errorPrefix);

// The live page's server as the options ask for it, with the limits it has by default.
LiveServer::Options serverOptions(const ServeOptions& options);

}  // namespace ZeltoTouch::Tools
