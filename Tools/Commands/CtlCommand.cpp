// zelto-touch ctl: talks to a running service over D-Bus (Tools/Control/): reads and tunes the
// plug-in, fetches its recording, follows its events and serves its live page.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/Format.h"
#include "Tools/Commands.h"
#include "Tools/Control/ControlClient.h"
#include "Tools/Control/ControlOutput.h"
#include "Tools/Control/FollowedPage.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Inspect/ServeOption.h"

namespace ZeltoTouch::Tools {

namespace {

// Options shared by the ctl subcommands, held through a shared_ptr because the callbacks run after
// addCtlCommand has returned and each captures the pointer.
struct CtlOptions {
    bool user = false;
    std::string device;
    std::string key;
    std::vector<std::string> assignments;
    std::string outputPath;
    bool force = false;
    // Only follow reads this, through its --format option; text is its default.
    std::string format = "text";
    ServeOptions serve;
};

// Opens the bus the --user flag selects and picks the service for --device; subcommands call it
// inside their callbacks, once parsing has filled the options.
ControlClient connect(const CtlOptions& options) {
    ControlClient client(options.user ? BusKind::User : BusKind::System);
    client.choose(options.device);
    return client;
}

void addSubcommands(CLI::App& ctl, const std::shared_ptr<CtlOptions>& options) {
    // Wraps a subcommand's work so it runs through runCommand, which prints a failure with the ctl
    // prefix and ends with status 1; work is captured by copy into the returned callback.
    const auto run = [](auto work) { return [work] { runCommand(work, "zelto-touch ctl: "); }; };

    ctl.add_subcommand("list", "List the sensors whose service runs, with their nodes and bus names")
        ->callback(run([options] {
            const BusKind bus = options->user ? BusKind::User : BusKind::System;
            // list builds a client on the chosen bus without choose, since it reports every
            // service rather than one device.
            printServices(ControlClient(bus).services(), bus);
        }));

    auto* get = ctl.add_subcommand("get",
                                   "Print a property: an algorithm key as replay --set names it (Algs.X), "
                                   "EventStats, DebugInfo, Latency, or a host key (Version, FirmwareDebugReports...)");
    get->add_option("KEY", options->key, "The key")->required();
    // The key is sent as typed and the service's answer is printed as plain value text.
    get->callback(run([options] { printText(stdout, "%s\n", plainValueText(connect(*options).get(options->key))); }));

    auto* set =
        ctl.add_subcommand("set", "Write algorithm keys, checked as --set checks them (needs an administrator)");
    set->add_option("KEY=VALUE", options->assignments, "The writes, in order")->required();
    set->callback(run([options] {
        // Checked here first, so a typo is named exactly as replay --set names it.
        const std::vector<StateWrite> writes = parseStateWrites(options->assignments);
        // The client connects only after every write has parsed, so a bad write anywhere in the
        // list sends none; the writes then go in the order given, each echoed after it is sent.
        ControlClient client = connect(*options);
        for (const StateWrite& write : writes) {
            client.set(write);
            printText(stdout, "set %s = %s\n", write.key, plainValueText(write.value));
        }
    }));

    auto* stats = ctl.add_subcommand("stats", "Print the event statistics, the debug counters and the latency");
    stats->callback(run([options] {
        // One client serves all three reads, each printed under its own title.
        ControlClient client = connect(*options);
        printDictionary("Event statistics", client.get("EventStats"));
        printDictionary("Debug info", client.get("DebugInfo"));
        printDictionary("Latency", client.get("Latency"));
    }));

    ctl.add_subcommand("reload", "Read the tuning files again and write them (needs an administrator)")
        ->callback(run([options] { printReloaded(connect(*options).reload()); }));

    auto* save = ctl.add_subcommand("save-recording", "Save the service's recording (JSON container) to a file");
    save->add_option("-o,--output", options->outputPath, "Where to save it")->required();
    save->add_flag("--force", options->force, "Replace the file if it exists");
    save->callback(run([options] {
        // The output file is set up and its folder checked before connecting, so a path that
        // cannot be written fails without fetching a recording.
        OutputFile output(options->outputPath, options->force);
        output.checkFolderIsWritable();
        ControlClient client = connect(*options);
        const std::string recording = client.saveRecording();
        output.write(recording);
        // The confirmation goes to stderr, keeping stdout free.
        printText(stderr, "Saved the recording of %s to %s (%zu bytes); replay it with: zelto-touch replay %s\n",
                  client.service().label, output.path(), recording.size(), output.path());
    }));

    auto* followCommand = ctl.add_subcommand("follow", "Print the service's events as they come, until it ends");
    followCommand->add_option("--format", options->format, "text, or jsonl (the lines of replay --format jsonl)")
        ->check(CLI::IsMember({"text", "jsonl"}))
        ->capture_default_str();
    followCommand->callback(run([options] {
        printLineByLine();
        ControlClient client = connect(*options);
        // true selects the jsonl lines; the IsMember check on --format leaves text as the only
        // other case.
        printFollowedEvents(client, options->format == "jsonl");
    }));

    auto* serve = ctl.add_subcommand("serve", "Serve the live inspect page of the service, as demo --serve does");
    addServeArguments(*serve, options->serve);
    // This callback is not wrapped by run: the socket is bound first, with its own error prefix,
    // and only the connecting and serving go through runCommand.
    serve->callback([options] {
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "zelto-touch ctl serve: ");
        runCommand(
            [&] {
                ControlClient client = connect(*options);
                // The socket is moved into the serving call, which holds it from then on.
                serveFollowedService(client, std::move(*socket), options->serve);
            },
            "zelto-touch ctl: ");
    });
}

}  // namespace

void addCtlCommand(CLI::App& app) {
    auto options = std::make_shared<CtlOptions>();
    auto* ctl = app.add_subcommand("ctl",
                                   "Talk to a running service over D-Bus: read, tune, save its recording, "
                                   "follow its events, serve its live page");
    ctl->footer(
        "Without --user, ctl talks to the services on the system bus (zelto-touch@NODE.service), where polkit\n"
        "decides: reading, following and saving are allowed to the active local session's user and to members of\n"
        "the group zelto-touch-control; set and reload need an administrator. With --user, it talks to demo --dbus\n"
        "on the session bus.");
    // require_subcommand(1) makes a bare `ctl` an error and takes exactly one subcommand.
    ctl->require_subcommand(1);
    // --user and --device belong to ctl itself, so they are given before the subcommand name, e.g.
    // `ctl --user get Algs.X`.
    ctl->add_flag("--user", options->user, "Talk to the session bus (demo --dbus) instead of the system bus");
    ctl->add_option("--device", options->device, "The sensor, e.g. /dev/hidraw3 or hidraw3, when several have one");
    addSubcommands(*ctl, options);
}

}  // namespace ZeltoTouch::Tools
