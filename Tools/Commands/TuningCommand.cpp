// zelto-touch tuning: the tuning files a session writes before its first report, checked
// (`tuning check`) and shown as one effective list with where each setting comes from (`tuning show`).

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Linux/HidrawDiscovery.h"
#include "Tools/Commands.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Files/TuningFile.h"
#include "Tools/Files/TuningLocations.h"

namespace ZeltoTouch::Tools {
namespace {

// Both subcommands share this one object, and only the parsed subcommand's fields are filled in.
struct TuningOptions {
    std::vector<std::string> files;    // check: the files to check instead of the system's
    std::string devicePath;            // show: the sensor whose files to show
    std::string sensorID;              // show: or the identity of one
    // The order matters, because a later folder's file masks an earlier folder's file of the same
    // name.
    std::vector<std::string> folders;  // in place of the system folders, lowest precedence first

    // With no --folder, the default TuningFolders is used; otherwise the given folders are used in
    // the order typed.
    TuningFolders tuningFolders() const {
        if (folders.empty()) return TuningFolders();
        return TuningFolders(std::vector<std::filesystem::path>(folders.begin(), folders.end()));
    }
};

// For example, counted(1, "file") gives "1 file" and counted(3, "error") gives "3 errors".
std::string counted(size_t count, std::string_view noun) {
    return format("%zu %s%s", count, noun, count == 1 ? "" : "s");
}

void checkFiles(const TuningOptions& options) {
    // With no FILE given, every file of the folders is checked, not only one sensor's.
    const std::vector<std::string> paths =
        options.files.empty() ? pathsOf(options.tuningFolders().allFiles()) : options.files;
    size_t settings = 0;
    size_t errors = 0;
    size_t refusedFiles = 0;
    for (const std::string& path : paths) {
        const TuningFile file = TuningFile::read(path);
        // Every error of every file is printed before anything is decided, so one run lists all of
        // them rather than stopping at the first.
        for (const std::string& error : file.errors) printText(stderr, "%s\n", error);
        settings += file.settings.size();
        errors += file.errors.size();
        // A file counts as refused when its ok() is false.
        refusedFiles += file.ok() ? 0 : 1;
    }
    // Failure leaves through an exception carrying both counts, for example "2 errors in 1 file".
    if (errors > 0) throw std::runtime_error(counted(errors, "error") + " in " + counted(refusedFiles, "file"));
    printText(stdout, "ok: %s, %s\n", counted(paths.size(), "file"), counted(settings, "setting"));
}

// The identity the session on the --device node would look its own files up by.
std::string sensorIDOfNode(const std::string& devicePath) {
    // The node may be named by its full path or by its name.
    for (const Platform::HidrawNode& node : Platform::listHidrawNodes()) {
        if (node.devicePath == devicePath || node.name == devicePath) return sensorTuningID(node.identity);
    }
    throw std::runtime_error(devicePath + " is no hidraw node that udev knows (zelto-touch devices lists them)");
}

// An identity as typed, in the form a folder name takes.
std::string sensorIDTyped(const std::string& typed) {
    // Only uniqueID is set, so a typed identity goes through the same sensorTuningID mapping as a
    // node's identity.
    Platform::HidrawIdentity identity;
    identity.uniqueID = typed;
    return sensorTuningID(identity);
}

void showSettings(const TuningOptions& options) {
    // --device and --sensor-id exclude each other, so at most one of the two is set here.
    const std::string sensorID =
        options.devicePath.empty() ? sensorIDTyped(options.sensorID) : sensorIDOfNode(options.devicePath);
    const TuningFolders folders = options.tuningFolders();
    const std::vector<TuningFolders::File> files = folders.filesFor(sensorID);
    const std::vector<TuningSetting> settings = readTuningFiles(pathsOf(files));

    // The header line covers three cases: the sensor has an identity, the node has none, or no
    // sensor was named, in which case only the count line follows.
    if (!sensorID.empty()) {
        printText(stdout, "# Sensor %s: its own files in %s/\n", sensorID, sensorFolderName(sensorID));
    } else if (!options.devicePath.empty()) {
        printText(stdout, "# Sensor %s has no identity: the shared files only\n", options.devicePath);
    }
    printText(stdout, "# %s, in the order read:\n", counted(files.size(), "file"));
    for (const TuningFolders::File& file : files) {
        printText(stdout, "#   %s\n", file.path.string());
        // Each file that masks others is followed by the files it hides.
        for (const std::filesystem::path& masked : file.masked) printText(stdout, "#     masks %s\n", masked.string());
    }
    // A key's last line wins; the effective list keeps the winners in the order they were read.
    std::map<std::string, size_t> winner;
    // Each key keeps the index of its last line: keys A, B, A at indexes 0, 1, 2 give A→2 and B→1,
    // so B is printed before A.
    for (size_t i = 0; i < settings.size(); ++i) winner[settings[i].write.key] = i;
    if (winner.empty()) printText(stdout, "# No settings: the algorithm's defaults apply\n");
    for (size_t i = 0; i < settings.size(); ++i) {
        // An earlier line for a key that a later line overrides is skipped.
        if (winner[settings[i].write.key] != i) continue;
        printText(stdout, "\n# %s:%zu\n%s\n", settings[i].file, settings[i].line, settings[i].assignment);
    }
}

// Both subcommands share this option; allow_extra_args(false) makes each --folder take exactly one
// directory.
void addFolderOption(CLI::App& command, TuningOptions& options) {
    command
        .add_option("--folder", options.folders,
                    "Read this tuning.d folder instead of the system's two; repeatable, lowest precedence first")
        ->type_name("DIR")
        ->allow_extra_args(false);
}

}  // namespace

void addTuningCommand(CLI::App& app) {
    auto options = std::make_shared<TuningOptions>();
    CLI::App* tuning = app.add_subcommand(
        "tuning", "Check the tuning files that run writes when each session starts, and show what they set");
    // require_subcommand(1) demands exactly one of check or show, so tuning alone is an error.
    tuning->require_subcommand(1);
    tuning->footer(format(
        "Tuning files are KEY=VALUE lines as --set takes them, '#' starting a comment line (docs/tuning.md).\n"
        "run reads %s/*.conf and %s/*.conf in file-name order,\n"
        "a file of the second masking the first's of the same name, then the same for the sensor's own subfolder\n"
        "sensor-ID (ID: the sensor's HID unique id, else its physical path); later lines win. A change takes\n"
        "effect at the next session: systemctl restart zelto-touch@hidraw3.",
        TuningFolders::kVendorFolder, TuningFolders::kAdministratorFolder));

    CLI::App* check = tuning->add_subcommand(
        "check", "Check tuning files (default: every file of the system folders); list every error and exit 1 on any");
    check->add_option("FILE", options->files, "Tuning files to check instead of the system's");
    addFolderOption(*check, *options);
    // The options are shared, so the callback still has what the parser filled in.
    check->callback([options] { runCommand([&] { checkFiles(*options); }); });

    CLI::App* show = tuning->add_subcommand(
        "show", "Print the settings a session writes, each under the file and line it comes from, as a tuning file");
    CLI::Option* device =
        show->add_option("--device", options->devicePath, "With the files of the sensor at this hidraw node")
            ->type_name("NODE");
    // One sensor is named either by node or by identity, not both.
    show->add_option("--sensor-id", options->sensorID, "With the files of the sensor of this identity")
        ->type_name("ID")
        ->excludes(device);
    addFolderOption(*show, *options);
    show->callback([options] { runCommand([&] { showSettings(*options); }); });
}

}  // namespace ZeltoTouch::Tools
