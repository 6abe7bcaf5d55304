// zelto-touch ctl: talks to a running service over D-Bus (Tools/Control/): reads and tunes the
// plug-in, fetches its recording and follows its events.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/Format.h"
#include "Tools/Commands.h"
#include "Tools/Control/ControlClient.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Formats/JSONLine.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

namespace {

struct CtlOptions {
    bool user = false;
    std::string device;
    std::string key;
    std::vector<std::string> assignments;
    std::string outputPath;
    bool force = false;
    std::string format = "text";
};

ControlClient connect(const CtlOptions& options) {
    ControlClient client(options.user ? BusKind::User : BusKind::System);
    client.choose(options.device);
    return client;
}

void printDictionary(const char* title, const PropertyValue& value) {
    printText(stdout, "%s:\n", title);
    if (!value.isDictionary()) {
        printText(stdout, "  %s\n", plainValueText(value));
        return;
    }
    for (const std::string& key : value.keys()) printText(stdout, "  %-28s %s\n", key, plainValueText(value.get(key)));
}

// What replay's text lines show, from the fields of the event's jsonl line; times count from
// the first event followed.
std::string eventText(const EventFields& fields, uint64_t sinceNs) {
    std::string kind;
    std::optional<int64_t> region, frame;
    for (const auto& [key, value] : fields) {
        if (key == "event") kind = value.stringView();
        if (key == "region") region = static_cast<int64_t>(value.toUInt64());
        if (key == "frameNumber") frame = static_cast<int64_t>(value.toUInt64());
    }
    const double seconds = static_cast<double>(sinceNs) / 1e9;
    if (!region) return format("%10.3f s  %s", seconds, kind);
    return format("%10.3f s  %-12s %-12s  frame %lld", seconds, kind, regionName(*region),
                  static_cast<long long>(frame.value_or(0)));
}

void follow(const CtlOptions& options) {
    ControlClient client = connect(options);
    std::optional<uint64_t> firstNs;
    const bool jsonLines = options.format == "jsonl";
    client.follow(
        [&](const EventFields& fields) {
            uint64_t timeNs = 0;
            JSONLine line;
            for (const auto& [key, value] : fields) {
                line.add(key, value);
                if (key == "t") timeNs = value.toUInt64();
            }
            if (!firstNs) firstNs = timeNs;
            printText(stdout, "%s\n", jsonLines ? line.text() : eventText(fields, timeNs - std::min(timeNs, *firstNs)));
        },
        nullptr,
        [&] { printText(stderr, "Following %s; the service's end or SIGINT ends\n", client.service().label); });
}

void addSubcommands(CLI::App& ctl, const std::shared_ptr<CtlOptions>& options) {
    const auto run = [](auto work) { return [work] { runCommand(work, "zelto-touch ctl: "); }; };

    ctl.add_subcommand("list", "List the sensors whose service runs, with their nodes and bus names")
        ->callback(run([options] {
            ControlClient client(options->user ? BusKind::User : BusKind::System);
            const auto services = client.services();
            if (services.empty())
                printText(stdout, "No ZeltoTouch service runs on %s\n",
                          busDescription(options->user ? BusKind::User : BusKind::System));
            for (const SensorService& service : services) {
                printText(stdout, "%-12s %-16s %s\n", service.label,
                          service.device.empty() ? std::string("(simulated)") : service.device, service.busName);
            }
        }));

    auto* get = ctl.add_subcommand("get",
                                   "Print a property: an algorithm key as replay --set names it (Algs.X), "
                                   "EventStats, DebugInfo, Latency, or a host key (Version, FirmwareDebugReports...)");
    get->add_option("KEY", options->key, "The key")->required();
    get->callback(run([options] {
        ControlClient client = connect(*options);
        printText(stdout, "%s\n", plainValueText(client.get(options->key)));
    }));

    auto* set =
        ctl.add_subcommand("set", "Write algorithm keys, checked as --set checks them (needs an administrator)");
    set->add_option("KEY=VALUE", options->assignments, "The writes, in order")->required();
    set->callback(run([options] {
        // Checked here first, so a typo is named exactly as replay --set names it.
        const std::vector<StateWrite> writes = parseStateWrites(options->assignments);
        ControlClient client = connect(*options);
        for (const StateWrite& write : writes) {
            client.set(write);
            printText(stdout, "set %s = %s\n", write.key, plainValueText(write.value));
        }
    }));

    ctl.add_subcommand("stats", "Print the event statistics, the debug counters and the latency")->callback(run([options] {
        ControlClient client = connect(*options);
        printDictionary("Event statistics", client.get("EventStats"));
        printDictionary("Debug info", client.get("DebugInfo"));
        printDictionary("Latency", client.get("Latency"));
    }));

    ctl.add_subcommand("reload", "Read the tuning files again and write them (needs an administrator)")
        ->callback(run([options] {
            ControlClient client = connect(*options);
            const std::vector<std::string> applied = client.reload();
            printText(stdout, "Reloaded the tuning files: %zu setting%s\n", applied.size(), applied.size() == 1 ? "" : "s");
            for (const std::string& line : applied) printText(stdout, "  %s\n", line);
        }));

    auto* save = ctl.add_subcommand("save-recording", "Save the service's recording (JSON container) to a file");
    save->add_option("-o,--output", options->outputPath, "Where to save it")->required();
    save->add_flag("--force", options->force, "Replace the file if it exists");
    save->callback(run([options] {
        OutputFile output(options->outputPath, options->force);
        output.checkFolderIsWritable();
        ControlClient client = connect(*options);
        const std::string recording = client.saveRecording();
        output.write(recording);
        printText(stderr, "Saved the recording of %s to %s (%zu bytes); replay it with: zelto-touch replay %s\n",
                  client.service().label, output.path(), recording.size(), output.path());
    }));

    auto* followCommand = ctl.add_subcommand("follow", "Print the service's events as they come, until it ends");
    followCommand->add_option("--format", options->format, "text, or jsonl (the lines of replay --format jsonl)")
        ->check(CLI::IsMember({"text", "jsonl"}))
        ->capture_default_str();
    followCommand->callback(run([options] {
        printLineByLine();
        follow(*options);
    }));
}

}  // namespace

void addCtlCommand(CLI::App& app) {
    auto options = std::make_shared<CtlOptions>();
    auto* ctl = app.add_subcommand("ctl",
                                   "Talk to a running service over D-Bus: read, tune, save its recording, "
                                   "follow its events");
    ctl->footer(
        "Without --user, ctl talks to the services on the system bus (zelto-touch@NODE.service), where polkit\n"
        "decides: reading, following and saving are allowed to the active local session's user and to members of\n"
        "the group zelto-touch-control; set and reload need an administrator. With --user, it talks to demo --dbus\n"
        "on the session bus.");
    ctl->require_subcommand(1);
    ctl->add_flag("--user", options->user, "Talk to the session bus (demo --dbus) instead of the system bus");
    ctl->add_option("--device", options->device, "The sensor, e.g. /dev/hidraw3 or hidraw3, when several have one");
    addSubcommands(*ctl, options);
}

}  // namespace ZeltoTouch::Tools
