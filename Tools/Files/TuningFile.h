#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

// A tuning file: the settings an administrator keeps for the algorithm, one KEY=VALUE a line as
// --set takes it, "#" starting a comment line, blank lines ignored. Whitespace around "=" and at
// either end of a line is dropped, as service drop-ins allow; inside a key or value it is not.
// A file may come from anyone, so what is read is bounded: its size, each line's length and the
// errors it can produce.
inline constexpr uint64_t kMaxTuningFileSize = 64 * 1024;
inline constexpr size_t kMaxTuningLineLength = 1024;
inline constexpr size_t kMaxTuningErrors = 100;

// One setting of a tuning file and where it stands.
struct TuningSetting {
    std::string assignment;  // "KEY=VALUE" as --set takes it
    StateWrite write;
    std::string file;
    size_t line = 0;
};

struct TuningFile {
    std::vector<TuningSetting> settings;  // in file order; a later line wins over an earlier one
    // Every line refused, as "FILE:LINE: " and --set's message; after kMaxTuningErrors, one more
    // saying that reading stopped there.
    std::vector<std::string> errors;

    bool ok() const noexcept { return errors.empty(); }

    // The file's text, named `file` in its settings and errors.
    static TuningFile parse(std::string_view text, const std::string& file);
    // The file at path; one that cannot be read or is too large is the one error "cannot read PATH: why".
    static TuningFile read(const std::string& path);
};

// The settings of the files at paths, in order. Throws std::runtime_error listing every error,
// one a line, when any file has one.
std::vector<TuningSetting> readTuningFiles(const std::vector<std::string>& paths);

// The settings' assignments as --set takes them, in order.
std::vector<std::string> assignmentsOf(const std::vector<TuningSetting>& settings);

}  // namespace ZeltoTouch::Tools
