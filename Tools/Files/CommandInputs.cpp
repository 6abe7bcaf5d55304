#include "Tools/Files/CommandInputs.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace ZeltoTouch::Tools {
namespace {

using Identity = std::pair<dev_t, ino_t>;

struct Inputs {
    std::mutex mutex;  // guards everything below: sweeps read on several threads
    bool recording = false;
    std::map<Identity, std::string> paths;
};

Inputs& inputs() {
    static Inputs instance;
    return instance;
}

}  // namespace

CommandInputs::Record::Record() {
    const std::lock_guard lock(inputs().mutex);
    inputs().recording = true;
}

CommandInputs::Record::~Record() {
    const std::lock_guard lock(inputs().mutex);
    inputs().recording = false;
    inputs().paths.clear();
}

void CommandInputs::noteRead(const std::string& path, dev_t device, ino_t inode) {
    const std::lock_guard lock(inputs().mutex);
    if (inputs().recording) inputs().paths.try_emplace({device, inode}, path);
}

// A file deleted since it was read may have left its inode to a new one, which is no input.
std::optional<std::string> CommandInputs::readAs(dev_t device, ino_t inode) {
    const std::lock_guard lock(inputs().mutex);
    const auto found = inputs().paths.find({device, inode});
    if (found == inputs().paths.end()) return std::nullopt;
    struct stat status {};
    const bool stillThatFile =
        ::stat(found->second.c_str(), &status) == 0 && Identity{status.st_dev, status.st_ino} == found->first;
    return stillThatFile ? std::optional(found->second) : std::nullopt;
}

}  // namespace ZeltoTouch::Tools
