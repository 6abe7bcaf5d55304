#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

// Runs a subcommand's work with the platform's clock and logging installed. Any exception ends
// the command: its message goes to stderr after errorPrefix (none by default, so a container the
// reader refuses shows exactly the reader's message) and the command exits with failureStatus, as
// it does when its output could not be written.
void runCommand(const std::function<void()>& work, std::string_view errorPrefix = {}, int failureStatus = 1);

// The status of a command SIGINT ended early, as a shell reports a process that signal ended.
constexpr int kInterruptedStatus = 128 + 2;

// All command output goes through these two: text is built whole by the project's checked
// printf-style formatter (Host/Format.h), so nothing is cut at a buffer's size and an argument
// of the wrong type cannot misbehave, then written as it is; to a terminal, with its control
// characters escaped (Tools/TerminalText.h), since much of it comes from recordings.
void writeText(std::FILE* stream, std::string_view text);
template <typename... Args>
void printText(std::FILE* stream, std::string_view format, const Args&... args) {
    writeText(stream, ZeltoTouch::format(format, args...));
}

// Makes stdout line-buffered, whatever it is connected to, so that a program or person reading
// a live command's output through a pipe sees each line as it is printed and an interrupt loses
// none. Call before the first output.
void printLineByLine();

// Adds the --set KEY=VALUE option shared by the commands that replay and the demo; each write is
// checked while the command line is read (Tools/Tunables.h), so a bad one stops the command
// before it starts.
CLI::Option* addStateWriteOption(CLI::App& command, std::vector<std::string>& assignments, std::string_view when);

// Adds --settings FILE, repeatable: tuning files (Tools/Files/TuningFile.h) whose lines the
// command takes as if each had been given with --set, before the command line's own.
CLI::Option* addSettingsOption(CLI::App& command, std::vector<std::string>& paths);

// The one list of KEY=VALUE a command writes: the lines of the --settings files, in order, then
// `sets`. Throws std::runtime_error listing every error of the files, one a line.
std::vector<std::string> withSettingsFiles(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& sets);

// How a command plays a recording at its recorded pace: replay and emulate take the same
// --speed and --max-wait, with the same checks and defaults.
struct PacingOptions {
    float speed = 1.0f;           // 2 plays twice as fast
    double maxWaitSeconds = 10.0;  // the longest wait between two frames

    uint64_t maxWaitMicroseconds() const noexcept { return static_cast<uint64_t>(maxWaitSeconds * 1e6); }
    // "Pauses longer than 0.05 s are shortened to it (--max-wait)": said once, when it first happens.
    std::string shortenedWaitNote() const;
};
// Adds --speed and --max-wait, each checked while the command line is read so that no wait can
// overflow, vanish or go unbounded; returns --speed, for options that exclude it.
CLI::Option* addPacingOptions(CLI::App& command, PacingOptions& pacing);

// Checks a value while the command line is read with a function that throws
// std::invalid_argument saying what is wrong, so a bad value is a usage error with that message.
CLI::Validator checkedBy(std::function<void(const std::string&)> parse, std::string typeName);

// The help's usage line names each place of a positional that takes a few values, the optional
// ones in brackets ("RECORDING [RECORDING]"), where CLI11 writes "RECORDING(1x)".
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* option) const override;
};

// Refuses an empty value, for options where empty would otherwise read as "everything".
CLI::Validator nonEmpty();

// Adds --max-size SIZE, the largest recording file the command reads (1 GiB by default).
CLI::Option* addMaxSizeOption(CLI::App& command, uint64_t& maxSize);

// A one-line progress display on stderr for long work, redrawn in place. It shows only when
// stderr is a terminal and the work has taken longer than half a second, and erases itself
// when destroyed.
class ProgressLine {
public:
    // Shows "LABEL [####    ] UNIT N of TOTAL (P%)".
    ProgressLine(std::string label, size_t total, std::string unit = "frame");
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(size_t done);
    // Erases the line before other output goes to the same terminal; the next update redraws it.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    std::string _label;
    size_t _total;
    std::string _unit;
    bool _enabled;
    bool _shown = false;
    Clock::time_point _start;
    Clock::time_point _lastDrawn;
};

}  // namespace ZeltoTouch::Tools
