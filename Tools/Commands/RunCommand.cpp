// zelto-touch run: the live daemon. The plug-in runs on a real sensor behind hidraw; its events
// are printed and, with --keys, sent on as media keys (Tools/Runs/SensorService.h).

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "Host/Format.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/CommandLine/SensorMatchOption.h"
#include "Tools/Commands.h"
#include "Tools/Runs/SensorService.h"
#include "Tools/Engine/FieldRecordingOptions.h"
#include "Tools/Files/TuningLocations.h"
#include "Tools/Inspect/ServeOption.h"

namespace ZeltoTouch::Tools {

void addRunCommand(CLI::App& app) {
    // The options are shared so the callback keeps them alive; each add_option below binds to a
    // field of this one object.
    auto options = std::make_shared<SensorServiceOptions>();
    auto* run = app.add_subcommand("run", "Run the plug-in on a sensor behind hidraw and print its gestures live");
    run->footer(
        "The sensor is the one hidraw device with the ZeltoTouch vendor and product IDs (or those --match gives);\n"
        "a --device node must have them too unless --force-device. SIGINT, SIGTERM or SIGHUP end the session (saving\n"
        "the recording with --record); SIGUSR1 saves the recording meanwhile. With --reconnect, each later session\n"
        "saves its recording beside the first: PATH, then PATH-2, PATH-3 (before the extension).\n"
        "Each session first writes the tuning files (zelto-touch tuning --help, docs/tuning.md), then --settings,\n"
        "then --set; a change to a file takes effect at the next session: systemctl restart zelto-touch@hidraw3.\n"
        "--field-recordings keeps a file per stretch of use, ended by an idle gap, in FOLDER/SENSOR/, never replacing\n"
        "a file and removing the oldest beyond the limits (docs/field-recordings.md).");
    auto* device = run->add_option("--device", options->devicePath, "The sensor's hidraw node, e.g. /dev/hidraw3");
    addMatchOption(*run, options->match,
                   "Use the hidraw device with these IDs, VENDOR:PRODUCT in hex "
                   "(with --device: the IDs its node must have)");
    // needs(device) rejects --force-device when no --device node is named.
    run->add_flag("--force-device", options->forceDevice, "Use the --device node whatever IDs its device has")
        ->needs(device);
    auto* wait = run->add_flag("--wait", options->wait, "Wait for the sensor to appear when it is not there yet")
                     ->excludes(device);
    run->add_flag("--reconnect", options->reconnect,
                  "With --wait: after an unplug, save the recording and wait for the sensor to come back")
        ->needs(wait);
    // For a service that its device's removal stops anyway: the unplug is its normal end, not a failure.
    run->add_flag("--exit-on-unplug", options->exitOnUnplug,
                  "After an unplug, save the recording and end with status 0 instead of 1")
        ->excludes("--reconnect");
    // IsMember rejects any value but text or jsonl at parse time, and capture_default_str shows
    // the field's initial value in the help.
    run->add_option("--format", options->format, "Event lines: text (readable) or jsonl (one JSON object each)")
        ->check(CLI::IsMember({"text", "jsonl"}))
        ->capture_default_str();
    run->add_option("--record", options->recordPath, "Save the recording (JSON) to this file on exit and on SIGUSR1");
    run->add_flag("--force", options->force, "Replace the --record file if it existed before the session");
    run->add_flag("--keys", options->keys, "Send the gestures on as media keys through uinput");
    run->add_flag("--dbus", options->dbus,
                  "Offer the control interface on the system bus while the sensor runs (zelto-touch ctl)");
    // capture_default_str shows holdKey's initial value as the default in the help.
    run->add_option("--hold-key", options->holdKey, "With --keys: the key a hold on play/pause sends")
        ->capture_default_str();
    // The range is inclusive: 20 and 10000 pass, while 19 or 10001 fail at parse time.
    run->add_option("--repeat-interval", options->repeatIntervalMs,
                    "With --keys: milliseconds between repeats of a held volume key")
        ->check(CLI::Range(20u, 10000u))
        ->capture_default_str();
    // Only these four names pass; when the option is absent, logLevel keeps whatever value it
    // already had.
    run->add_option("--log-level", options->logLevel,
                    "Log to stderr from this level on: debug, default, error or off (default: $ZELTO_TOUCH_LOG, else "
                    "error)")
        ->check(CLI::IsMember({"debug", "default", "error", "off"}));
    addLatencyOption(*run, options->latency);
    addSettingsOption(*run, options->tuning.settingsFiles);
    addStateWriteOption(*run, options->tuning.sets, "when each session starts, after the tuning files");
    // This flag has no bool of its own: the function clears systemTuning only when the flag is
    // given, and otherwise the field keeps its default.
    run->add_flag_function(
        "--no-system-tuning", [options](std::int64_t) { options->tuning.systemTuning = false; },
        format("Leave out the tuning files of %s and %s", TuningFolders::kVendorFolder,
               TuningFolders::kAdministratorFolder));
    addFieldRecordingOptions(*run, options->field);
    addServeOptions(*run, options->serve);
    // Stand-ins, for tests and unusual systems.
    run->add_option("--uinput", options->uinputPath, "The uinput device")->group("")->capture_default_str();
    // Reports then come from the descriptor, so naming a device or waiting for one is rejected
    // alongside it.
    run->add_option("--stand-in-fd", options->standInFd,
                    "Read reports from this inherited descriptor (one report per read) instead of a hidraw node")
        ->group("")
        ->excludes(device)
        ->excludes(wait);

    // Nothing here runs unless the run subcommand was parsed successfully.
    run->callback([options] {
        printLineByLine();
        // The serve socket is bound before the service starts and is moved into it, so the service
        // owns it from then on.
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "");
        runCommand([&] { runSensorService(*options, std::move(socket)); });
    });
}

}  // namespace ZeltoTouch::Tools
