#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ZeltoTouch::Tools {

// The one way the tools write a file. Each write goes to a new temporary file in the target's
// folder, is flushed to the disk and renamed into place, and the folder is flushed too; so the
// target either keeps what it held or holds all of the new contents, and a failed or interrupted
// write leaves no temporary file behind (SIGINT, SIGTERM and SIGHUP wait until it is done).
//
// A target that exists and is not a regular file (a folder, a device, a symbolic link) is
// refused, and a link is never followed. An existing file is replaced only when the owner
// allows it (--force), or when it is the very file this object wrote before, so a session may
// save its recording again and again without --force. Every refusal and failure throws
// std::runtime_error naming the path and saying why.
class OutputFile {
public:
    // Refuses at once what can be refused before any work is done, first of all a target that
    // is the command's input (the same file, or the same path once resolved), if it has one.
    OutputFile(std::string path, bool replaceExisting, const std::string& inputPath = "");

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

    void refuseInput(const std::string& inputPath) const;
    // Whether the target exists now, refusing it if it may not be replaced.
    bool checkTarget() const;
    [[noreturn]] void fail(int error) const;

    std::string _path;
    std::string _folder;
    bool _replaceExisting;
    std::optional<Identity> _written;  // the file the last write put in place
};

}  // namespace ZeltoTouch::Tools
