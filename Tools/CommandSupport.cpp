/*
 * Gives subcommands their shared plumbing. runCommand installs the clock and logging, runs a
 * command's work, and turns any exception or failed standard output into a printed message and
 * CLI::RuntimeError(1). Helpers add the shared --set and --max-size options, and ProgressLine
 * draws a progress line on standard error that erases itself.
 */
#include "Tools/CommandSupport.h"

#include <cstdio>
#include <exception>
#include <new>
#include <unistd.h>

#include "Platform/MonotonicClock.h"
#include "Platform/StderrLogSink.h"

namespace ZeltoTouch::Tools {

void runCommand(const std::function<void()>& work, std::string_view errorPrefix) {
    Platform::installMonotonicClock();
    Platform::installDefaultLogging();
    try {
        work();
    } catch (const std::bad_alloc&) {
        // stdout is flushed before the error goes to stderr, so output already produced appears
        // ahead of the message when both reach one terminal.
        std::fflush(stdout);
        printText(stderr, "%sout of memory\n", errorPrefix);
        // bad_alloc is caught before std::exception, of which it is a kind, so it gets its own
        // wording.
        throw CLI::RuntimeError(1);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        printText(stderr, "%s%s\n", errorPrefix, error.what());
        throw CLI::RuntimeError(1);
    }
    // Buffered output can still fail to be written here, e.g. on a full disk or closed pipe, and
    // ferror also catches earlier write errors, so truncated output ends with status 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("cannot write the output");
        throw CLI::RuntimeError(1);
    }
}

void writeText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

CLI::Option* addStateWriteOption(CLI::App& command, std::vector<std::string>& assignments) {
    // allow_extra_args(false) makes each --set take a single KEY=VALUE, so several writes repeat
    // the option instead of one --set swallowing the words after it.
    return command
        .add_option("--set", assignments,
                    "Write a state key before the first frame, as the recording would, e.g. "
                    "Algs.EnableTapSuppression=0 (VALUE is read as JSON if it parses, else as a string); "
                    "may be repeated")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
}

CLI::Option* addMaxSizeOption(CLI::App& command, uint64_t& maxSize) {
    // AsSizeValue(false) reads units as powers of 1024, matching the help text, so 2GB is stored
    // as 2147483648.
    return command
        .add_option("--max-size", maxSize,
                    "Refuse a recording file larger than this, in bytes or with a unit such as 200MB or 2GB "
                    "(KB = 1024 bytes)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->capture_default_str();
}

ProgressLine::ProgressLine(std::string label, size_t total)
    : _label(std::move(label)), _total(total), _enabled(::isatty(STDERR_FILENO) == 1), _start(Clock::now()) {}

// Erasing a shown line on destruction lets later messages start on a clean line.
ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::clear() {
    if (!_shown) return;
    // \r returns to the line's start and ESC [K erases to its end.
    writeText(stderr, "\r\033[K");
    std::fflush(stderr);
    _shown = false;
}

void ProgressLine::update(size_t done) {
    if (!_enabled) return;
    const Clock::time_point now = Clock::now();
    // Nothing shows in the first half second, so short runs print no line; after that, redraws
    // come at most every 100 ms.
    if (now - _start < std::chrono::milliseconds(500)) return;
    if (_shown && now - _lastDrawn < std::chrono::milliseconds(100)) return;
    _lastDrawn = now;
    _shown = true;
    // A total of 0 counts as done; e.g. 250 of 1000 frames prints 25%.
    const double percent = _total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(_total);
    printText(stderr, "\r\033[K%s: frame %zu of %zu (%.0f%%)", _label, done, _total, percent);
    std::fflush(stderr);
}

}  // namespace ZeltoTouch::Tools
