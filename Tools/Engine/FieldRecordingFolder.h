#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ZeltoTouch::Tools {

// The folder of one sensor's field recordings: a file per stretch of use, named by the UTC time
// its first report came ("20261208T063512Z.json"), kept within a count and a size by removing
// the oldest. Only files named this way are ever counted or removed; a name that is taken gets
// "-2", "-3", ... before the extension, so no file is replaced.
class FieldRecordingFolder {
public:
    struct Limits {
        size_t files = 100;
        uint64_t bytes = uint64_t{512} << 20;
    };

    // Creates the folder (not its parents) when it is not there. Throws std::runtime_error.
    FieldRecordingFolder(std::filesystem::path folder, Limits limits);

    // A path in the folder that no file has, for a recording that began at `start`.
    std::string freePathFor(std::chrono::system_clock::time_point start) const;
    // Removes the oldest recordings until the limits hold, never `current`; returns the removed paths.
    std::vector<std::string> prune(const std::string& current) const;

    const std::filesystem::path& path() const noexcept { return _folder; }

    // "20261208T063512Z": the second `time` falls in, in UTC.
    static std::string stemFor(std::chrono::system_clock::time_point time);

private:
    std::filesystem::path _folder;
    Limits _limits;
};

// The folder name of a sensor: the identity its tuning files are matched by, else its node's name.
std::string fieldRecordingSensorName(const std::string& tuningID, const std::string& nodePath);

}  // namespace ZeltoTouch::Tools
