#include "Tools/Runs/SensorService.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Host/Format.h"
#include "Platform/Linux/MediaKeys.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Platform/Runtime/Diagnostics/LogThreshold.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/SensorMatchOption.h"
#include "Tools/Control/ControlService.h"
#include "Tools/Engine/HidrawSensor.h"
#include "Tools/Engine/LiveEventPrinter.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Engine/LiveSessionEnd.h"
#include "Tools/Engine/MediaKeyOutput.h"
#include "Tools/Engine/RecordingSaver.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/PluginLocation.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"

namespace ZeltoTouch::Tools {

using namespace Platform;

SensorRequest SensorServiceOptions::sensorRequest() const {
    return {devicePath, match.empty() ? std::nullopt : std::optional(matchedIDs(match)), forceDevice};
}

namespace {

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
SessionEnd runOneSession(const SensorServiceOptions& options, const std::shared_ptr<HidrawDevice>& device,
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

}  // namespace

void runSensorService(const SensorServiceOptions& options, std::optional<ListeningSocket> socket) {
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
    options.tuning.writes(TuningFolders(), {});  // the files for every sensor; a sensor's own when it is there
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


}  // namespace ZeltoTouch::Tools
