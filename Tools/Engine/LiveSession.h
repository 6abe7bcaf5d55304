#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Host/HIDEvent.h"
#include "Platform/Runtime/HostServices/DeviceRegistry.h"
#include "Platform/Runtime/HostServices/HIDDevice.h"
#include "Platform/Runtime/HostServices/PluginHost.h"
#include "Tools/Engine/LiveLatency.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

// How a live session began, as its observers are told right before the plug-in is scheduled.
struct LiveStart {
    uint64_t originMach;                   // the mach time the session's times count from
    const std::vector<StateWrite>& writes;  // the state writes made before the first report
    LiveLatency& latency;                   // for an observer that has a stage of its own to stamp
};

// Something to do with a live session as it runs: the plug-in's events as the host is given
// them and, if it asks, the sensor's input reports as the service had them.
class LiveObserver {
public:
    virtual ~LiveObserver() = default;
    // Once, right before the plug-in is scheduled, on the thread that schedules it.
    virtual void started(const LiveStart& start) { static_cast<void>(start); }
    // On the host's serial queue, each event in order; never on the report thread.
    virtual void event(const HIDEvent& event) { static_cast<void>(event); }
    // Whether report() is wanted; asked once, when the session starts.
    virtual bool wantsReports() const { return false; }
    // Once the session's events are finished: none comes after this.
    virtual void finished() {}
    // On the report thread, right after the service had the report: must neither wait nor allocate.
    virtual void report(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept {
        static_cast<void>(bytes), static_cast<void>(length), static_cast<void>(timestampMach);
    }
};

// The plug-in on a sensor, driven in the host's order: probe, start, open, the state writes,
// schedule. Whatever happens, the host's destructor unschedules, closes and stops what was done,
// then releases the plug-in; the device backend goes last. `run` and `demo` differ only in their
// sensor and their observers.
class LiveSession {
public:
    // sensorName names the sensor in messages ("/dev/hidraw3", "the simulated sensor").
    LiveSession(std::shared_ptr<Platform::HIDDevice> sensor, std::string sensorName, const std::string& pluginPath);
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Before start(); the observer must outlive the session.
    void attach(LiveObserver& observer);

    // Probes, starts and opens the plug-in on the sensor, then makes `writes` through its
    // property interface, so that they are in force before the first report (tuning files,
    // --settings and --set all come this way). Returns whether each write was accepted, in order.
    // Throws std::runtime_error saying what failed.
    std::vector<bool> start(const std::vector<StateWrite>& writes);
    // Tells the observers the session's origin and schedules the plug-in: reports flow from here.
    void schedule();
    // Ends report processing, waits for the events already on their way to the observers, then
    // tells them the session is finished.
    void finishEvents();

    // The recording the plug-in holds, as container text; throws std::runtime_error when it gives none.
    std::string recording();

    // The running plug-in, for what a control interface or a --get reads and writes meanwhile.
    Platform::PluginHost& host() { return *_host; }
    // Where each report's time went so far, stage by stage; any thread, at any time.
    const LiveLatency& latency() const noexcept { return _latency; }

private:
    std::shared_ptr<Platform::HIDDevice> seenDevice();

    std::shared_ptr<Platform::HIDDevice> _sensor;
    const std::string _sensorName;
    std::vector<LiveObserver*> _observers;
    std::vector<StateWrite> _writes;
    LiveLatency _latency;  // stamped before and after every observer
    std::shared_ptr<Platform::HIDDevice> _seen;  // the sensor, or the sensor behind a tap for the observers
    // Declared in this order so that the host goes first: its teardown may still deliver events and
    // reports through the device.
    Platform::ScopedDeviceService _service;
    std::unique_ptr<Platform::PluginHost> _host;
};

}  // namespace ZeltoTouch::Tools
