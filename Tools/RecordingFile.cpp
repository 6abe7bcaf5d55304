#include "Tools/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <span>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// A file opened for reading, read in pieces or whole, never beyond a size limit: a file that
// grows while it is read, or one whose size stat cannot tell (a pipe), is held to it as well.
class InputFile {
public:
    InputFile(std::string path, uint64_t maxSize) : _path(std::move(path)), _maxSize(maxSize) {
        _fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) fail(errno);
        struct stat status {};
        if (::fstat(_fd, &status) != 0) fail(errno);
        if (S_ISDIR(status.st_mode)) fail(EISDIR);
        _regular = S_ISREG(status.st_mode);
        _size = static_cast<uint64_t>(status.st_size);
        if (_size > _maxSize) failTooLarge();
    }
    ~InputFile() { ::close(_fd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads on from where the last read ended into `buffer`; 0 at the end of the file.
    size_t readSome(std::span<char> buffer) {
        for (;;) {
            const ssize_t count = ::read(_fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) fail(errno);
            _read += static_cast<uint64_t>(count);
            if (_read > _maxSize) failTooLarge();
            return static_cast<size_t>(count);
        }
    }

    // A regular file can be read again from its start; a pipe cannot.
    bool isRegular() const noexcept { return _regular; }

    // The whole file from its start.
    template <typename Bytes>
    Bytes readWhole() {
        if (_read != 0 && ::lseek(_fd, 0, SEEK_SET) != 0) fail(errno);
        _read = 0;
        Bytes contents;
        contents.reserve(_size);  // once, where appending would grow to twice the size
        char buffer[1 << 16];
        while (const size_t count = readSome(buffer)) contents.insert(contents.end(), buffer, buffer + count);
        return contents;
    }

private:
    [[noreturn]] void fail(int error) const {
        throw std::runtime_error("cannot read " + _path + ": " + std::strerror(error));
    }
    [[noreturn]] void failTooLarge() const {
        throw std::runtime_error(format("cannot read %s: it is larger than %ju bytes (--max-size)", _path, _maxSize));
    }

    std::string _path;
    uint64_t _maxSize;
    int _fd = -1;
    bool _regular = false;
    uint64_t _size = 0;
    uint64_t _read = 0;
};

// Hands out a text in memory piece by piece.
JSONChunkSource piecesOf(std::span<const uint8_t> text) {
    return [text, offset = size_t{0}](std::span<char> buffer) mutable {
        const size_t count = std::min(buffer.size(), text.size() - offset);
        std::memcpy(buffer.data(), text.data() + offset, count);
        offset += count;
        return count;
    };
}

}  // namespace

std::string readFile(const std::string& path) { return InputFile(path, UINT64_MAX).readWhole<std::string>(); }

RecordingFile loadRecordingFile(const std::string& path, uint64_t maxSize) {
    InputFile file(path, maxSize);
    RecordingFile result;
    if (file.isRegular()) {
        result.recording = PipelineRecording(
            [&file](std::span<char> buffer) { return file.readSome(buffer); },
            [&file] { return PropertyValue::data(file.readWhole<std::vector<uint8_t>>()); }, result.containerVersion);
    } else {
        // What cannot be read twice is held whole, in case it has to be.
        const PropertyValue text = PropertyValue::data(file.readWhole<std::vector<uint8_t>>());
        result.recording = PipelineRecording(piecesOf(text.bytes()), [&text] { return text; }, result.containerVersion);
    }
    return result;
}

void processRecording(const std::string& path, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("out of memory while processing " + path);
    }
}

}  // namespace ZeltoTouch::Tools
