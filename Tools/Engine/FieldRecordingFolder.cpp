/*
 * Manages a folder of recordings named by their UTC start time. It creates the folder, hands out a
 * path no existing entry holds, and prunes the oldest recordings once the folder is over its
 * file-count or byte limit. Only regular files whose names match the stem pattern, with an
 * optional copy number, count toward the limits or can be removed.
 */
#include "Tools/Engine/FieldRecordingFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

struct Recording {
    std::string stem;  // orders by time
    unsigned copy;     // 1 for the plain name, then 2, 3, ... for a taken one
    std::string path;
    uint64_t bytes;
};

std::optional<Recording> recordingNamed(const std::filesystem::directory_entry& entry) {
    // Accepts a stem of 8 digits, T, 6 digits and Z. An optional -N may follow, with N from 1 to 9
    // digits and no leading zero, then .json.
    static const std::regex name(R"(^(\d{8}T\d{6}Z)(?:-([1-9]\d{0,8}))?\.json$)");
    std::smatch match;
    const std::string file = entry.path().filename().string();
    std::error_code error;
    // is_regular_file follows links, so the separate link check keeps links to files out.
    if (!std::regex_match(file, match, name) || !entry.is_regular_file(error) || entry.is_symlink(error)) {
        return std::nullopt;
    }
    const uint64_t bytes = entry.file_size(error);
    if (error) return std::nullopt;
    return Recording{match[1], match[2].matched ? static_cast<unsigned>(std::stoul(match[2])) : 1,
                     entry.path().string(), bytes};
}

bool exists(const std::string& path) {
    struct stat status {};
    // Any lstat failure other than ENOENT counts as taken, and lstat also finds a dangling link,
    // so neither path is handed out.
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

FieldRecordingFolder::FieldRecordingFolder(std::filesystem::path folder, Limits limits)
    : _folder(std::move(folder)), _limits(limits) {
    // A new folder gets mode 0750; an existing one is accepted, then checked to be a real folder
    // rather than a link to one.
    if (::mkdir(_folder.c_str(), 0750) != 0 && errno != EEXIST) {
        throw std::runtime_error(format("cannot make the folder %s: %s", _folder.string(), std::strerror(errno)));
    }
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(_folder))) {
        throw std::runtime_error(format("%s is not a folder", _folder.string()));
    }
}

std::string FieldRecordingFolder::stemFor(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stem[32];
    std::strftime(stem, sizeof stem, "%Y%m%dT%H%M%SZ", &utc);
    return stem;
}

std::string FieldRecordingFolder::freePathFor(std::chrono::system_clock::time_point start) const {
    const std::string stem = (_folder / stemFor(start)).string();
    std::string path = stem + ".json";
    // For example, if stem.json and stem-2.json exist, the path is stem-3.json.
    for (unsigned copy = 2; exists(path); ++copy) path = format("%s-%u.json", stem, copy);
    return path;
}

std::vector<std::string> FieldRecordingFolder::prune(const std::string& current) const {
    std::vector<Recording> recordings;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(_folder, error)) {
        if (auto recording = recordingNamed(entry)) recordings.push_back(std::move(*recording));
    }
    // Fixed-width UTC stems sort lexically in time order, and copy numbers order files sharing a
    // stem.
    std::sort(recordings.begin(), recordings.end(), [](const Recording& a, const Recording& b) {
        return std::tie(a.stem, a.copy) < std::tie(b.stem, b.copy);
    });
    size_t count = recordings.size();
    uint64_t bytes = 0;
    for (const Recording& recording : recordings) bytes += recording.bytes;
    std::vector<std::string> removed;
    for (const Recording& oldest : recordings) {
        // Removal stops once both limits hold; the current file, or one that cannot be removed, is
        // passed over and the next oldest tried.
        if (count <= _limits.files && bytes <= _limits.bytes) break;
        if (std::filesystem::equivalent(oldest.path, current, error)) continue;
        if (!std::filesystem::remove(oldest.path, error)) continue;
        --count;
        bytes -= oldest.bytes;
        removed.push_back(oldest.path);
    }
    return removed;
}

std::string fieldRecordingSensorName(const std::string& tuningID, const std::string& nodePath) {
    // The tuning ID names the sensor when set; otherwise the node path's last component does.
    return tuningID.empty() ? std::filesystem::path(nodePath).filename().string() : tuningID;
}

}  // namespace ZeltoTouch::Tools
