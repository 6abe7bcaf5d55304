/*
 * Drives a plug-in on a live sensor and fans out what it produces. start() wraps the sensor in a
 * ReportTap, then probes, starts and opens the plug-in and makes the state writes. schedule()
 * tells the observers the origin and routes each event to the latency first, then to the
 * observers. finishEvents() unschedules the plug-in and drains the host's queue before calling
 * finished(). The report thread and the host's queue both stamp into the shared _latency, so the
 * calls must come in the order start, schedule, finishEvents.
 */
#include "Tools/Engine/LiveSession.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Host/Format.h"
#include "Shared/Util/HostClock.h"
#include "Tools/Engine/ReportTap.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

LiveSession::LiveSession(std::shared_ptr<Platform::HIDDevice> sensor, std::string sensorName,
                         const std::string& pluginPath)
    : _sensor(std::move(sensor)),
      _sensorName(std::move(sensorName)),
      _service([this] { return _seen; }),  // asked for the device once start() has chosen it
      _host(Platform::PluginHost::load(pluginPath)) {}

void LiveSession::attach(LiveObserver& observer) { _observers.push_back(&observer); }

// Every session measures its latency, so the sensor is always seen through a tap: the report's
// stamps go around the service and ahead of the observers that read reports.
std::shared_ptr<Platform::HIDDevice> LiveSession::seenDevice() {
    // The readers are picked once, here at start, and the lambda keeps its own copy. The report
    // thread therefore never touches _observers, and an observer attached later gets no reports.
    std::vector<LiveObserver*> readers;
    std::copy_if(_observers.begin(), _observers.end(), std::back_inserter(readers),
                 [](const LiveObserver* observer) { return observer->wantsReports(); });
    // The first callback stamps the read's time as the report arrives. The second runs after the
    // service returns, and it calls reportHandled() before any reader so that its work is not
    // counted in report-to-events.
    return std::make_shared<ReportTap>(
        _sensor, [this](uint64_t time) { _latency.reportArriving(time); },
        [this, readers](const uint8_t* bytes, uint64_t length, uint64_t time) {
            _latency.reportHandled();
            for (LiveObserver* reader : readers) reader->report(bytes, length, time);
        });
}

std::vector<bool> LiveSession::start(const std::vector<StateWrite>& writes) {
    // This must come before probe, because the service asks for its device through _seen, which is
    // null until here.
    _seen = seenDevice();
    int32_t score = 0;
    // start() is tried only if probe succeeded. Either failure throws with the status in hex; a
    // status of 5, for example, reads "status 0x00000005".
    ZeltoReturn status = _host->probe(_service.handle(), PropertyValue(), score);
    if (status == kZeltoSuccess) status = _host->start(_service.handle());
    if (status != kZeltoSuccess) {
        throw std::runtime_error(format("The plug-in could not start on %s (status 0x%08x)", _sensorName,
                                        static_cast<uint32_t>(status)));
    }
    if (!_host->open()) throw std::runtime_error(format("The plug-in could not open %s", _sensorName));
    // These are kept so that schedule() can pass them to the observers in LiveStart.
    _writes = writes;
    std::vector<bool> accepted;
    // A rejected write does not stop the rest, so the result holds one flag per write, in the
    // order given.
    for (const auto& [key, value] : writes) {
        accepted.push_back(_host->setProperty(PropertyValue::string(hostKeyName(key)), value));
    }
    return accepted;
}

void LiveSession::schedule() {
    // The origin is taken just before scheduling, so no report can be timed before it.
    const uint64_t originMach = Util::hostClock().machTimeNow();
    for (LiveObserver* observer : _observers) observer->started({originMach, _writes, _latency});
    // The observers are captured by value, so the queue loops over its own copy. Latency is
    // stamped first, so eventDelivered() runs before any key an observer writes calls
    // keyWritten().
    _host->schedule([this, observers = _observers](const HIDEvent& event) {
        _latency.eventDelivered(event);
        for (LiveObserver* observer : observers) observer->event(event);
    });
}

void LiveSession::finishEvents() {
    _host->unschedule();
    // The barrier waits for events already queued. Only after it does finished() run, so no event
    // follows it.
    _host->queue().barrier();
    for (LiveObserver* observer : _observers) observer->finished();
}

std::string LiveSession::recording() {
    const PropertyValue recording = _host->copyProperty(PropertyValue::string("Recording"));
    if (!recording.isString()) throw std::runtime_error("The plug-in gave no recording to save");
    return std::string(recording.stringView());
}

}  // namespace ZeltoTouch::Tools
