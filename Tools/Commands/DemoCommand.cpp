// zelto-touch demo: the whole system on a simulated sensor. The plug-in module is loaded the
// way a host loads it, a simulated sensor plays a gesture session in real time, and every event
// is printed as it lands on the host's queue; then the statistics, and the recording saved with
// the labels of its script beside it.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Host/Format.h"
#include "Host/PropertyValue.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Simulation/SimulatedSensor.h"
#include "Tools/Commands.h"
#include "Tools/Control/ControlService.h"
#include "Tools/Engine/LiveEventPrinter.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Engine/LiveSessionEnd.h"
#include "Tools/Engine/RecordingSaver.h"
#include "Tools/Engine/SimulatedSession.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Inspect/ServeOption.h"
#include "Tools/Formats/DictionaryText.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/PluginLocation.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Workbench/ScriptLabels.h"

namespace ZeltoTouch::Tools {

namespace {

struct DemoOptions {
    std::string pluginPath;
    std::string scriptPath;
    std::string recordPath;
    std::vector<std::string> gets;
    std::vector<std::string> settingsFiles;
    std::vector<std::string> sets;
    std::string logLevel = "off";  // the plug-in's logs only when asked for
    bool force = false;
    bool dbus = false;  // the control interface on the session bus
    LatencyRequest latency;
    ServeOptions serve;  // the live page
};

// socket: where to serve the live page, if anywhere. Returns the signal that stopped the session
// early, 0 when it played to its end; what it had is saved either way.
int runDemo(const DemoOptions& options, std::optional<ListeningSocket> socket) {
    // Over the logging runCommand installs: only what --log-level asks for.
    const auto threshold = Platform::parseLogThreshold(options.logLevel);
    static Platform::StderrLogSink logSink(threshold.value_or(Platform::LogThreshold::Off));
    Log::setSink(&logSink);

    const Platform::GestureScript script = loadGestureScript(options.scriptPath);
    // Never the system's tuning files, so that the demo plays the same on every machine.
    const std::vector<StateWrite> assignments = parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
    const std::string pluginPath = options.pluginPath.empty() ? pluginModulePath().string() : options.pluginPath;
    // A recording that could not be saved is found out now, not after the session.
    OutputFile recordFile(options.recordPath.empty() ? demoRecordingName() : options.recordPath, options.force);
    recordFile.checkFolderIsWritable();
    OutputFile labelsFile(labelsPathFor(recordFile.path()), options.force);
    Platform::SignalWatcher signals;  // before any thread starts

    // The observers outlive the session, whose teardown may still deliver events and reports;
    // the feed goes before the server it publishes to.
    std::optional<LiveServer> server;
    if (socket) {
        server.emplace(std::move(*socket), LiveFeed::page("ZeltoTouch live: demo", assignments),
                       serverOptions(options.serve));
        printText(stderr, "%s", serveAnnouncement(*server));
    }
    std::optional<LiveFeed> live;
    LiveEventPrinter printer(LiveEventPrinter::Style::Session);
    std::optional<ControlService> control;  // outlives the session, whose teardown may still deliver events
    // demo never reads the system's files: reloading applies its own --settings and --set again.
    if (options.dbus) {
        control.emplace(BusKind::User, "demo", [&options] {
            return parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
        });
    }
    auto sensor = std::make_shared<Platform::SimulatedSensor>(script);
    LiveSession session(sensor, "the simulated sensor", pluginPath);
    session.attach(printer);
    if (server) session.attach(live.emplace(*server));
    if (control) session.attach(*control);
    const std::vector<bool> accepted = session.start(assignments);
    const auto controlled = control ? std::optional(control->attach(session.host(), &session.latency())) : std::nullopt;
    for (size_t i = 0; i < assignments.size(); ++i) {
        printText(stdout, "set %s = %s: %s\n", assignments[i].key, plainValueText(assignments[i].value),
                  accepted[i] ? "accepted" : "refused");
    }

    printText(stdout, "Playing %s (%.1f s) on a simulated sensor through %s\n\n",
              options.scriptPath.empty() ? std::string("the built-in demo session") : options.scriptPath,
              script.durationMs() / 1000.0, pluginPath);
    printText(stdout, "%s\n", eventSessionHeader());
    session.schedule();
    RecordingSaver saver(session, recordFile, [&](const OutputFile& file, const std::string& container) {
        printText(stdout, "\nRecording saved to %s (%zu bytes); replay it with: zelto-touch replay %s\n", file.path(),
                  container.size(), file.path());
        const auto startNs = scriptStartInRecording(container);
        if (!startNs) throw std::runtime_error("the recording holds no image report to place the labels by");
        labelsFile.write(labelsText(labelsOfScript(script, *startNs)));
        printText(stdout, "Labels saved to %s; score them with: zelto-touch score %s\n", labelsFile.path(),
                  file.path());
    });
    SessionWatch watch = simulatedPlaybackWatch(*sensor, script.durationMs());
    watch.saveNow = [&] { saver.saveMeanwhile(); };
    watch = withLatencyLines(std::move(watch), session.latency(), options.latency.every);
    const SessionEnd end = waitForEnd(signals, watch);
    session.finishEvents();
    if (options.latency.atEnd) printText(stderr, "%s", session.latency().text());
    printText(stdout, "\n%ju events\n", printer.count());

    for (const auto& [title, key] : {std::pair{"Event statistics", "Pipeline.Algs.EventStats"},
                                     std::pair{"Debug info", "Pipeline.DebugInfo"}}) {
        printText(stdout, "%s", dictionaryText(title, session.host().copyProperty(PropertyValue::string(key))));
    }
    for (const std::string& key : options.gets) {
        printText(stdout, "\n%s = %s\n", key,
                  plainValueText(session.host().copyProperty(PropertyValue::string(readableHostKey(key)))));
    }
    saver.save();
    return end.stopSignal;
}

}  // namespace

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
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "zelto-touch demo: ");
        int stopSignal = 0;
        runCommand([&] { stopSignal = runDemo(*options, std::move(socket)); }, "zelto-touch demo: ");
        if (stopSignal) throw CLI::RuntimeError(128 + stopSignal);  // as the shell reports a process the signal ended
    });
}

}  // namespace ZeltoTouch::Tools
