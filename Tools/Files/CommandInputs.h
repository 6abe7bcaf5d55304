#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace ZeltoTouch::Tools {

// The files a command has read, by identity (device and inode), so that none of its writes
// replaces one of its inputs however either is named: another spelling of the path, a hard link,
// a link to a folder. runCommand keeps the record while the command runs; outside a command (the
// library in Python or in a test) nothing is recorded, so nothing accumulates there.
class CommandInputs {
public:
    // Records the files read during its lifetime.
    class Record {
    public:
        Record();
        ~Record();
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
    };

    // Called by the readers of files (RecordingFile.h) for each file they open; safe from any thread.
    static void noteRead(const std::string& path, dev_t device, ino_t inode);
    // The path that file was read by, while that path still names it.
    static std::optional<std::string> readAs(dev_t device, ino_t inode);
};

}  // namespace ZeltoTouch::Tools
