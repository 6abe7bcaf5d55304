#include "Tools/Files/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <span>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Host/Format.h"
#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Recording/Container/ContainerScanner.h"
#include "Tools/Files/CommandInputs.h"

namespace ZeltoTouch::Tools {
namespace {

// A file's text in memory that nothing had to clear before it was read in.
struct HeldText {
    std::unique_ptr<char[]> bytes;
    size_t size;
    std::string_view view() const noexcept { return {bytes.get(), size}; }
};

// A file opened for reading, read in pieces or whole, never beyond a size limit: a file that
// grows while it is read, or one whose size stat cannot tell (a pipe), is held to it as well.
class InputFile {
public:
    // Delegating first means the object exists once the file is open, so a refusal below (a folder,
    // a file too large) runs the destructor and closes it: a notebook reading many refused files in
    // one process would otherwise run out of descriptors. limitName: what sets maxSize, as the
    // refusal of a larger file names it.
    InputFile(std::string path, uint64_t maxSize, std::string_view limitName = "--max-size")
        : InputFile(std::move(path), maxSize, limitName, Opened{}) {
        if (_fd < 0) fail(_openError);
        struct stat status {};
        if (::fstat(_fd, &status) != 0) fail(errno);
        if (S_ISDIR(status.st_mode)) fail(EISDIR);
        CommandInputs::noteRead(_path, status.st_dev, status.st_ino);
        _regular = S_ISREG(status.st_mode);
        _size = static_cast<uint64_t>(status.st_size);
        if (_size > _maxSize) failTooLarge();
    }
    ~InputFile() {
        if (_fd >= 0) ::close(_fd);
    }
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
    uint64_t size() const noexcept { return _size; }

    // Reading goes on from the start of the file.
    void rewind() {
        if (_read != 0 && ::lseek(_fd, 0, SEEK_SET) != 0) fail(errno);
        _read = 0;
    }

    // The whole file from its start.
    template <typename Bytes>
    Bytes readWhole() {
        rewind();
        Bytes contents;
        contents.reserve(_size);  // once, where appending would grow to twice the size
        char buffer[1 << 16];
        while (const size_t count = readSome(buffer)) {
            // As the container's own element type, so that the insert is one copy, not a loop.
            const auto* piece = reinterpret_cast<const typename Bytes::value_type*>(buffer);
            contents.insert(contents.end(), piece, piece + count);
        }
        return contents;
    }

    // The whole of a regular file straight into one allocation of the size it had when opened,
    // neither copied through a buffer nor cleared first; none when it has grown since.
    std::optional<HeldText> readWholeAsOpened() {
        rewind();
        HeldText held{std::make_unique_for_overwrite<char[]>(_size + 1), 0};
        while (held.size <= _size) {
            const size_t count = readSome({held.bytes.get() + held.size, _size + 1 - held.size});
            if (count == 0) return held;
            held.size += count;
        }
        return std::nullopt;
    }

private:
    struct Opened {};
    InputFile(std::string path, uint64_t maxSize, std::string_view limitName, Opened)
        : _path(std::move(path)), _maxSize(maxSize), _limitName(limitName),
          _fd(::open(_path.c_str(), O_RDONLY | O_CLOEXEC)),
          _openError(_fd < 0 ? errno : 0) {}

    [[noreturn]] void fail(int error) const {
        throw FileReadError("cannot read " + _path + ": " + std::strerror(error));
    }
    [[noreturn]] void failTooLarge() const {
        throw FileReadError(format("cannot read %s: it is larger than %ju bytes (%s)", _path, _maxSize, _limitName));
    }

    std::string _path;
    uint64_t _maxSize;
    std::string_view _limitName;
    int _fd = -1;
    int _openError = 0;
    bool _regular = false;
    uint64_t _size = 0;
    uint64_t _read = 0;
};

// " (JSON syntax error at byte N, line L)" when the text is not JSON at all, else nothing: the
// reader says only that the container is invalid, which leaves a person searching the file.
std::string syntaxErrorNote(std::span<const uint8_t> text) {
    // Read as the container reader reads JSON, without building a document and without
    // recursion, so a huge or deeply nested file costs no more than the reader's own attempt.
    constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    rapidjson::MemoryStream stream(reinterpret_cast<const char*>(text.data()), text.size());
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, ignore);
    if (!result.IsError()) return {};
    const size_t offset = std::min(result.Offset(), text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    // An error at the very end is the file stopping early (a copy cut short), not a wrong character.
    const char* end = text.empty() ? ": the file is empty" : offset == text.size() ? ": the file ends early" : "";
    return " (JSON syntax error at byte " + std::to_string(offset) + ", line " + std::to_string(line) + end + ")";
}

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

std::string readFile(const std::string& path, uint64_t maxSize, std::string_view limitName) {
    return InputFile(path, maxSize, limitName).readWhole<std::string>();
}

RecordingFile loadRecordingFile(const std::string& path, uint64_t maxSize) {
    InputFile file(path, maxSize);
    RecordingFile result;
    std::optional<std::vector<uint8_t>> held;  // what cannot be read twice is held whole, in case it has to be
    if (!file.isRegular()) held = file.readWhole<std::vector<uint8_t>>();
    const auto open = [&]() -> JSONChunkSource {
        if (held) return piecesOf(*held);
        file.rewind();
        return [&file](std::span<char> buffer) { return file.readSome(buffer); };
    };
    try {
        result.recording = PipelineRecording(open, held ? held->size() : file.size(), result.containerVersion);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const RecordingContainer::MemoryLimitExceeded& error) {
        throw std::runtime_error(path + ": " + error.what());
    } catch (const std::exception& error) {
        // The reader's message stays whole: scripts match on it. Finding where the text stops
        // being JSON reads the file again, which only a refused file pays for.
        throw std::runtime_error(path + ": " + error.what() +
                                 syntaxErrorNote(held ? *held : file.readWhole<std::vector<uint8_t>>()));
    }
    return result;
}

RecordingFrameList loadFramesForReplay(const std::string& path, uint64_t maxSize) {
    {
        InputFile file(path, maxSize);
        if (file.isRegular() && file.size() <= kWholeReadLimit) {
            const std::optional<HeldText> held = file.readWholeAsOpened();
            const std::string grown = held ? std::string() : file.readWhole<std::string>();
            const std::string_view text = held ? held->view() : std::string_view(grown);
            RecordingFrameList frames;
            uint64_t droppedStateFrames = 0;
            MemoryBudget budget(RecordingContainer::memoryLimitFor(text.size()));
            // Only the writer's shape: the general reader of a text held whole is not held to
            // exactly the checks of the reader in pieces, whose verdict a sweep must give.
            if (RecordingContainer::scanWriterShape(text, frames, droppedStateFrames, budget)) return frames;
        }
    }
    const RecordingFile file = loadRecordingFile(path, maxSize);
    return file.recording.frames();
}

void processRecording(const std::string& path, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("out of memory while processing " + path);
    }
}

std::vector<std::string> recordingPaths(const std::vector<std::string>& inputs) {
    std::vector<std::string> paths;
    for (const std::string& input : inputs) {
        if (!std::filesystem::is_directory(input)) {
            paths.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(input)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json") found.push_back(entry.path().string());
        }
        std::sort(found.begin(), found.end());
        paths.insert(paths.end(), found.begin(), found.end());
    }
    return paths;
}

}  // namespace ZeltoTouch::Tools
