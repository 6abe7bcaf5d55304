#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {

// A sweep as the command was asked for it: the corpus replayed under every setting of the grid
// and reported, one slice of it swept into partial results (--shard), or the slices' results
// merged and reported (--merge); to stdout or a file, with the winner's tuning file when asked.
struct SweepOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> settingsFiles;
    std::vector<std::string> axes;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string format = "text";
    std::string output;
    bool force = false;
    std::string shard;
    std::vector<std::string> parts;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::string objective = "f1";
    std::string by;
    std::string tuningPath;
};

// Every file the run writes is refused before any work is done when it is one the sweep reads.
void performSweep(const SweepOptions& options);

}  // namespace ZeltoTouch::Tools
