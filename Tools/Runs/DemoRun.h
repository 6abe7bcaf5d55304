#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/Inspect/ListeningSocket.h"
#include "Tools/Inspect/ServeOption.h"

namespace ZeltoTouch::Tools {

// The demo: the plug-in loaded as a host loads it, on a simulated sensor playing a gesture session
// in real time; every event printed as it lands on the host's queue, then the statistics, and the
// recording saved with the labels of its script beside it.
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
int runDemo(const DemoOptions& options, std::optional<ListeningSocket> socket);

}  // namespace ZeltoTouch::Tools
