// zelto-touch demo: the whole system on a simulated sensor. The plug-in module is loaded the
// way a host loads it, a simulated sensor plays a gesture session in real time, and every event
// is printed as it lands on the host's queue; then the statistics, and the recording saved with
// the labels of its script beside it.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Host/Format.h"
#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"
#include "Platform/Runtime/HostServices/DeviceRegistry.h"
#include "Platform/Runtime/HostServices/PluginHost.h"
#include "Platform/Simulation/DemoScript.h"
#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SimulatedSensor.h"
#include "Shared/Pipeline/InputReport.h"
#include "Shared/Recording/PipelineRecording.h"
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
#include "Tools/Output/ValueText.h"
#include "Tools/Support/PluginLocation.h"
#include "Tools/Support/RecordingFile.h"
#include "Tools/Support/Tunables.h"
#include "Tools/Support/OutputFile.h"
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
    ServeOptions serve;  // the live page
};

Platform::GestureScript loadScript(const std::string& path) {
    if (path.empty()) return Platform::GestureScriptParser::parse(Platform::kDemoScript);
    try {
        return Platform::GestureScriptParser::parse(readFile(path));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(format("%s: %s", path, error.what()));
    }
}

std::string defaultRecordPath() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream name;
    name << std::put_time(&local, "zelto-demo-%Y%m%d-%H%M%S.json");
    return name.str();
}

void printDictionary(const char* title, const PropertyValue& value) {
    printText(stdout, "\n%s:\n", title);
    if (!value.isDictionary()) {
        printText(stdout, "  %s\n", plainValueText(value));
        return;
    }
    for (const std::string& key : value.keys()) printText(stdout, "  %-28s %s\n", key, plainValueText(value.get(key)));
}

// Prints each event as it lands, with its time since the session began.
class EventPrinter {
public:
    // Times count from here; call before the events can come.
    void start() { _startMach = Util::hostClock().machTimeNow(); }

    void print(const HIDEvent& event) {
        const uint64_t sinceStartNs = Util::nanosecondsFromMachTime(event.timestamp() - _startMach);
        printText(stdout, "%s\n", eventSessionLine(event, sinceStartNs));
        ++_count;
    }
    uint64_t count() const noexcept { return _count; }

private:
    uint64_t _startMach = 0;
    uint64_t _count = 0;  // the host's queue only
};

void waitForPlayback(const Platform::SimulatedSensor& sensor, uint32_t durationMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs) + std::chrono::seconds(10);
    while (!sensor.playbackFinished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the simulated sensor stopped sending reports");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Script time 0 on the recording's clock: the sensor stamps each image with its script time,
// the service records it with the time it arrived.
std::optional<uint64_t> scriptStartNs(std::string_view container) {
    const PipelineRecording recording(
        PropertyValue::data(std::span(reinterpret_cast<const uint8_t*>(container.data()), container.size())));
    for (const PipelineRecording::Frame& frame : recording.frames()) {
        if (frame.type != PipelineRecording::Frame::Type::InputReport) continue;
        const auto image = InputReport::Image::parse(frame.data.data(), frame.data.size());
        const uint64_t scriptNs = image ? uint64_t{image->timestampMs} * 1'000'000 : 0;
        if (image && frame.timestamp >= scriptNs) return frame.timestamp - scriptNs;
    }
    return std::nullopt;
}

void saveRecording(Platform::PluginHost& host, const Platform::GestureScript& script, OutputFile& output,
                   OutputFile& labelsOutput) {
    const PropertyValue recording = host.copyProperty(PropertyValue::string("Recording"));
    if (!recording.isString()) throw std::runtime_error("the service returned no recording");
    output.write(recording.stringView());
    printText(stdout, "\nRecording saved to %s (%zu bytes); replay it with: zelto-touch replay %s\n", output.path(),
              recording.length(), output.path());
    const auto startNs = scriptStartNs(recording.stringView());
    if (!startNs) throw std::runtime_error("the recording holds no image report to place the labels by");
    labelsOutput.write(labelsText(labelsOfScript(script, *startNs)));
    printText(stdout, "Labels saved to %s; score them with: zelto-touch score %s\n", labelsOutput.path(), output.path());
}

// socket: where to serve the live page, if anywhere.
void runDemo(const DemoOptions& options, std::optional<ListeningSocket> socket) {
    // Over the logging runCommand installs: only what --log-level asks for.
    const auto threshold = Platform::parseLogThreshold(options.logLevel);
    static Platform::StderrLogSink logSink(threshold.value_or(Platform::LogThreshold::Off));
    Log::setSink(&logSink);

    const Platform::GestureScript script = loadScript(options.scriptPath);
    // Never the system's tuning files, so that the demo plays the same on every machine.
    const std::vector<StateWrite> assignments = parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
    const std::string pluginPath = options.pluginPath.empty() ? pluginModulePath().string() : options.pluginPath;
    // A recording that could not be saved is found out now, not after the session.
    OutputFile recordFile(options.recordPath.empty() ? defaultRecordPath() : options.recordPath, options.force);
    recordFile.checkFolderIsWritable();
    OutputFile labelsFile(labelsPathFor(recordFile.path()), options.force);

    // The live page outlives the host (whose teardown may still deliver events) and the sensor's
    // reports; the feed goes before the server it publishes to.
    std::optional<LiveServer> server;
    std::optional<LiveFeed> live;
    if (socket) {
        server.emplace(std::move(*socket), LiveFeed::page("ZeltoTouch live: demo", assignments),
                       serverOptions(options.serve));
        printText(stderr, "%s", serveAnnouncement(*server));
        live.emplace(*server, assignments, Util::nanosecondsFromMachTime(Util::hostClock().machTimeNow()));
    }

    EventPrinter printer;  // outlives the host, whose teardown may still deliver events
    std::optional<ControlService> control;  // likewise
    // demo never reads the system's files: reloading applies its own --settings and --set again.
    if (options.dbus) {
        control.emplace(BusKind::User, "demo", [&options] {
            return parseStateWrites(withSettingsFiles(options.settingsFiles, options.sets));
        });
    }
    auto sensor = std::make_shared<Platform::SimulatedSensor>(script);
    std::shared_ptr<Platform::HIDDevice> device = sensor;
    if (live || control) {
        device = std::make_shared<ReportTap>(sensor, [&](const uint8_t* bytes, uint64_t length, uint64_t time) {
            if (live) live->addReport(bytes, length, time);
            if (control) control->publishReport(bytes, length, time);
        });
    }
    Platform::ScopedDeviceService deviceService([device] { return device; });
    const std::unique_ptr<Platform::PluginHost> host = Platform::PluginHost::load(pluginPath);
    if (const ZeltoReturn status = host->start(deviceService.handle()); status != kZeltoSuccess) {
        throw std::runtime_error(format("the service did not start: 0x%x", static_cast<uint32_t>(status)));
    }
    if (!host->open()) throw std::runtime_error("the service could not open the simulated sensor");
    const auto controlled = control ? std::optional(control->attach(*host)) : std::nullopt;

    for (const auto& [key, value] : assignments) {
        const bool accepted = host->setProperty(PropertyValue::string(hostKeyName(key)), value);
        printText(stdout, "set %s = %s: %s\n", key, plainValueText(value), accepted ? "accepted" : "refused");
    }

    printText(stdout, "Playing %s (%.1f s) on a simulated sensor through %s\n\n",
              options.scriptPath.empty() ? std::string("the built-in demo session") : options.scriptPath,
              script.durationMs() / 1000.0, pluginPath);
    printText(stdout, "  %7s  %-12s %s\n", "time", "event", "region");
    printer.start();
    host->schedule([&printer, &live, &control](const HIDEvent& event) {
        printer.print(event);
        if (live) live->addEvent(event);
        if (control) control->publishEvent(event);
    });
    waitForPlayback(*sensor, script.durationMs());
    host->unschedule();  // the events already sent have landed once this returns
    printText(stdout, "\n%ju events\n", printer.count());

    printDictionary("Event statistics", host->copyProperty(PropertyValue::string("Pipeline.Algs.EventStats")));
    printDictionary("Debug info", host->copyProperty(PropertyValue::string("Pipeline.DebugInfo")));
    for (const std::string& key : options.gets) {
        const PropertyValue value = host->copyProperty(PropertyValue::string(readableHostKey(key)));
        printText(stdout, "\n%s = %s\n", key, plainValueText(value));
    }
    saveRecording(*host, script, recordFile, labelsFile);
}

}  // namespace

void addDemoCommand(CLI::App& app) {
    auto options = std::make_shared<DemoOptions>();
    auto* demo = app.add_subcommand("demo", "Run the plug-in on a simulated sensor playing a gesture session");
    demo->footer(
        "Script format (--script): one step per line, '#' starts a comment, durations like 120ms or 2s,\n"
        "regions play-pause, volume-up, volume-down:\n"
        "  tap REGION DURATION | hold REGION DURATION [reset-after TIME] | slide FROM TO DURATION\n"
        "  brush REGION DURATION | palm DURATION | idle DURATION | reset");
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
    demo->callback([options] {
        printLineByLine();
        std::optional<ListeningSocket> socket = bindServeSocket(options->serve, "zelto-touch demo: ");
        runCommand([&] { runDemo(*options, std::move(socket)); }, "zelto-touch demo: ");
    });
}

}  // namespace ZeltoTouch::Tools
