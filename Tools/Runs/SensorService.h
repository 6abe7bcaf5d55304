#pragma once

#include <optional>
#include <string>

#include "Platform/Linux/UinputKeySender.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/CommandLine/SensorSelection.h"
#include "Tools/Engine/FieldRecordingOptions.h"
#include "Tools/Files/TuningLocations.h"
#include "Tools/Inspect/ListeningSocket.h"
#include "Tools/Inspect/ServeOption.h"

namespace ZeltoTouch::Tools {

// What the service is: the plug-in on a sensor behind hidraw, session after session (each unplug
// ends one; --wait and --reconnect start the next), with what outlives the sessions (the signals,
// the media keys, the live page's server) and what each session gets afresh (its tuning, the
// control interface, its recording and field recordings).
struct SensorServiceOptions {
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
    ServeOptions serve;    // the live page
    SessionTuning tuning;  // written when each session starts
    FieldRecordingOptions field;
    // Stand-ins for tests and unusual systems.
    std::string uinputPath = std::string(Platform::UinputKeySender::kDefaultPath);
    int standInFd = -1;

    SensorRequest sensorRequest() const;
};

// Runs until a stop signal, or until the sensor is lost without --reconnect (an error unless
// --exit-on-unplug). socket: where to serve the live page, if anywhere. Throws
// std::runtime_error for what keeps the service from starting or going on.
void runSensorService(const SensorServiceOptions& options, std::optional<ListeningSocket> socket);

}  // namespace ZeltoTouch::Tools
