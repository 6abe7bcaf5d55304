#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Recording/PipelineRecording.h"

namespace ZeltoTouch::Tools {

// A recording container read from a file, with the version the file was written in.
struct RecordingFile {
    PipelineRecording recording;
    uint64_t containerVersion = 0;
};

// The largest recording file read unless --max-size says otherwise.
inline constexpr uint64_t kDefaultMaxRecordingFileSize = uint64_t{1} << 30;

// A file that cannot be read: missing, not permitted, a folder, larger than allowed. Its own type
// so that the Python module can raise it as an OSError; the message is the same as ever.
struct FileReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and parses a container file. The file is read in pieces, never held whole in memory
// (a pipe excepted), and a container that would take more memory than the reader's limit for its
// size is refused. A file that cannot be read or is larger than maxSize throws FileReadError
// naming it ("cannot read PATH: reason"); a container the reader refuses throws "PATH: " and the
// reader's own message unchanged, followed by where the JSON syntax breaks when it does.
RecordingFile loadRecordingFile(const std::string& path, uint64_t maxSize = kDefaultMaxRecordingFileSize);

// The frames of the recording at `path`, in file order, for a caller that replays them many
// times and holds one recording at a time (a sweep's worker): a regular file of up to
// kWholeReadLimit bytes is read whole, so that a container in our writer's own shape is matched
// rather than parsed as JSON, in about half the time. Any other text, and every file that fails,
// is read as loadRecordingFile reads it, with its errors.
inline constexpr uint64_t kWholeReadLimit = uint64_t{64} << 20;
RecordingFrameList loadFramesForReplay(const std::string& path, uint64_t maxSize = kDefaultMaxRecordingFileSize);

// Runs a command's work on the recording at `path`; running out of memory on the way throws
// std::runtime_error("out of memory while processing PATH") instead of a bare std::bad_alloc.
void processRecording(const std::string& path, const std::function<void()>& work);

// The recordings that inputs name: files as given, and each folder's *.json files in name order.
std::vector<std::string> recordingPaths(const std::vector<std::string>& inputs);

// The whole file; throws FileReadError "cannot read PATH: reason".
std::string readFile(const std::string& path);
// The whole file, refused when it is larger than maxSize: FileReadError "cannot read PATH: it is
// larger than N bytes (LIMITNAME)", limitName saying what sets the limit.
std::string readFile(const std::string& path, uint64_t maxSize, std::string_view limitName);

}  // namespace ZeltoTouch::Tools
