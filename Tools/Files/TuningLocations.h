#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Linux/HidrawDevice.h"
#include "Tools/Files/TuningFile.h"

namespace ZeltoTouch::Tools {

// Where a machine keeps its tuning files: folders from the vendor's to the administrator's, each
// holding "*.conf" files for every sensor and a subfolder "sensor-ID" of files for one sensor
// only. Files are read in file-name order across the folders; a file in a later folder masks the
// one of the same name in an earlier folder (a link to /dev/null, or an empty file, drops it).
// All the shared files come first, then the sensor's own, so that a sensor's own file and, within
// a group, a later name wins.
class TuningFolders {
public:
    static constexpr std::string_view kVendorFolder = "/usr/lib/zelto-touch/tuning.d";
    static constexpr std::string_view kAdministratorFolder = "/etc/zelto-touch/tuning.d";

    // folders: from the lowest precedence to the highest; a folder that does not exist holds nothing.
    explicit TuningFolders(std::vector<std::filesystem::path> folders = {std::filesystem::path(kVendorFolder),
                                                                         std::filesystem::path(kAdministratorFolder)});

    struct File {
        std::filesystem::path path;
        std::vector<std::filesystem::path> masked;  // the files of that name it hides, lowest precedence first
    };

    // The files a session on the sensor with this identity reads, in order; no identity, the shared files only.
    // Throws std::runtime_error when a folder that exists cannot be listed.
    std::vector<File> filesFor(std::string_view sensorID) const;
    // Every file of the folders: the shared ones, then each sensor's, in subfolder name order.
    std::vector<File> allFiles() const;

    const std::vector<std::filesystem::path>& folders() const noexcept { return _folders; }

private:
    std::vector<File> filesIn(const std::filesystem::path& subfolder) const;

    std::vector<std::filesystem::path> _folders;
};

// The name of a sensor's own subfolder: "sensor-" and its identity.
std::string sensorFolderName(std::string_view sensorID);

// A sensor's stable identity: its HID unique id (often the serial number) where it has one, else its
// physical path, which names the port it is plugged into; any character other than a letter, digit,
// ".", ":", "-" or "_" becomes "_", so that it can name a folder. Empty for a device with neither.
std::string sensorTuningID(const Platform::HidrawIdentity& identity);

// The paths of the files, in order.
std::vector<std::string> pathsOf(const std::vector<TuningFolders::File>& files);

// What a live session writes before its first report, lowest precedence first: the system's
// tuning files for its sensor (unless left out), the --settings files, then --set.
struct SessionTuning {
    std::vector<std::string> settingsFiles;
    std::vector<std::string> sets;
    bool systemTuning = true;

    // The session's writes, reading the files now; throws std::runtime_error listing every error of them.
    std::vector<StateWrite> writes(const TuningFolders& folders, std::string_view sensorID) const;
};

}  // namespace ZeltoTouch::Tools
