/*
 * Writes a target file by way of a temporary file in the same folder. TemporaryFile creates the
 * file, writeAll fills and flushes it, placeAt renames it onto the target, and syncFolder flushes
 * the folder. DeferredStopSignals is built before the temporary file, so it outlives it, and a
 * stop signal acts only after the temporary file is placed or removed. checkTarget runs at
 * construction with the named inputs and again before each write. _written is set after a
 * placement, which lets the object replace its own earlier output.
 */
#include "Tools/Files/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Tools/Files/CommandInputs.h"

namespace ZeltoTouch::Tools {
namespace {

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime; one that came meanwhile takes effect
// once they are let through again, after the temporary file is renamed or removed.
class DeferredStopSignals {
public:
    // pthread_sigmask changes only the calling thread's mask. _previous keeps the old mask so the
    // destructor restores it exactly, and signals that were already blocked stay blocked.
    DeferredStopSignals() {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &_previous);
    }
    ~DeferredStopSignals() { pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }
    DeferredStopSignals(const DeferredStopSignals&) = delete;
    DeferredStopSignals& operator=(const DeferredStopSignals&) = delete;

private:
    sigset_t _previous{};
};

// A new file in `folder`, created exclusively with the permissions a new file normally gets,
// and removed again unless it was renamed into place.
class TemporaryFile {
public:
    // mkostemp replaces the six X's with a unique suffix. The leading dot keeps the temporary name
    // out of an ordinary listing.
    explicit TemporaryFile(const std::string& folder) : _path(folder + "/.zelto-touch-XXXXXX") {
        _fd = ::mkostemp(_path.data(), O_CLOEXEC);
        if (_fd < 0) {
            _error = errno;
            return;
        }
        _created = true;
        // umask can only be read by setting it, so it is set to 0 and restored at once. mkostemp
        // creates the file as 0600; with a umask of 022, the fchmod gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(_fd, 0666 & ~mask) != 0) _error = errno;
    }
    ~TemporaryFile() {
        if (_fd >= 0) ::close(_fd);
        // Only a file this object created, and that was never renamed, is unlinked. A failed
        // mkostemp therefore never removes a file of that name.
        if (_created && !_placed) ::unlink(_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0, or the errno of what failed first.
    int error() const noexcept { return _error; }

    int writeAll(std::string_view contents) {
        for (size_t written = 0; written < contents.size();) {
            const ssize_t count = ::write(_fd, contents.data() + written, contents.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return errno;
            written += static_cast<size_t>(count);
        }
        // The fsync comes before the rename, so the data is on disk before the target name points
        // at it.
        if (::fsync(_fd) != 0) return errno;
        return 0;
    }
    int status(struct stat& status) const { return ::fstat(_fd, &status) == 0 ? 0 : errno; }
    int close() {
        const int result = ::close(std::exchange(_fd, -1));
        return result == 0 ? 0 : errno;
    }
    // Renames the file to `target`; without `replace`, an existing target is never touched.
    int placeAt(const std::string& target, bool replace) {
        int result = ::renameat2(AT_FDCWD, _path.c_str(), AT_FDCWD, target.c_str(), replace ? 0 : RENAME_NOREPLACE);
        // renameat2 reports EINVAL when the file system lacks the no-replace flag. Any other
        // error, EEXIST included, is returned unchanged.
        if (result != 0 && !replace && errno == EINVAL) {
            // A file system without no-replace renames: a hard link fails the same way on an existing name.
            result = ::link(_path.c_str(), target.c_str());
            // Once the link succeeds, the target already holds the contents, so only the temporary
            // name is removed.
            if (result == 0) ::unlink(_path.c_str());
        }
        if (result != 0) return errno;
        _placed = true;
        return 0;
    }

private:
    std::string _path;
    int _fd = -1;
    int _error = 0;
    bool _created = false;
    bool _placed = false;
};

int syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as out.json has an empty parent, so the temporary file goes in "."; the
    // path /x gives "/".
    return folder.empty() ? "." : folder.string();
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replaceExisting, const std::vector<std::string>& inputs)
    : _path(std::move(path)), _folder(folderOf(_path)), _replaceExisting(replaceExisting) {
    checkTarget(inputs);
}

void OutputFile::fail(int error) const {
    throw std::runtime_error("cannot write " + _path + ": " + std::strerror(error));
}

bool OutputFile::checkTarget(const std::vector<std::string>& inputs) const {
    struct stat status {};
    // lstat is used rather than stat, so a symbolic link at the target is seen as a link and
    // refused below instead of being followed.
    if (::lstat(_path.c_str(), &status) != 0) {
        if (errno == ENOENT) return false;
        fail(errno);
    }
    const Identity target{status.st_dev, status.st_ino};
    const auto refuseInput = [this](const std::string& input) {
        throw std::runtime_error("cannot write " + _path + ": it is the input file " + input);
    };
    for (const std::string& input : inputs) {
        struct stat inputStatus {};
        // Inputs are compared with stat, which follows links, so an input reached through a
        // symbolic or hard link still matches the target. An input that cannot be stat'ed matches
        // nothing.
        if (::stat(input.c_str(), &inputStatus) == 0 && Identity{inputStatus.st_dev, inputStatus.st_ino} == target) {
            refuseInput(input);
        }
    }
    if (const std::optional<std::string> input = CommandInputs::readAs(status.st_dev, status.st_ino)) {
        refuseInput(*input);
    }
    // The input checks come first, so a target that is an input is reported as such even when it
    // is also not a regular file.
    if (!S_ISREG(status.st_mode)) {
        throw std::runtime_error("cannot write " + _path + ": it exists and is not a regular file");
    }
    // _written equals target only when this object's last write placed this very inode. A repeated
    // save therefore passes without --force.
    if (!_replaceExisting && _written != target) {
        throw std::runtime_error(_path + " already exists; use --force to replace it");
    }
    return true;
}

void OutputFile::checkFolderIsWritable() const {
    const DeferredStopSignals deferred;
    const TemporaryFile probe(_folder);
    if (probe.error() != 0) fail(probe.error());
}

void OutputFile::write(std::string_view contents) {
    // A missing target is placed without replacing. If a file appears under that name meanwhile,
    // the rename fails with EEXIST instead of overwriting it.
    const bool replace = checkTarget();
    // This is built before file, so it is destroyed after it: the temporary file is placed or
    // unlinked before any held-back signal is delivered.
    const DeferredStopSignals deferred;
    TemporaryFile file(_folder);
    if (int error = file.error()) fail(error);
    if (int error = file.writeAll(contents)) fail(error);
    // The identity is taken from the open descriptor before it is closed. A rename keeps the
    // inode, so this is the identity the target has once placed.
    struct stat status {};
    if (int error = file.status(status)) fail(error);
    if (int error = file.close()) fail(error);
    if (int error = file.placeAt(_path, replace)) {
        if (error == EEXIST) throw std::runtime_error(_path + " already exists; use --force to replace it");
        fail(error);
    }
    // This is set before the folder sync, so even if the sync fails, the placed file counts as
    // this object's own on the next write.
    _written = Identity{status.st_dev, status.st_ino};
    // Flushing the folder makes the rename itself durable, not only the file's data.
    if (int error = syncFolder(_folder)) fail(error);
}

}  // namespace ZeltoTouch::Tools
