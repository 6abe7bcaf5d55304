#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ZeltoTouch::Tools {

// The one way the tools write a file. Each write goes to a new temporary file in the target's
// folder, is flushed to the disk and renamed into place, and the folder is flushed too; so the
// target either keeps what it held or holds all of the new contents, and a failed or interrupted
// write leaves no temporary file behind (SIGINT, SIGTERM and SIGHUP wait until it is done).
//
// A target that is one of the command's inputs is refused, even with --force: one named here, or
// any file the command has read (CommandInputs.h), compared as files, not as names. A target that
// exists and is not a regular file (a folder, a device, a symbolic link) is refused, and a link is
// never followed. An existing file is replaced only when the owner allows it (--force), or when it
// is the very file this object wrote before, so a session may save its recording again and again
// without --force. Every refusal and failure throws std::runtime_error naming the path and saying
// why.
class OutputFile {
public:
    // Refuses at once what can be refused before any work is done, first of all a target that
    // is one of the inputs the command is about to read.
    OutputFile(std::string path, bool replaceExisting, const std::vector<std::string>& inputs = {});

    // Fails unless a file can be created in the target's folder.
    void checkFolderIsWritable() const;

    void write(std::string_view contents);

    const std::string& path() const noexcept { return _path; }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };

    // Whether the target exists now, refusing it if it is one of the inputs or read by the
    // command, or may not be replaced.
    bool checkTarget(const std::vector<std::string>& inputs = {}) const;
    [[noreturn]] void fail(int error) const;

    std::string _path;
    std::string _folder;
    bool _replaceExisting;
    std::optional<Identity> _written;  // the file the last write put in place
};

}  // namespace ZeltoTouch::Tools
