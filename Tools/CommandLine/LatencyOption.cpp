/*
 * Adds --latency, whose value is optional. Giving it at all sets LatencyRequest::atEnd, and a
 * period in whole seconds also sets LatencyRequest::every.
 */
#include "Tools/CommandLine/LatencyOption.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace ZeltoTouch::Tools {

namespace {

// 86400 seconds is one day.
constexpr unsigned kLongestPeriod = 86400;

// Whole seconds from 1 to a day; nullopt for anything else.
std::optional<unsigned> periodSeconds(const std::string& text) {
    unsigned seconds = 0;
    // from_chars into an unsigned refuses a sign, spaces or a value too large. The end check
    // refuses trailing text such as "5s".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > kLongestPeriod) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

// The validator accepts empty text so a bare --latency reaches the callback. It refuses any bad
// period before the callback runs, which is why the callback can dereference periodSeconds. For
// example, "--latency 60" sets every to 60 s, while "--latency 0" is a usage error.
CLI::Option* addLatencyOption(CLI::App& command, LatencyRequest& request) {
    const CLI::Validator period(
        [](std::string& text) {
            return text.empty() || periodSeconds(text) ? std::string()
                                                       : "--latency takes whole seconds from 1 to 86400: " + text;
        },
        "");
    return command
        .add_option_function<std::vector<std::string>>(
            "--latency",
            [&request](const std::vector<std::string>& values) {
                request.atEnd = true;
                if (!values.empty() && !values.front().empty()) {
                    request.every = std::chrono::seconds(*periodSeconds(values.front()));
                }
            },
            "Print each stage's latency (p50, p99, max) on stderr at the end and, given SECONDS, that often too")
        ->expected(0, 1)
        ->type_name("[SECONDS]")
        ->check(period);
}

}  // namespace ZeltoTouch::Tools
