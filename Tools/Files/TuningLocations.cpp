/*
 * Finds the tuning files a session reads by listing each folder in precedence order and merging
 * same-named "*.conf" files, so the latest folder's copy stands and the earlier ones are kept as
 * masked. filesIn lists and merges one level, and filesFor and allFiles put the shared files
 * before the sensor subfolders. SessionTuning::writes reads the chosen paths first, then the
 * --settings files, then applies --set.
 */
#include "Tools/Files/TuningLocations.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>

namespace ZeltoTouch::Tools {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSensorFolderPrefix = "sensor-";
constexpr std::string_view kTuningExtension = ".conf";

// A file named only ".conf" fails the length check; "a.conf" passes.
bool isTuningFileName(const std::string& name) {
    return name.size() > kTuningExtension.size() && name.ends_with(kTuningExtension);
}

// The entries of folder that pass `wanted`, by name; none when the folder does not exist.
template <typename Wanted>
std::vector<fs::directory_entry> entriesOf(const fs::path& folder, Wanted wanted) {
    // exists() returns false when its own check fails, so a folder that cannot be checked also
    // yields nothing.
    std::error_code error;
    if (!fs::exists(folder, error)) return {};
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator iterator(folder, error);
    // Listing stops at the first error, which the throw below reports; entries come in directory
    // order, not name order, so callers sort them.
    for (; !error && iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (wanted(*iterator)) entries.push_back(*iterator);
    }
    if (error) throw std::runtime_error("cannot list " + folder.string() + ": " + error.message());
    return entries;
}

}  // namespace

TuningFolders::TuningFolders(std::vector<fs::path> folders) : _folders(std::move(folders)) {}

std::vector<TuningFolders::File> TuningFolders::filesIn(const fs::path& subfolder) const {
    std::map<std::string, File> byName;  // in file-name order
    for (const fs::path& folder : _folders) {
        const auto isTuningFile = [](const fs::directory_entry& entry) {
            std::error_code error;
            // An entry whose type cannot be read is not taken for a directory, so it counts as a
            // file.
            return isTuningFileName(entry.path().filename().string()) && !entry.is_directory(error);
        };
        // An empty subfolder means the folder itself. With 10-x.conf in both default folders, the
        // vendor's copy goes into masked and the administrator's becomes path.
        const auto entries = entriesOf(subfolder.empty() ? folder : folder / subfolder, isTuningFile);
        for (const fs::directory_entry& entry : entries) {
            File& file = byName[entry.path().filename().string()];
            if (!file.path.empty()) file.masked.push_back(file.path);
            file.path = entry.path();
        }
    }
    std::vector<File> files;
    for (auto& [name, file] : byName) files.push_back(std::move(file));
    return files;
}

std::vector<TuningFolders::File> TuningFolders::filesFor(std::string_view sensorID) const {
    std::vector<File> files = filesIn({});
    // With a sensor, its own files follow every shared file regardless of name, so they win over
    // them.
    if (sensorID.empty()) return files;
    std::vector<File> own = filesIn(sensorFolderName(sensorID));
    files.insert(files.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return files;
}

std::vector<TuningFolders::File> TuningFolders::allFiles() const {
    std::vector<std::string> sensorFolders;
    for (const fs::path& folder : _folders) {
        for (const fs::directory_entry& entry : entriesOf(folder, [](const fs::directory_entry& entry) {
                 std::error_code error;
                 return entry.path().filename().string().starts_with(kSensorFolderPrefix) && entry.is_directory(error);
             })) {
            sensorFolders.push_back(entry.path().filename().string());
        }
    }
    std::sort(sensorFolders.begin(), sensorFolders.end());
    // A sensor subfolder found in several folders is listed once; filesIn then merges its files
    // across those folders.
    sensorFolders.erase(std::unique(sensorFolders.begin(), sensorFolders.end()), sensorFolders.end());
    std::vector<File> files = filesIn({});
    for (const std::string& sensorFolder : sensorFolders) {
        std::vector<File> own = filesIn(sensorFolder);
        files.insert(files.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return files;
}

std::string sensorFolderName(std::string_view sensorID) {
    return std::string(kSensorFolderPrefix) + std::string(sensorID);
}

std::string sensorTuningID(const Platform::HidrawIdentity& identity) {
    std::string id = identity.uniqueID.empty() ? identity.physicalPath : identity.uniqueID;
    for (char& c : id) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == ':' || c == '-' || c == '_';
        // Bytes are checked one at a time, so each byte of a non-ASCII character becomes "_", and
        // "usb-1/input0" becomes "usb-1_input0".
        if (!kept) c = '_';
    }
    // "." and ".." would name no folder of the sensor's own.
    return id.find_first_not_of('.') == std::string::npos ? std::string() : id;
}

std::vector<std::string> pathsOf(const std::vector<TuningFolders::File>& files) {
    std::vector<std::string> paths;
    for (const TuningFolders::File& file : files) paths.push_back(file.path.string());
    return paths;
}

std::vector<StateWrite> SessionTuning::writes(const TuningFolders& folders, std::string_view sensorID) const {
    // readTuningFiles throws on any file error before a write is returned; the --set assignments
    // come last, so they win over every file.
    std::vector<std::string> paths = systemTuning ? pathsOf(folders.filesFor(sensorID)) : std::vector<std::string>{};
    paths.insert(paths.end(), settingsFiles.begin(), settingsFiles.end());
    std::vector<StateWrite> writes;
    for (TuningSetting& setting : readTuningFiles(paths)) writes.push_back(std::move(setting.write));
    for (const std::string& assignment : sets) writes.push_back(StateWrite::parse(assignment));
    return writes;
}

}  // namespace ZeltoTouch::Tools
