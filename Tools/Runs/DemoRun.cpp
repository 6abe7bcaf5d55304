/*
 * Plays a gesture script on a simulated sensor through the plug-in, loaded as the live daemon
 * loads it, and reports the outcome. Setup fails early: the script, the settings and the
 * writability of the recording's folder are checked before the session exists. The printer, the
 * live feed and the control service are session observers created before it, and so destroyed
 * after it. After the playback watch ends, events are flushed, statistics and --get values are
 * printed from the host, and the recording is saved with its labels file beside it.
 */
#include "Tools/Runs/DemoRun.h"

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
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Control/ControlService.h"
#include "Tools/Engine/LiveEventPrinter.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Engine/LiveSessionEnd.h"
#include "Tools/Engine/RecordingSaver.h"
#include "Tools/Engine/SimulatedSession.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/PluginLocation.h"
#include "Tools/Formats/DictionaryText.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/ValueText.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Workbench/ScriptLabels.h"

namespace ZeltoTouch::Tools {

int runDemo(const DemoOptions& options, std::optional<ListeningSocket> socket) {
    // Over the logging runCommand installs: only what --log-level asks for.
    const auto threshold = Platform::parseLogThreshold(options.logLevel);
    // The sink is static because Log keeps only its address; a level that does not parse leaves
    // logging off.
    static Platform::StderrLogSink logSink(threshold.value_or(Platform::LogThreshold::Off));
    Log::setSink(&logSink);

    const Platform::GestureScript script = loadGestureScript(options.scriptPath);
    // Never the system's tuning files, so that the demo plays the same on every machine.
    const std::vector<StateWrite> assignments =
        parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
    const std::string pluginPath = options.pluginPath.empty() ? pluginModulePath().string() : options.pluginPath;
    // A recording that could not be saved is found out now, not after the session.
    OutputFile recordFile(options.recordPath.empty() ? demoRecordingName() : options.recordPath, options.force);
    recordFile.checkFolderIsWritable();
    // The labels path is derived from the recording's path, so both files land together under the
    // same --force rule.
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
    // start returns one flag per assignment, in the same order, which the loop below indexes by
    // position; a refused setting is only reported, and the demo still plays.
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
    // Scheduled only after the header is out, so that no event line can appear above it.
    session.schedule();
    // The callback runs on every save; the labels are placed by the first image report's time in
    // the saved container, so a recording with none fails the labels rather than the recording.
    RecordingSaver saver(session, recordFile, [&](const OutputFile& file, const std::string& container) {
        printText(stdout, "\nRecording saved to %s (%zu bytes); replay it with: zelto-touch replay %s\n", file.path(),
                  container.size(), file.path());
        const auto startNs = scriptStartInRecording(container);
        if (!startNs) throw std::runtime_error("the recording holds no image report to place the labels by");
        labelsFile.write(labelsText(labelsOfScript(script, *startNs)));
        printText(stdout, "Labels saved to %s; score them with: zelto-touch score %s\n", labelsFile.path(),
                  file.path());
    });
    // The watch ends when the script's duration has played; SIGUSR1 saves meanwhile, and latency
    // lines are added every options.latency.every when asked for.
    SessionWatch watch = simulatedPlaybackWatch(*sensor, script.durationMs());
    watch.saveNow = [&] { saver.saveMeanwhile(); };
    watch = withLatencyLines(std::move(watch), session.latency(), options.latency.every);
    const SessionEnd end = waitForEnd(signals, watch);
    // Waits for events already on their way, so the count and the statistics below include every
    // delivered event.
    session.finishEvents();
    if (options.latency.atEnd) printText(stderr, "%s", session.latency().text());
    printText(stdout, "\n%ju events\n", printer.count());

    for (const auto& [title, key] : {std::pair{"Event statistics", "Pipeline.Algs.EventStats"},
                                     std::pair{"Debug info", "Pipeline.DebugInfo"}}) {
        // Read from the host after the session has finished events, so the statistics cover the
        // whole playback.
        printText(stdout, "%s", dictionaryText(title, session.host().copyProperty(PropertyValue::string(key))));
    }
    for (const std::string& key : options.gets) {
        // The key as typed is printed; readableHostKey turns it into the property name the host is
        // asked for.
        printText(stdout, "\n%s = %s\n", key,
                  plainValueText(session.host().copyProperty(PropertyValue::string(readableHostKey(key)))));
    }
    // The final save comes after the statistics, whether the session ended by signal or by playing
    // through.
    saver.save();
    return end.stopSignal;
}

}  // namespace ZeltoTouch::Tools
