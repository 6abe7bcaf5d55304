// zelto-touch migrate: rewrites a recording container of any version as version 2.
#include <string>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Files/OutputFile.h"

namespace ZeltoTouch::Tools {
namespace {

struct MigrateSettings {
    std::string input;
    std::string output;
    bool force = false;
};

// An existing OUT is replaced only with --force, and never when it is IN: the old version
// would be gone for good.
void migrate(const MigrateSettings& settings) {
    OutputFile output(settings.output, settings.force, {settings.input});
    RecordingFile file = loadRecordingFile(settings.input);
    const PropertyValue container = file.recording.jsonOrThrow();
    const auto bytes = container.bytes();
    output.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void addMigrateCommand(CLI::App& app) {
    auto settings = std::make_shared<MigrateSettings>();
    CLI::App* command = app.add_subcommand(
        "migrate",
        "Read a recording container of any version (0, 1 or 2) and write it as version 2, frames in timestamp "
        "order");
    command->add_option("IN", settings->input, "Recording container to read")->required();
    command->add_option("OUT", settings->output, "Where to write the version 2 container")->required();
    command->add_flag("--force", settings->force, "Replace OUT if it exists (never IN itself)");
    command->callback([settings] {
        runCommand([&] { processRecording(settings->input, [&] { migrate(*settings); }); });
    });
}

}  // namespace ZeltoTouch::Tools
