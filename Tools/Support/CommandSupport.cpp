/*
 * Provides the common frame for running a command and a progress line on stderr. runCommand
 * installs the clock and logging, then runs the work; any std::exception becomes one prefixed line
 * on stderr and CLI::RuntimeError(1), and a failed stdout flush does the same. ProgressLine
 * redraws a single line in place, only when stderr is a terminal, throttled by time, and erases it
 * when it is destroyed.
 */
#include "Tools/Support/CommandSupport.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"

namespace ZeltoTouch::Tools {

void runCommand(const std::function<void()>& work, std::string_view errorPrefix) {
    Platform::installMonotonicClock();
    Platform::installDefaultLogging();
    try {
        work();
    } catch (const std::exception& error) {
        // stdout is flushed first, so output already produced appears before the error on a shared
        // terminal.
        std::fflush(stdout);
        printText(stderr, "%s%s\n", errorPrefix, error.what());
        throw CLI::RuntimeError(1);
    }
    // A write error on stdout, such as a full disk or a closed pipe, may only show at the final
    // flush, so it is checked after the work succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("cannot write the output");
        throw CLI::RuntimeError(1);
    }
}

void writeText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

CLI::Option* addStateWriteOption(CLI::App& command, std::vector<std::string>& assignments) {
    return command
        .add_option("--set", assignments,
                    "Write a state key before the first frame, as the recording would, e.g. "
                    "Algs.EnableTapSuppression=0 (VALUE is read as JSON if it parses, else as a string); "
                    "may be repeated")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
}

// Enabled only when stderr is a terminal, so redirected logs never receive carriage returns or
// escape codes.
ProgressLine::ProgressLine(std::string label, size_t total)
    : _label(std::move(label)), _total(total), _enabled(::isatty(STDERR_FILENO) == 1), _start(Clock::now()) {}

ProgressLine::~ProgressLine() { clear(); }

// "\r\033[K" returns to the start of the line and erases it; nothing is written if no line was
// ever drawn.
void ProgressLine::clear() {
    if (!_shown) return;
    writeText(stderr, "\r\033[K");
    std::fflush(stderr);
    _shown = false;
}

void ProgressLine::update(size_t done) {
    if (!_enabled) return;
    const Clock::time_point now = Clock::now();
    // Nothing is drawn in the first 500 ms, so short runs show no line; after that, redraws come
    // at most every 100 ms.
    if (now - _start < std::chrono::milliseconds(500)) return;
    if (_shown && now - _lastDrawn < std::chrono::milliseconds(100)) return;
    _lastDrawn = now;
    _shown = true;
    // A total of zero shows 100%. For example, 1 done of 3 gives 33.33, which prints as "33%".
    const double percent = _total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(_total);
    printText(stderr, "\r\033[K%s: frame %zu of %zu (%.0f%%)", _label, done, _total, percent);
    std::fflush(stderr);
}

}  // namespace ZeltoTouch::Tools
