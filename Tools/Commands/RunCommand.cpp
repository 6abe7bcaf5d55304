// zelto-touch run: the live daemon. The plug-in runs on a real sensor behind hidraw; its events
// are printed and, with --keys, sent on as media keys.

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Host/Format.h"
#include "Platform/Linux/MediaKeys.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Platform/Linux/UinputKeySender.h"
#include "Platform/Runtime/Diagnostics/LogThreshold.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Tools/Commands.h"
#include "Tools/Control/ControlService.h"
#include "Tools/Engine/FieldRecordingOptions.h"
#include "Tools/Engine/HidrawSensor.h"
#include "Tools/Engine/LiveEventPrinter.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Engine/LiveSessionEnd.h"
#include "Tools/Engine/MediaKeyOutput.h"
#include "Tools/Engine/RecordingSaver.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Inspect/ServeOption.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/PluginLocation.h"
#include "Tools/CommandLine/SensorMatchOption.h"
#include "Tools/CommandLine/SensorSelection.h"
#include "Tools/Files/TuningLocations.h"

namespace ZeltoTouch::Tools {

namespace {

using namespace Platform;

struct RunOptions {
    std::string devicePath;
    std::string match;
    bool forceDevice = false;
    bool force = false;
    bool wait = false;
    bool reconnect = false;
    bool exitOnUnplug = false;
    std::string format = "text";
    std::string recordPath;
    bool keys = false;
    bool dbus = false;  // the control interface on the system bus
    std::string holdKey = "KEY_VOICECOMMAND";
    unsigned repeatIntervalMs = 250;
    std::string logLevel;
    LatencyRequest latency;
    ServeOptions serve;  // the live page
    SessionTuning tuning;  // written when each session starts
    FieldRecordingOptions field;
    // Stand-ins for tests and unusual systems.
    std::string uinputPath = std::string(UinputKeySender::kDefaultPath);
    int standInFd = -1;

    SensorRequest sensorRequest() const {
        return {devicePath, match.empty() ? std::nullopt : std::optional(matchedIDs(match)), forceDevice};
    }
};

// Over the logging runCommand installs: a daemon's stderr is a journal, so unless told
// otherwise only errors go there, not a line per frame.
void installLogging(const std::string& level) {
    if (level.empty() && std::getenv(kLogThresholdVariable) != nullptr) return;
    static StderrLogSink sink(level.empty() ? LogThreshold::Error : *parseLogThreshold(level));
    Log::setSink(&sink);
}

// What outlives the sessions of one run: the signals, the keys, the live page's server.
struct RunContext {
    SignalWatcher& signals;
    MediaKeyOutput* keys;
    LiveServer* server;
};

// One session on device: the plug-in runs until a stop signal or until the sensor is lost; the
// recording is saved either way, and on SIGUSR1 meanwhile.
SessionEnd runOneSession(const RunOptions& options, const std::shared_ptr<HidrawDevice>& device,
                         const RunContext& context, OutputFile* recordFile) {
    device->setDisconnectHandler([&signals = context.signals](int) { signals.wake(); });
    const std::string sensorID = sensorTuningID(device->identity());
    const std::vector<StateWrite> writes = options.tuning.writes(TuningFolders(), sensorID);
    LiveEventPrinter printer(options.format == "jsonl" ? LiveEventPrinter::Style::JSONL
                                                       : LiveEventPrinter::Style::Text);
    std::optional<LiveFeed> live;  // the live page's feed starts afresh with each session, as the plug-in does
    std::optional<ControlService> control;  // one bus name per sensor node, outliving the session
    // Gestures and keys matter more than the control interface: without a bus the session goes on.
    if (options.dbus) {
        try {
            // Reloading reads the files again as a new session would; the change lasts this session.
            control.emplace(BusKind::System, device->path(),
                            [&options, sensorID] { return options.tuning.writes(TuningFolders(), sensorID); });
        } catch (const std::runtime_error& error) {
            printText(stderr, "The control interface is off: %s\n", error.what());
        }
    }
    std::unique_ptr<FieldRecorder> field;  // an observer outlives its session
    LiveSession session(device, device->path(), pluginModulePath().string());
    field = options.field.recorderFor(
        fieldRecordingSensorName(sensorID, device->path()), [&session] { return session.recording(); });
    if (field) session.attach(*field);
    session.attach(printer);
    if (context.keys) session.attach(*context.keys);
    if (context.server) session.attach(live.emplace(*context.server));
    if (control) session.attach(*control);
    const std::vector<bool> accepted = session.start(writes);  // before the first report
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!accepted[i]) throw std::runtime_error(format("The plug-in refused the setting %s", writes[i].key));
    }
    const auto controlled =
        control ? std::optional(control->attach(session.host(), &session.latency(),
                                                field ? [&field] { return field->current(); }
                                                      : ControlService::Recording()))
                : std::nullopt;
    session.schedule();
    printText(stderr, "Running on %s (%s); SIGINT, SIGTERM or SIGHUP end%s\n", device->path(), device->identity().name,
              recordFile || field ? ", SIGUSR1 saves the recording" : "");

    std::optional<RecordingSaver> saver;
    if (recordFile) {
        saver.emplace(session, *recordFile, [](const OutputFile& file, const std::string&) {
            printText(stderr, "Saved the recording to %s\n", file.path());
        });
    }
    MediaKeyOutput* keys = context.keys;
    SessionWatch watch{[&] { return device->isDisconnected(); }};
    watch.saveNow = [&] {
        if (saver) saver->saveMeanwhile();
        if (field) field->saveNow();
    };
    watch.timeoutMs = [&] {
        const int keysDue = keys ? keys->millisecondsUntilDue() : -1;
        return field && (keysDue < 0 || keysDue > FieldRecorder::kTickMilliseconds) ? FieldRecorder::kTickMilliseconds
                                                                                     : keysDue;
    };
    watch.tick = [&] {
        if (keys) keys->sendDue();
        if (field) field->tick();
    };
    watch = withLatencyLines(std::move(watch), session.latency(), options.latency.every);
    const SessionEnd end = waitForEnd(context.signals, watch);

    session.finishEvents();
    if (options.latency.atEnd) printText(stderr, "%s", session.latency().text());
    if (saver) saver->save();
    return end;
}

// socket: where to serve the live page, if anywhere.
void runSessions(const RunOptions& options, std::optional<ListeningSocket> socket) {
    installLogging(options.logLevel);
    const auto holdKey = keyCodeFromName(options.holdKey);
    if (!holdKey) {
        throw std::runtime_error(
            format("Unknown key %s for --hold-key (use a name such as KEY_VOICECOMMAND)", options.holdKey));
    }

    // Everything that can fail for want of the right device, rights or a place to save fails
    // here, before the plug-in runs (and before any wait for the sensor).
    const auto recordFileOf = [&](unsigned session) {
        std::optional<OutputFile> file;
        if (!options.recordPath.empty()) {
            file.emplace(sessionRecordingPath(options.recordPath, session).string(), options.force);
        }
        return file;
    };
    std::optional<OutputFile> recordFile = recordFileOf(1);
    if (recordFile) recordFile->checkFolderIsWritable();
    SignalWatcher signals;  // before any thread starts
    std::optional<SensorWait> sensorWait;
    if (options.wait) sensorWait.emplace(signals);
    std::shared_ptr<HidrawDevice> device =
        sensorWait ? nullptr : openHidrawSensor(options.sensorRequest(), options.standInFd);
    // A reader of stdout that goes away must not end the session before the recording is saved;
    // the failed output is reported at the end.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<MediaKeyOutput> keys;
    if (options.keys) {
        keys.emplace(*holdKey, std::chrono::milliseconds(options.repeatIntervalMs), options.uinputPath, signals);
    }
    std::optional<LiveServer> server;
    if (socket) {
        server.emplace(std::move(*socket), LiveFeed::page("ZeltoTouch live: run", {}), serverOptions(options.serve));
        printText(stderr, "%s", serveAnnouncement(*server));
    }
    const RunContext context{signals, keys ? &*keys : nullptr, server ? &*server : nullptr};

    for (unsigned session = 1;; ++session) {
        if (sensorWait && !(device = sensorWait->open(options.sensorRequest().ids()))) return;  // stopped
        if (session > 1) recordFile = recordFileOf(session);
        if (runOneSession(options, device, context, recordFile ? &*recordFile : nullptr).stopped()) return;
        const std::string lost =
            format("Lost the sensor at %s: %s", device->path(), std::strerror(device->disconnectError()));
        if (!options.reconnect && !options.exitOnUnplug) throw std::runtime_error(lost);
        printText(stderr, "%s\n", lost);
        if (options.exitOnUnplug) return;
    }
}

}  // namespace
void addRunCommand(CLI::App& app) {
    auto options = std::make_shared<RunOptions>();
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
                   "Use the hidraw device with these IDs, VENDOR:PRODUCT in hex (with --device: the IDs its node must have)");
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
    run->add_option("--format", options->format, "Event lines: text (readable) or jsonl (one JSON object each)")
        ->check(CLI::IsMember({"text", "jsonl"}))
        ->capture_default_str();
    run->add_option("--record", options->recordPath, "Save the recording (JSON) to this file on exit and on SIGUSR1");
    run->add_flag("--force", options->force, "Replace the --record file if it existed before the session");
    run->add_flag("--keys", options->keys, "Send the gestures on as media keys through uinput");
    run->add_flag("--dbus", options->dbus,
                  "Offer the control interface on the system bus while the sensor runs (zelto-touch ctl)");
    run->add_option("--hold-key", options->holdKey, "With --keys: the key a hold on play/pause sends")
        ->capture_default_str();
    run->add_option("--repeat-interval", options->repeatIntervalMs,
                    "With --keys: milliseconds between repeats of a held volume key")
        ->check(CLI::Range(20u, 10000u))
        ->capture_default_str();
    run->add_option("--log-level", options->logLevel,
                    "Log to stderr from this level on: debug, default, error or off (default: $ZELTO_TOUCH_LOG, else "
                    "error)")
        ->check(CLI::IsMember({"debug", "default", "error", "off"}));
    addLatencyOption(*run, options->latency);
    addSettingsOption(*run, options->tuning.settingsFiles);
    addStateWriteOption(*run, options->tuning.sets, "when each session starts, after the tuning files");
    run->add_flag_function(
        "--no-system-tuning", [options](std::int64_t) { options->tuning.systemTuning = false; },
        format("Leave out the tuning files of %s and %s", TuningFolders::kVendorFolder,
               TuningFolders::kAdministratorFolder));
    addFieldRecordingOptions(*run, options->field);
    addServeOptions(*run, options->serve);
    // Stand-ins, for tests and unusual systems.
    run->add_option("--uinput", options->uinputPath, "The uinput device")->group("")->capture_default_str();
    run->add_option("--stand-in-fd", options->standInFd,
                    "Read reports from this inherited descriptor (one report per read) instead of a hidraw node")
        ->group("")
        ->excludes(device)
        ->excludes(wait);

    run->callback([options] {
        printLineByLine();
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "");
        runCommand([&] { runSessions(*options, std::move(socket)); });
    });
}

}  // namespace ZeltoTouch::Tools
