#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/CommandLine/NearestName.h"

namespace {

using namespace ZeltoTouch::Tools;

constexpr int kUsageErrorStatus = 2;

constexpr std::string_view kExitStatuses =
    "Exit status:\n"
    "  0  success\n"
    "  1  the command failed; stderr says why\n"
    "  2  the command line is wrong (unknown command or option, a bad value)\n"
    "  130  interrupted (SIGINT): demo saves the recording it has, replay prints what it has (run ends with 0)";

// An unknown first word is most often a mistyped command: name the command it probably meant,
// before the parser reports it as an unexpected argument.
bool refuseUnknownCommand(const CLI::App& app, int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    const std::string typed = argv[1];
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == typed) return false;
        names.push_back(command->get_name());
    }
    std::string message = "unknown command '" + typed + "'";
    if (const auto nearest = nearestName(typed, names)) {
        message += "; did you mean '" + *nearest + "'?";
    } else {
        message += "; the commands are:";
        for (const std::string& name : names) message += " " + name;
    }
    printText(stderr, "%s\nRun zelto-touch --help for more information.\n", message);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Named here, not after argv[0], so every --help says zelto-touch whatever path ran it.
    CLI::App app{"zelto-touch: the ZeltoTouch gesture pipeline on a sensor or a simulated one (run, demo), on "
                 "recordings (replay, inspect, info) and for tuning (score, sweep, diff)",
                 "zelto-touch"};
    app.formatter(std::make_shared<UsageFormatter>());  // before the commands: each copies it
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    app.set_version_flag("--version", "zelto-touch " ZELTO_TOUCH_VERSION);
    app.footer(std::string(kExitStatuses));  // inherited by every subcommand added after this

    addDemoCommand(app);
    addRunCommand(app);
    addDevicesCommand(app);
    addEmulateCommand(app);
    addReplayCommand(app);
    addRenderCommand(app);
    addInfoCommand(app);
    addMigrateCommand(app);
    addInspectCommand(app);
    addParamsCommand(app);
    addSynthCommand(app);
    addScoreCommand(app);
    addSweepCommand(app);
    addDiffCommand(app);
    addTuningCommand(app);
    addCtlCommand(app);
    for (CLI::App* command : app.get_subcommands({})) {
        // A command with statuses of its own (diff) says them instead.
        if (command->get_footer().find("Exit status") == std::string::npos) {
            command->footer(command->get_footer() + "\n\n" + std::string(kExitStatuses));
        }
    }

    if (refuseUnknownCommand(app, argc, argv)) return kUsageErrorStatus;
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& failure) {
        return failure.get_exit_code();  // the command has said why
    } catch (const CLI::ParseError& error) {
        // Help and --version end here too, with status 0; anything else is a usage error. The
        // parser's text goes out the one way output does, so what was typed is escaped as well.
        std::ostringstream out, err;
        const int status = app.exit(error, out, err);
        writeText(stdout, out.str());
        writeText(stderr, err.str());
        return status == 0 ? 0 : kUsageErrorStatus;
    }
    return 0;
}
