/*
 * Supplies the shared plumbing of the command-line tools. runCommand wraps a command's work and
 * turns any standard exception, or output that could not be written, into a CLI11 RuntimeError
 * carrying the given status. writeText and the local writeBytes route every piece of output and
 * keep, in a shared atomic, the errno of the first failed write to stdout, which runCommand
 * reports at the end. The other functions build CLI11 options, validators and a usage formatter
 * that several commands share, and ProgressLine redraws a bar in place on stderr. printLineByLine
 * must run before anything is written to stdout, since setvbuf only applies before the stream is
 * first used.
 */
#include "Tools/CommandLine/CommandSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <unistd.h>

#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"
#include "Tools/Formats/TerminalText.h"
#include "Tools/Files/CommandInputs.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Files/TuningFile.h"

namespace ZeltoTouch::Tools {

namespace {
// Why the first failed write to stdout failed, kept for the report at the end; events are printed
// from the host's queue, hence atomic.
std::atomic<int> firstOutputErrno = 0;
}  // namespace

void runCommand(const std::function<void()>& work, std::string_view errorPrefix, int failureStatus) {
    Platform::installMonotonicClock();
    Platform::installDefaultLogging();
    const CommandInputs::Record inputs;  // so that no output of the command replaces what it read
    try {
        work();
    } catch (const std::bad_alloc&) {
        // Flushing first keeps what the command already printed ahead of the error message when
        // both streams reach the same terminal.
        std::fflush(stdout);
        printText(stderr, "%sout of memory\n", errorPrefix);
        // The original exception ends here; CLI11 sees only the status in RuntimeError, so every
        // failure of the work exits with failureStatus.
        throw CLI::RuntimeError(failureStatus);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        printText(stderr, "%s%s\n", errorPrefix, error.what());
        throw CLI::RuntimeError(failureStatus);
    }
    // The final flush writes whatever is still buffered. ferror also catches a write that failed
    // earlier even when this flush succeeds, as happens when line buffering already sent each
    // line.
    const bool flushFailed = std::fflush(stdout) != 0;
    if (flushFailed || std::ferror(stdout)) {
        // An earlier write failed (line by line, each line is written as it is printed): say why
        // it did, not what the calls since then left in errno.
        if (!flushFailed && firstOutputErrno != 0) errno = firstOutputErrno;
        // perror prints the message followed by the text for the current errno, which is either
        // the flush's own reason or the first write's restored one.
        std::perror("cannot write the output");
        throw CLI::RuntimeError(failureStatus);
    }
}

namespace {

// The fwrite result is not checked here; failure is read from the stream's error flag instead.
// compare_exchange only replaces a zero, so the first failing write's errno stays. Later writes
// find the flag still set but cannot overwrite the stored value.
void writeBytes(std::FILE* stream, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    int none = 0;
    if (stream == stdout && std::ferror(stream)) firstOutputErrno.compare_exchange_strong(none, errno);
}

// The answers for stdout and stderr are computed once, on the first call, into function-local
// statics. Any other stream asks isatty on each call.
bool isTerminal(std::FILE* stream) {
    static const bool stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    static const bool stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    if (stream == stdout) return stdoutIsTerminal;
    if (stream == stderr) return stderrIsTerminal;
    return ::isatty(::fileno(stream)) == 1;
}

// A wait is the recorded gap divided by the speed. Within these limits a second's gap waits from
// a millisecond to about 17 minutes; beyond them a factor only makes waits overflow (tiny ones)
// or vanish (NaN), neither of which a person asks for.
constexpr double kSlowestSpeed = 0.001;
constexpr double kFastestSpeed = 1000.0;
// About eleven days: any longer and a pause is as good as no cap at all.
constexpr double kLongestMaxWaitSeconds = 1e6;

// Checks a number from min to max; NaN and the infinities are none.
CLI::Validator numberFrom(double min, double max, std::string typeName) {
    // value starts as NaN, so every way parsing can fail lands in the isfinite refusal: stod
    // throwing, or text left over. For example "2x" parses 2 but uses 1 of 2 characters and is
    // refused, and "inf" parses but is not finite. An empty return accepts the value.
    return CLI::Validator(
        [min, max](std::string& text) {
            double value = std::nan("");
            try {
                size_t used = 0;
                value = std::stod(text, &used);
                if (used != text.size()) value = std::nan("");
            } catch (const std::exception&) {
            }
            if (std::isfinite(value) && value >= min && value <= max) return std::string();
            // %.15g prints the limits without trailing zeros, e.g. "from 0.001 to 1000".
            return format("%s is not a number from %.15g to %.15g", text, min, max);
        },
        "", std::move(typeName));
}

}  // namespace

// The choice is made per call. Output to a file or pipe keeps its bytes unchanged, so scripts read
// exactly what was produced.
void writeText(std::FILE* stream, std::string_view text) {
    if (isTerminal(stream)) {
        writeBytes(stream, escapeControlCharacters(text));
    } else {
        writeBytes(stream, text);
    }
}

// With a null buffer the C library allocates the BUFSIZ bytes itself.
void printLineByLine() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

// Options that take one value, or an unbounded number, keep CLI11's own usage text. For
// expected(1, 2) on a required RECORDING this gives "RECORDING [RECORDING]"; if the option is not
// required, every place is bracketed.
std::string UsageFormatter::make_option_usage(const CLI::Option* option) const {
    const int most = option->get_expected_max();
    if (most <= 1 || most >= CLI::detail::expected_max_vector_size) return CLI::Formatter::make_option_usage(option);
    const std::string name = make_option_name(option, true);
    std::string usage;
    for (int place = 0; place < most; ++place) {
        const bool optional = place >= option->get_expected_min() || !option->get_required();
        usage += (place ? " " : "") + (optional ? "[" + name + "]" : name);
    }
    return usage;
}

// Only std::invalid_argument becomes a usage message; any other exception from parse leaves the
// validator. parse's result is discarded, because the value is only checked here.
CLI::Validator checkedBy(std::function<void(const std::string&)> parse, std::string typeName) {
    return CLI::Validator(
        [parse = std::move(parse)](std::string& text) {
            try {
                parse(text);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        },
        "", std::move(typeName));
}

// `when` is spliced into the help text. allow_extra_args(false) makes each --set take one value,
// so the words after it are not read as more assignments.
CLI::Option* addStateWriteOption(CLI::App& command, std::vector<std::string>& assignments, std::string_view when) {
    return command
        .add_option("--set", assignments,
                    format("Write a state key %s, e.g. Algs.EnableTapSuppression=0; VALUE is a number (JSON); "
                           "zelto-touch params lists the keys; may be repeated",
                           when))
        ->type_name("KEY=VALUE")
        ->check(checkedBy([](const std::string& text) { StateWrite::parse(text); }, "KEY=VALUE"))
        ->allow_extra_args(false);
}

CLI::Option* addSettingsOption(CLI::App& command, std::vector<std::string>& paths) {
    return command
        .add_option("--settings", paths,
                    "A tuning file of KEY=VALUE lines (docs/tuning.md), taken as the same --set options before "
                    "the command line's own; may be repeated")
        ->type_name("FILE")
        ->check(nonEmpty())
        ->allow_extra_args(false);
}

// File lines come first, in file order, then the command line's --set values, so a command-line
// write follows any file write of the same key.
std::vector<std::string> withSettingsFiles(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& sets) {
    std::vector<std::string> assignments = assignmentsOf(readTuningFiles(paths));
    assignments.insert(assignments.end(), sets.begin(), sets.end());
    return assignments;
}

// AsSizeValue(false) reads KB as 1024 bytes, as the help says. capture_default_str shows maxSize's
// value at registration as the default.
CLI::Option* addMaxSizeOption(CLI::App& command, uint64_t& maxSize) {
    return command
        .add_option("--max-size", maxSize,
                    "Refuse a recording file larger than this, in bytes or with a unit such as 200MB or 2GB "
                    "(KB = 1024 bytes)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->capture_default_str();
}

// %g prints 10 as "10" rather than "10.000000".
std::string PacingOptions::shortenedWaitNote() const {
    return format("Pauses longer than %g s are shortened to it (--max-wait)", maxWaitSeconds);
}

// --speed states its default in its own help text instead of capturing it. --max-wait accepts 0 as
// its lower bound.
CLI::Option* addPacingOptions(CLI::App& command, PacingOptions& pacing) {
    CLI::Option* speed =
        command
            .add_option("--speed", pacing.speed,
                        format("Playback speed factor from %g to %g (2 plays twice as fast); default 1",
                               kSlowestSpeed, kFastestSpeed))
            ->check(numberFrom(kSlowestSpeed, kFastestSpeed, "FACTOR"));
    command
        .add_option("--max-wait", pacing.maxWaitSeconds,
                    "The longest wait between two frames, in seconds; longer pauses are shortened to it")
        ->type_name("SECONDS")
        ->check(numberFrom(0, kLongestMaxWaitSeconds, "SECONDS"))
        ->capture_default_str();
    return speed;
}

// The empty string returned for a non-empty value is CLI11's sign of acceptance.
CLI::Validator nonEmpty() {
    return CLI::Validator([](std::string& text) { return text.empty() ? std::string("must not be empty") : ""; },
                          "", "");
}

// _enabled is decided once, from stderr's descriptor. _start begins the half second before
// anything is drawn.
ProgressLine::ProgressLine(std::string label, size_t total, std::string unit)
    : _label(std::move(label)), _total(total), _unit(std::move(unit)), _enabled(::isatty(STDERR_FILENO) == 1), _start(Clock::now()) {}

ProgressLine::~ProgressLine() { clear(); }

// Nothing is written unless a line was drawn, so destroying a ProgressLine that never showed
// leaves the terminal untouched. "\r" returns to column 0 and "\033[K" erases to the line's end.
void ProgressLine::clear() {
    if (!_shown) return;
    writeBytes(stderr, "\r\033[K");  // the line's own cursor control, not text to escape
    std::fflush(stderr);
    _shown = false;
}

// The first draw waits 500 ms after construction, and later draws come at most every 100 ms. A
// _total of 0 shows 100%. For example, 30 of 120 is 25%, filling 6 of the 24 cells; std::min keeps
// the bar within 24 cells even when done exceeds _total.
void ProgressLine::update(size_t done) {
    if (!_enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - _start < std::chrono::milliseconds(500)) return;
    if (_shown && now - _lastDrawn < std::chrono::milliseconds(100)) return;
    _lastDrawn = now;
    _shown = true;
    const double percent = _total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(_total);
    writeBytes(stderr, "\r\033[K");
    constexpr size_t kBarWidth = 24;
    const size_t filled = std::min(static_cast<size_t>(percent / 100.0 * kBarWidth), kBarWidth);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
    // This goes through printText, so the label and unit are escaped; the erase sequence above
    // bypasses it through writeBytes.
    printText(stderr, "%s [%s] %s %zu of %zu (%.0f%%)", _label, bar, _unit, done, _total, percent);
    std::fflush(stderr);
}

}  // namespace ZeltoTouch::Tools
