/*
 * Turns tuning files into settings. read loads a file through readFile under a small size limit.
 * parse splits the text into lines, trims them, skips blank lines and # comments, normalizes each
 * KEY = VALUE and hands it to StateWrite::parse. Errors are collected with file and line instead
 * of thrown, so readTuningFiles can report the problems of every file before it throws once.
 */
#include "Tools/Files/TuningFile.h"

#include <stdexcept>

#include "Host/Format.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

// Newline is left out because the text is already split at it.
constexpr std::string_view kWhitespace = " \t\r";

std::string_view trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(kWhitespace) - start + 1);
}

// "KEY = VALUE" as "KEY=VALUE"; a line without "=" stays as it is, for --set's message.
std::string assignmentOf(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::string(line);
    return std::string(trimmed(line.substr(0, equals))) + "=" + std::string(trimmed(line.substr(equals + 1)));
}

}  // namespace

TuningFile TuningFile::parse(std::string_view text, const std::string& file) {
    TuningFile result;
    size_t number = 0;
    // A last line without a newline is still read, and a trailing newline adds no empty line: for
    // "a\n", start becomes 2, the size, and the loop ends.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // This is checked at the start of the next line. After kMaxTuningErrors errors, one
        // closing note is added and reading stops, but only if another line follows.
        if (result.errors.size() == kMaxTuningErrors) {
            result.errors.push_back(format("%s: stopped reading after %zu errors", file, kMaxTuningErrors));
            break;
        }
        // Length is measured before trimming, and an over-long line is recorded as an error and
        // never parsed.
        if (raw.size() > kMaxTuningLineLength) {
            result.errors.push_back(
                format("%s:%zu: line longer than %zu characters", file, number, kMaxTuningLineLength));
            continue;
        }
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        // " gain = 2 " is trimmed to "gain = 2" and becomes "gain=2", the form kept in the
        // setting.
        std::string assignment = assignmentOf(line);
        try {
            StateWrite write = StateWrite::parse(assignment);
            result.settings.push_back({std::move(assignment), std::move(write), file, number});
        } catch (const std::invalid_argument& error) {
            result.errors.push_back(format("%s:%zu: %s", file, number, error.what()));
        }
    }
    return result;
}

TuningFile TuningFile::read(const std::string& path) {
    std::string text;
    try {
        text = readFile(path, kMaxTuningFileSize, "a tuning file holds a few lines");
    } catch (const FileReadError& error) {
        TuningFile unread;
        unread.errors.emplace_back(error.what());
        return unread;
    }
    return parse(text, path);
}

std::vector<TuningSetting> readTuningFiles(const std::vector<std::string>& paths) {
    std::vector<TuningSetting> settings;
    std::string errors;
    for (const std::string& path : paths) {
        TuningFile file = TuningFile::read(path);
        // Errors from all files are joined one per line and thrown together after every file has
        // been read. Settings keep file order, then line order.
        for (const std::string& error : file.errors) errors += (errors.empty() ? "" : "\n") + error;
        settings.insert(settings.end(), std::make_move_iterator(file.settings.begin()),
                        std::make_move_iterator(file.settings.end()));
    }
    if (!errors.empty()) throw std::runtime_error(errors);
    return settings;
}

std::vector<std::string> assignmentsOf(const std::vector<TuningSetting>& settings) {
    std::vector<std::string> assignments;
    for (const TuningSetting& setting : settings) assignments.push_back(setting.assignment);
    return assignments;
}

}  // namespace ZeltoTouch::Tools
