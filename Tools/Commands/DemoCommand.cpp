// zelto-touch demo: the whole system on a simulated sensor (Tools/Runs/DemoRun.h).

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Commands.h"
#include "Tools/Inspect/ServeOption.h"
#include "Tools/Runs/DemoRun.h"

namespace ZeltoTouch::Tools {

// Registers the demo subcommand. The options sit behind a shared_ptr because CLI11 parses into
// them and runs the callback only after this function has returned, so the lambda must keep them
// alive.
void addDemoCommand(CLI::App& app) {
    auto options = std::make_shared<DemoOptions>();
    auto* demo = app.add_subcommand("demo", "Run the plug-in on a simulated sensor playing a gesture session");
    demo->footer(
        "Script format (--script): one step per line, '#' starts a comment, durations like 120ms or 2s,\n"
        "regions play-pause, volume-up, volume-down:\n"
        "  tap REGION DURATION | hold REGION DURATION [reset-after TIME] | slide FROM TO DURATION\n"
        "  brush REGION DURATION | palm DURATION | idle DURATION | reset\n"
        "SIGINT, SIGTERM or SIGHUP end the session early: what it has is saved with its labels, and the exit status\n"
        "is 128 and the signal's number (130 for SIGINT); SIGUSR1 saves the recording meanwhile.");
    demo->add_option("--plugin", options->pluginPath, "The plug-in module (default: the one built with this binary)");
    demo->add_option("--script", options->scriptPath, "A gesture script to play instead of the built-in session");
    demo->add_option("--record", options->recordPath, "Where to save the recording (default: zelto-demo-<time>.json)");
    demo->add_flag("--force", options->force, "Replace the --record file if it exists");
    // Each --get key is checked at parse time by calling readableHostKey on it, so a key it
    // rejects fails the command line before any session starts; allow_extra_args(false) makes each
    // --get take one key, so several keys need the option repeated.
    demo->add_option("--get", options->gets,
                     "Print a property at the end: an algorithm key as replay --set names it (Algs.X) or a host "
                     "key (Pipeline.Algs.X, Version...); repeatable")
        ->check(checkedBy([](const std::string& key) { readableHostKey(key); }, "KEY"))
        ->allow_extra_args(false);
    addSettingsOption(*demo, options->settingsFiles);
    addStateWriteOption(*demo, options->sets, "before the session");
    addServeOptions(*demo, options->serve);
    demo->add_flag("--dbus", options->dbus,
                   "Offer the control interface on the session bus while the session plays (zelto-touch ctl --user)");
    demo->add_option("--log-level", options->logLevel, "Show the plug-in's log on stderr from this level on")
        ->check(CLI::IsMember({"debug", "default", "error", "off"}))
        ->capture_default_str();
    addLatencyOption(*demo, options->latency);
    demo->callback([options] {
        printLineByLine();
        // The serve socket is bound here, outside runCommand, and then moved into runDemo, which
        // owns it from then on.
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "zelto-touch demo: ");
        int stopSignal = 0;
        // runDemo returns the number of the signal that ended the session early, or 0 when the
        // session played to its end.
        runCommand([&] { stopSignal = runDemo(*options, std::move(socket)); }, "zelto-touch demo: ");
        // For example, SIGTERM (15) gives exit status 143; a session that ran to its end leaves
        // stopSignal at 0, and the command exits normally.
        if (stopSignal) throw CLI::RuntimeError(128 + stopSignal);  // as the shell reports a process the signal ended
    });
}

}  // namespace ZeltoTouch::Tools
