// zelto-touch synth: a labelled corpus made up on the simulated sensor, as fast as the machine
// goes, the same bytes for the same seed.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "Tools/Commands.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Workbench/SyntheticCorpus.h"

namespace ZeltoTouch::Tools {
namespace {

// The parser replaces seed and count, because both options are required.
struct SynthOptions {
    uint64_t seed = 0;
    uint64_t count = 0;
    std::string folder;
    bool force = false;
};

void synthesise(const SynthOptions& options) {
    std::error_code error;
    // The error_code form does not throw; a folder that already exists is not an error, and any
    // other failure becomes a runtime_error naming the folder.
    std::filesystem::create_directories(options.folder, error);
    if (error) throw std::runtime_error(format("cannot make %s: %s", options.folder, error.message()));
    ProgressLine progress("synth", options.count, "recording");
    for (uint64_t index = 0; index < options.count; ++index) {
        // Each session is derived from the seed and the index alone, so the same seed and count
        // make the same files.
        const LabelledRecording made = recordSyntheticSession(syntheticSession(options.seed, index));
        const std::string path =
            (std::filesystem::path(options.folder) / format("synth-%ju-%05ju.json", options.seed, index)).string();
        OutputFile recordingFile(path, options.force);
        // The labels go to the sidecar path that labelsPathFor gives, the one score looks up;
        // force governs replacing both files.
        OutputFile labelsFile(labelsPathFor(path), options.force);
        recordingFile.write(made.container);
        labelsFile.write(labelsText(made.labels));
        // The count is that of recordings written, so the last update equals count.
        progress.update(index + 1);
    }
    progress.clear();
    printText(stdout, "%ju labelled recordings in %s; score them with: zelto-touch score %s\n", options.count,
              options.folder, options.folder);
}

}  // namespace

void addSynthCommand(CLI::App& app) {
    auto options = std::make_shared<SynthOptions>();
    CLI::App* command = app.add_subcommand(
        "synth", "Make a labelled corpus on the simulated sensor: varied gestures, timing, regions, finger pressure "
                 "and size, noise, drift, frame periods, resets and lost frames; the same files for the same seed");
    command->add_option("--seed", options->seed, "Where the made-up sessions start from")->required();
    command->add_option("--count", options->count, "How many recordings to make")
        ->required()
        ->check(CLI::Range(uint64_t{1}, uint64_t{1'000'000}));
    command->add_option("--out", options->folder, "The folder to write them into (made if missing)")
        ->required()
        ->check(nonEmpty());
    command->add_flag("--force", options->force, "Replace recordings and labels that exist");
    command->callback([options] { runCommand([&] { synthesise(*options); }); });
}

}  // namespace ZeltoTouch::Tools
