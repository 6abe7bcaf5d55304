/*
 * Registers the --serve and --serve-host options, or a required ADDRESS argument with
 * --serve-host, on a CLI11 command. Both are checked as the command line is parsed.
 * bindServeSocket then binds the requested address before the session starts, and serverOptions
 * turns the host names into LiveServer options.
 */
#include "Tools/Inspect/ServeOption.h"

#include <chrono>
#include <stdexcept>

#include "Host/Format.h"
#include "Tools/Inspect/AllowedHosts.h"
#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {
namespace {

constexpr int kBadValueStatus = 2;  // as for a usage error (main.cpp)

std::string serveDescription() {
    const LiveServer::Options defaults;
    const HttpLimits& limits = defaults.limits;
    // The help text is built from default Options, so the limits it quotes are the ones the server
    // applies by default.
    return format(
        "Serve the live inspect page (channels, trace and events as they happen) at [ADDR:]PORT; loopback unless "
        "ADDR is given, PORT 0 picks a free port. It answers GET and HEAD requests naming ADDR, localhost or a "
        "loopback address with the port (others get 421, see --serve-host), from at most %zu clients at once, %zu of "
        "them live streams (503 beyond); a request's line and headers must stay within %zu bytes (431) and arrive "
        "within %lld s (408), and it may carry no body (413)",
        limits.maxConnections, defaults.maxStreams, limits.maxHeadBytes,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limits.headTimeout).count()));
}

// --serve-host, which only a page being served needs.
void addServeHostOption(CLI::App& command, ServeOptions& options, CLI::Option* serve) {
    command
        .add_option("--serve-host", options.hostNames,
                    "Answer requests naming this host too: a name or address of this machine, for a page served at "
                    "an address other machines reach; repeatable. Requests naming any other host get 421, so that "
                    "no web page can read the sensor by pointing a DNS name of its own at this machine")
        ->type_name("NAME")
        ->transform(CLI::Validator(
            [](std::string& name) {
                // An empty return means accepted, and the name is replaced by the form checkedName
                // gives back.
                try {
                    name = AllowedHosts::checkedName(name);
                    return std::string();
                } catch (const std::invalid_argument& error) {
                    // The exception's message becomes CLI11's validation error for the option.
                    return std::string(error.what());
                }
            },
            "", "NAME"))
        ->allow_extra_args(false)
        ->needs(serve);
}

CLI::Option* addServeAddress(CLI::App& command, ServeOptions& options, const std::string& name) {
    return command.add_option(name, options.address, serveDescription())
        ->type_name("[ADDR:]PORT")
        ->check(checkedBy([](const std::string& text) { ServeAddress::parse(text); }, "[ADDR:]PORT"));
}

}  // namespace

void addServeOptions(CLI::App& command, ServeOptions& options) {
    // Here the address is an optional --serve flag, which an empty string means was not given.
    addServeHostOption(command, options, addServeAddress(command, options, "--serve"));
}

void addServeArguments(CLI::App& command, ServeOptions& options) {
    // Here the address is a required positional ADDRESS.
    addServeHostOption(command, options, addServeAddress(command, options, "ADDRESS")->required());
}

std::optional<ListeningSocket> bindServeSocket(const ServeOptions& options, std::string_view errorPrefix) {
    // An empty address means the page was not asked for, so no socket is bound.
    if (options.address.empty()) return std::nullopt;
    try {
        return ListeningSocket(ServeAddress::parse(options.address));
    } catch (const ServeError& error) {
        printText(stderr, "%s%s\n", errorPrefix, error.what());
        // The exit status is 2, the same as for a usage error.
        throw CLI::RuntimeError(kBadValueStatus);
    }
}

LiveServer::Options serverOptions(const ServeOptions& options) {
    // Only the host names come from the command line; every limit keeps its default.
    LiveServer::Options server;
    server.hostNames = options.hostNames;
    return server;
}

}  // namespace ZeltoTouch::Tools
