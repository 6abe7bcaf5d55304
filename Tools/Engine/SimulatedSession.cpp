/*
 * Loads the demo's gesture script, names its recording by local time, and builds the watch that
 * ends the simulated session.
 */
#include "Tools/Engine/SimulatedSession.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "Host/Format.h"
#include "Platform/Simulation/DemoScript.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {

Platform::GestureScript loadGestureScript(const std::string& path) {
    // An empty path selects the built-in demo script, whose parse errors are not rewrapped.
    if (path.empty()) return Platform::GestureScriptParser::parse(Platform::kDemoScript);
    try {
        return Platform::GestureScriptParser::parse(readFile(path));
    } catch (const std::invalid_argument& error) {
        // Prefixes the path, so the error reads "path: parser message".
        throw std::runtime_error(format("%s: %s", path, error.what()));
    }
}

std::string demoRecordingName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream name;
    name << std::put_time(&local, "zelto-demo-%Y%m%d-%H%M%S.json");
    return name.str();
}

SessionWatch simulatedPlaybackWatch(const Platform::SimulatedSensor& sensor, uint32_t durationMs) {
    // Allows the script's length plus ten seconds; a 5000 ms script has 15 s before an unfinished
    // playback counts as stalled and throws.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs) + std::chrono::seconds(10);
    SessionWatch watch{[&sensor, deadline] {
        if (std::chrono::steady_clock::now() > deadline && !sensor.playbackFinished()) {
            throw std::runtime_error("the simulated sensor stopped sending reports");
        }
        return sensor.playbackFinished();
    }};
    watch.timeoutMs = [] { return 20; };
    return watch;
}

}  // namespace ZeltoTouch::Tools
