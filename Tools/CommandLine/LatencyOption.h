#pragma once

#include <CLI/CLI.hpp>
#include <chrono>

namespace ZeltoTouch::Tools {

// What --latency asks of a live command: the latency lines at the end, and every `every` as well
// when given a number of seconds.
struct LatencyRequest {
    bool atEnd = false;
    std::chrono::seconds every{0};  // 0: only at the end
};

// --latency [SECONDS], the same for run and demo.
CLI::Option* addLatencyOption(CLI::App& command, LatencyRequest& request);

}  // namespace ZeltoTouch::Tools
