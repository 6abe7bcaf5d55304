// zelto-touch run: the live daemon. The plug-in runs on a real sensor behind hidraw; its events
// are printed and, with --keys, sent on as media keys.

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <linux/input.h>
#include <memory>
#include <mutex>
#include <optional>

#include "Host/Format.h"
#include "Platform/Linux/HidrawDevice.h"
#include "Platform/Linux/HidrawDiscovery.h"
#include "Platform/Linux/MediaKeys.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Platform/Linux/UinputKeySender.h"
#include "Platform/Runtime/Diagnostics/LogThreshold.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/FileDescriptorSource.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Platform/Runtime/HostServices/DeviceRegistry.h"
#include "Platform/Runtime/HostServices/PluginHost.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Inspect/ReportTap.h"
#include "Tools/Inspect/ServeOption.h"
#include "Tools/Support/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Control/ControlService.h"
#include "Tools/Output/EventLines.h"
#include "Tools/Support/PluginLocation.h"
#include "Tools/Support/OutputFile.h"
#include "Tools/Support/SensorMatchOption.h"
#include "Tools/Support/SensorSelection.h"
#include "Tools/Support/TuningLocations.h"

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
    ServeOptions serve;  // the live page
    SessionTuning tuning;  // written when each session starts
    // Stand-ins for tests and unusual systems.
    std::string uinputPath = std::string(UinputKeySender::kDefaultPath);
    int standInFd = -1;

    SensorRequest sensorRequest() const {
        return {devicePath, match.empty() ? std::nullopt : std::optional(matchedIDs(match)), forceDevice};
    }
};

// A failure that ends the command before or after the session; the message is for the user.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::shared_ptr<HidrawDevice> openSensor(const RunOptions& options) {
    if (options.standInFd >= 0) {
        if (::fcntl(options.standInFd, F_GETFD) < 0) throw RunError(format("Descriptor %d is not open", options.standInFd));
        HidrawIdentity identity;
        identity.name = "stand-in";
        return std::make_shared<HidrawDevice>(options.standInFd, format("descriptor %d", options.standInFd), identity);
    }
    const SensorRequest request = options.sensorRequest();
    if (!request.devicePath.empty()) {
        auto device = HidrawDevice::openNode(request.devicePath);
        checkDeviceIDs(request, {device->identity().vendorID, device->identity().productID});
        return device;
    }
    const auto node = findSensor(listHidrawNodes(), request.ids());
    if (!node) throw RunError(noSensorMessage(request.ids()));
    return HidrawDevice::openNode(node->devicePath);
}

// The sensor for `run --wait`: at once when it is there, else when udev announces it. Waiting
// runs the main thread's run loop on the announcements and the stop signals; SIGINT, SIGTERM or SIGHUP
// end the wait (nullptr), SIGUSR1 is ignored (no session runs, there is nothing to save).
class SensorWait {
public:
    explicit SensorWait(SignalWatcher& signals) : _signals(signals) {}  // listens from here on

    std::shared_ptr<HidrawDevice> open(VendorProduct ids) {
        _monitor.takeChanges();  // what came and went before is in the list below
        auto node = findSensor(listHidrawNodes(), ids);
        if (!node) {
            printText(stderr, "Waiting for a hidraw device that matches %s to appear\n", formatVendorProduct(ids));
            node = waitForAnnouncement(ids);
            if (!node) return nullptr;
        }
        printText(stderr, "Found the sensor at %s\n", node->devicePath);
        return HidrawDevice::openNode(node->devicePath);
    }

private:
    static constexpr const char* kMode = "SensorWait";

    std::optional<HidrawNode> waitForAnnouncement(VendorProduct ids) {
        const auto runLoop = RunLoop::current();
        std::optional<HidrawNode> arrived;
        bool stopped = false;
        FileDescriptorSource announcements(_monitor.fd(), [&] {
            for (auto& change : _monitor.takeChanges()) {
                const bool added = change.action == HidrawMonitor::Change::Action::Added;
                if (added && change.node.ids() == ids) arrived = std::move(change.node);
                else if (!added && arrived && arrived->name == change.node.name) arrived.reset();  // gone again
            }
            if (arrived) runLoop->stop();
        });
        FileDescriptorSource stopSignals(_signals.signalDescriptor(), [&] {
            while (const int signal = _signals.takeSignal()) stopped = stopped || signal != SIGUSR1;
            if (stopped) runLoop->stop();
        });
        announcements.attach(runLoop, kMode);
        stopSignals.attach(runLoop, kMode);
        runLoop->runInMode(kMode);
        if (stopped) return std::nullopt;
        return arrived;
    }

    SignalWatcher& _signals;
    HidrawMonitor _monitor;
};

// Gestures to media keys: the key presses of each event at once, repetitions when due. Events
// arrive on the host's queue, repetitions come from the main loop; one lock serialises both.
class MediaKeyOutput {
public:
    using Clock = KeyRepeatSchedule::Clock;

    MediaKeyOutput(const RunOptions& options, unsigned holdKey, SignalWatcher& mainLoop)
        : _holdKey(holdKey),
          _sender(std::vector<unsigned>{KEY_PLAYPAUSE, KEY_VOLUMEDOWN, KEY_VOLUMEUP, holdKey}, options.uinputPath),
          _schedule(std::chrono::milliseconds(options.repeatIntervalMs)),
          _mainLoop(mainLoop) {}

    void handle(const HIDEvent& event) {
        const KeyCommand command = keyCommandForEvent(event, _holdKey);
        std::lock_guard lock(_lock);
        for (unsigned key : _schedule.apply(command, Clock::now())) send(key);
        if (command.action == KeyAction::PressAndRepeat) _mainLoop.wake();  // the main loop's timeout changed
    }

    void sendDue() {
        std::lock_guard lock(_lock);
        if (const auto key = _schedule.keyDue(Clock::now())) send(*key);
    }

    std::optional<Clock::time_point> nextDue() const {
        std::lock_guard lock(_lock);
        return _schedule.nextDue();
    }

    // A hold that an unplugged sensor cut short must not go on repeating.
    void stopRepeating() {
        std::lock_guard lock(_lock);
        _schedule.apply({KeyAction::StopRepeating, 0}, Clock::now());
    }

private:
    void send(unsigned key) {
        if (!_sender.tap(key)) _log.error("Could not send %s through uinput", keyName(key));
    }

    const unsigned _holdKey;
    UinputKeySender _sender;
    KeyRepeatSchedule _schedule;
    SignalWatcher& _mainLoop;
    mutable std::mutex _lock;
    Log _log{"MediaKeys"};
};

void saveRecording(PluginHost& host, OutputFile& output) {
    const PropertyValue recording = host.copyProperty(PropertyValue::string("Recording"));
    if (!recording.isString()) throw RunError("The plug-in gave no recording to save");
    output.write(recording.stringView());
    printText(stderr, "Saved the recording to %s\n", output.path());
}

// Over the logging runCommand installs: a daemon's stderr is a journal, so unless told
// otherwise only errors go there, not a line per frame.
void installLogging(const std::string& level) {
    if (level.empty() && std::getenv(kLogThresholdVariable) != nullptr) return;
    static StderrLogSink sink(level.empty() ? LogThreshold::Error : *parseLogThreshold(level));
    Log::setSink(&sink);
}

// The plug-in on the sensor, driven in the host's order: probe, start, open, schedule. Whatever
// happens, the host's destructor unschedules, closes and stops what was done, then releases the
// plug-in; the device backend goes last.
class LiveSession {
public:
    // The plug-in is given `seen`: the device itself, or the device behind a live page's tap.
    LiveSession(const std::shared_ptr<HidrawDevice>& device, std::shared_ptr<HIDDevice> seen,
                const std::vector<StateWrite>& writes, PluginHost::EventSink sink)
        : _service([seen] { return seen; }), _host(PluginHost::load(pluginModulePath().string())) {
        int32_t score = 0;
        ZeltoReturn status = _host->probe(_service.handle(), PropertyValue(), score);
        if (status == kZeltoSuccess) status = _host->start(_service.handle());
        if (status != kZeltoSuccess) {
            throw RunError(format("The plug-in could not start on %s (status 0x%08x)", device->path(),
                                  static_cast<uint32_t>(status)));
        }
        if (!_host->open()) throw RunError(format("The plug-in could not open %s", device->path()));
        // Through the property interface before the first report, so that the recording holds them.
        for (const auto& [key, value] : writes) {
            if (!_host->setProperty(PropertyValue::string(hostKeyName(key)), value)) {
                throw RunError(format("The plug-in refused the setting %s", key));
            }
        }
        _host->schedule(std::move(sink));
    }

    // Ends report processing and waits for the events already on their way.
    void finishEvents() {
        _host->unschedule();
        _host->queue().barrier();
    }

    PluginHost& host() { return *_host; }

private:
    ScopedDeviceService _service;
    std::unique_ptr<PluginHost> _host;
};

enum class SessionEnd { Stopped, SensorLost };

// Waits for SIGINT, SIGTERM, SIGHUP or a lost sensor, saving the recording on SIGUSR1 and sending due
// key repetitions meanwhile.
SessionEnd waitForEnd(SignalWatcher& signals, const HidrawDevice& device, MediaKeyOutput* keys,
                      const std::function<void()>& saveRecordingNow) {
    for (;;) {
        if (device.isDisconnected()) return SessionEnd::SensorLost;
        int timeoutMs = -1;
        if (const auto due = keys ? keys->nextDue() : std::nullopt) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - MediaKeyOutput::Clock::now());
            timeoutMs = static_cast<int>(std::max<int64_t>(wait.count(), 0));
        }
        signals.wait(timeoutMs);
        if (keys) keys->sendDue();
        while (const int signal = signals.takeSignal()) {
            if (signal != SIGUSR1) return SessionEnd::Stopped;
            saveRecordingNow();
        }
    }
}

// One session on device: the plug-in runs until a stop signal (Stopped) or until the sensor is
// lost (SensorLost); the recording is saved either way.
SessionEnd runLiveSession(const RunOptions& options, const std::shared_ptr<HidrawDevice>& device,
                          SignalWatcher& signals, MediaKeyOutput* keys, OutputFile* recordFile, LiveServer* server) {
    device->setDisconnectHandler([&signals](int) { signals.wake(); });
    const bool jsonLines = options.format == "jsonl";
    const std::vector<StateWrite> writes = options.tuning.writes(TuningFolders(), sensorTuningID(device->identity()));
    const uint64_t startNs = Util::nanosecondsFromMachTime(Util::hostClock().machTimeNow());
    // The live page's feed starts afresh with each session, as the plug-in does.
    std::optional<LiveFeed> live;
    std::optional<ControlService> control;  // one bus name per sensor node
    // Gestures and keys matter more than the control interface: without a bus the session goes on.
    if (options.dbus) {
        try {
            const std::string sensorID = sensorTuningID(device->identity());
            // Reloading reads the files again as a new session would; the change lasts this session.
            control.emplace(BusKind::System, device->path(),
                            [&options, sensorID] { return options.tuning.writes(TuningFolders(), sensorID); });
        } catch (const std::runtime_error& error) {
            printText(stderr, "The control interface is off: %s\n", error.what());
        }
    }
    std::shared_ptr<HIDDevice> seen = device;
    if (server) live.emplace(*server, writes, startNs);
    if (live || control) {
        seen = std::make_shared<ReportTap>(device, [&](const uint8_t* bytes, uint64_t length, uint64_t time) {
            if (live) live->addReport(bytes, length, time);
            if (control) control->publishReport(bytes, length, time);
        });
    }
    LiveSession session(device, seen, writes, [&](const HIDEvent& event) {
        // Lines carry the report's arrival time; the text counts from the start of the session.
        const uint64_t timeNs = Util::nanosecondsFromMachTime(event.timestamp());
        printText(stdout, "%s\n",
                  jsonLines ? eventJSONLine(event, timeNs) : eventTextLine(event, timeNs - std::min(timeNs, startNs)));
        std::fflush(stdout);
        if (keys) keys->handle(event);
        if (live) live->addEvent(event);
        if (control) control->publishEvent(event);
    });
    const auto controlled = control ? std::optional(control->attach(session.host())) : std::nullopt;
    printText(stderr, "Running on %s (%s); SIGINT, SIGTERM or SIGHUP end%s\n", device->path(), device->identity().name,
              recordFile ? ", SIGUSR1 saves the recording" : "");

    const auto saveRecordingNow = [&] {
        if (!recordFile) return;
        try {
            saveRecording(session.host(), *recordFile);
        } catch (const std::runtime_error& error) {
            printText(stderr, "%s\n", error.what());  // the session goes on
        }
    };
    const SessionEnd end = waitForEnd(signals, *device, keys, saveRecordingNow);

    session.finishEvents();
    if (keys) keys->stopRepeating();
    if (recordFile) saveRecording(session.host(), *recordFile);
    return end;
}

// socket: where to serve the live page, if anywhere.
void runSession(const RunOptions& options, std::optional<ListeningSocket> socket) {
    installLogging(options.logLevel);
    const auto holdKey = keyCodeFromName(options.holdKey);
    if (!holdKey) {
        throw RunError(format("Unknown key %s for --hold-key (use a name such as KEY_VOICECOMMAND)", options.holdKey));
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
    std::shared_ptr<HidrawDevice> device = sensorWait ? nullptr : openSensor(options);
    // A reader of stdout that goes away must not end the session before the recording is saved;
    // the failed output is reported at the end.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<MediaKeyOutput> keys;
    if (options.keys) keys.emplace(options, *holdKey, signals);
    std::optional<LiveServer> server;
    if (socket) {
        server.emplace(std::move(*socket), LiveFeed::page("ZeltoTouch live: run", {}),
                       serverOptions(options.serve));
        printText(stderr, "%s", serveAnnouncement(*server));
    }

    for (unsigned session = 1;; ++session) {
        if (sensorWait && !(device = sensorWait->open(options.sensorRequest().ids()))) return;  // stopped
        if (session > 1) recordFile = recordFileOf(session);
        if (runLiveSession(options, device, signals, keys ? &*keys : nullptr, recordFile ? &*recordFile : nullptr,
                           server ? &*server : nullptr) == SessionEnd::Stopped) {
            return;
        }
        const std::string lost =
            format("Lost the sensor at %s: %s", device->path(), std::strerror(device->disconnectError()));
        if (!options.reconnect && !options.exitOnUnplug) throw RunError(lost);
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
        "then --set; a change to a file takes effect at the next session: systemctl restart zelto-touch@hidraw3.");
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
    addSettingsOption(*run, options->tuning.settingsFiles);
    addStateWriteOption(*run, options->tuning.sets, "when each session starts, after the tuning files");
    run->add_flag_function(
        "--no-system-tuning", [options](std::int64_t) { options->tuning.systemTuning = false; },
        format("Leave out the tuning files of %s and %s", TuningFolders::kVendorFolder,
               TuningFolders::kAdministratorFolder));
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
        runCommand([&] { runSession(*options, std::move(socket)); });
    });
}

}  // namespace ZeltoTouch::Tools
