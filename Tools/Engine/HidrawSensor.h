#pragma once

#include <memory>
#include <optional>

#include "Platform/Linux/HidrawDevice.h"
#include "Platform/Linux/HidrawDiscovery.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Tools/CommandLine/SensorSelection.h"

namespace ZeltoTouch::Tools {

// The sensor behind hidraw that a request names, or an inherited descriptor standing in for it
// (standInFd >= 0: tests and unusual systems). Throws std::runtime_error saying why there is none.
std::shared_ptr<Platform::HidrawDevice> openHidrawSensor(const SensorRequest& request, int standInFd);

// The sensor for `run --wait`: at once when it is there, else when udev announces it. Waiting
// runs the main thread's run loop on the announcements and the stop signals; SIGINT, SIGTERM or
// SIGHUP end the wait (nullptr), SIGUSR1 is ignored (no session runs, there is nothing to save).
class SensorWait {
public:
    explicit SensorWait(Platform::SignalWatcher& signals) : _signals(signals) {}  // listens from here on

    std::shared_ptr<Platform::HidrawDevice> open(Platform::VendorProduct ids);

private:
    std::optional<Platform::HidrawNode> waitForAnnouncement(Platform::VendorProduct ids);

    Platform::SignalWatcher& _signals;
    Platform::HidrawMonitor _monitor;
};

}  // namespace ZeltoTouch::Tools
