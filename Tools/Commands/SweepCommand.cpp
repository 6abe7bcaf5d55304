// zelto-touch sweep: replays every recording of a corpus under every setting of a grid, on all
// cores, and says per setting what the events and scores were and what changed against the
// defaults. Slices of one sweep can run anywhere and be merged into what one run prints.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Tools/Commands.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Runs/SweepRun.h"
#include "Tools/Workbench/SweepParts.h"
#include "Tools/Workbench/SweepReport.h"

namespace ZeltoTouch::Tools {

void addSweepCommand(CLI::App& app) {
    // The options are shared so that the callback, which runs after parsing, still owns what the
    // parser filled in.
    auto options = std::make_shared<SweepOptions>();
    CLI::App* command = app.add_subcommand(
        "sweep", "Replay every recording once per setting of a grid, on all cores: per setting the events by kind "
                 "and region, the scores where labels exist, what changed against the defaults, the best settings");
    command->footer(
        "Each --set KEY=a,b,c adds an axis; the grid is every combination, after the defaults. Each setting holds its "
        "keys for the whole replay: a recording's own writes to them are skipped, and the first row is named \"as "
        "recorded\" when a recording makes such writes.\n"
        "One winner is marked (> in the table, \"winner\": true in jsonl, winner in csv): the best by --objective, "
        "ties going to the lower p95 latency, then to the setting first in the grid.\n"
        "Across machines: run each slice with --shard I/N -o PART, then --merge PART... prints what one run would.");
    command->add_option("RECORDING", options->inputs, "Recordings, or folders whose *.json recordings to sweep");
    command->add_option("--set", options->axes, "An axis of the grid: a key and its values, e.g. "
                                                 "Algs.ActivationThreshold=30,40,50 (repeatable)")
        ->type_name("KEY=VALUES")
        ->check(checkedBy([](const std::string& axis) { sweepGrid(std::vector<std::string>{axis}); }, "KEY=VALUES"))
        ->allow_extra_args(false);
    addSettingsOption(*command, options->settingsFiles)
        ->description("A tuning file whose KEY=VALUE lines are taken as the same --set axes (one value each) before "
                      "the command line's own; may be repeated");
    command->add_option("--jobs,-j", options->jobs, "Worker threads (all cores by default)")
        ->check(CLI::Range(1u, 4096u));
    addFormatOption(*command, options->format, kSweepFormats,
                    "text is a table for people, csv a row per setting, jsonl one object per setting");
    command->add_option("-o,--output", options->output, "Write the results to this file instead of stdout")
        ->check(nonEmpty());
    command->add_flag("--force", options->force, "Replace the output file if it exists (never a file sweep reads)");
    // The pointer is kept so that --merge can exclude it.
    CLI::Option* shard =
        command->add_option("--shard", options->shard, "Sweep only slice I of N and write its partial results")
            ->check(checkedBy([](const std::string& text) { Shard::parse(text); }, "I/N"));
    CLI::Option* merge =
        command->add_option("--merge", options->parts, "Merge the partial results of every slice and report")
            ->expected(1, -1);
    merge->excludes(shard);
    command->add_option("--objective", options->objective, "What the one winner is chosen by: " +
                                                               std::string(kSweepObjectiveHelp))
        ->check(checkedBy([](const std::string& text) { SweepObjective::parse(text); }, "OBJ"))
        ->capture_default_str();
    command->add_option("--by", options->by, "Add to the table each setting's hits, misses, false triggers, "
                                             "precision and recall per gesture kind or region (csv and jsonl always "
                                             "carry both)")
        ->check(CLI::IsMember({"kind", "region"}));
    command->add_option("--write-tuning", options->tuningPath, "Write the winner as a tuning file (KEY=VALUE lines "
                                                               "under # lines saying the corpus, objective and scores)")
        ->check(nonEmpty());
    addMaxSizeOption(*command, options->maxSize);
    // command is captured so that count() can tell which options were given explicitly.
    command->callback([options, command] {
        const bool merging = !options->parts.empty();
        // A merge reads its recordings and settings from the parts, so naming any here would
        // conflict with them.
        if (merging && (!options->inputs.empty() || !options->axes.empty() || !options->settingsFiles.empty())) {
            throw CLI::ValidationError("--merge", "takes its recordings and settings from the parts, so name none");
        }
        // RECORDING is not marked required, since --merge needs none; its absence is caught here
        // instead.
        if (!merging && options->inputs.empty()) throw CLI::RequiredError("RECORDING");
        for (const char* reportOption : {"--format", "--objective", "--by", "--write-tuning"}) {
            // count() counts only options given on the command line, so a default value never
            // trips this for a shard.
            if (!options->shard.empty() && command->count(reportOption) > 0) {
                throw CLI::ValidationError(reportOption, "applies to a report; a --shard writes partial results");
            }
        }
        runCommand([&] { performSweep(*options); });
    });
}

}  // namespace ZeltoTouch::Tools
