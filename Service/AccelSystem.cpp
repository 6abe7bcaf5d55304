/*
 * Subscribes a handler to the host's accelerometer through an event-system monitor client. The
 * constructor checks its arguments, then takes the first service matching the accelerometer usage,
 * sets that service's report interval from the rate, and schedules the client on the given run
 * loop. cleanup undoes the scheduling and the handler registration; both the destructor and a
 * failed construction call it.
 */
#include "Service/AccelSystem.h"

#include <stdexcept>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Platform/Runtime/HostServices/EventSystemClient.h"

namespace ZeltoTouch {

namespace {

// The accelerometer's usage on the host's event system.
PropertyValue accelerometerMatching() {
    return PropertyValue::dictionary({
        {"PrimaryUsagePage", PropertyValue::fromUInt32(kHIDUsagePageHostMotion)},
        {"PrimaryUsage", PropertyValue::fromUInt32(kHIDUsageHostAccelerometer)},
    });
}

}  // namespace

AccelSystem::AccelSystem(std::shared_ptr<Platform::RunLoop> runLoop, const std::string& runLoopMode, uint32_t rate,
                         Handler handler) {
    // Every argument is checked before the host is touched, and a rate of zero is refused like a
    // missing one.
    if (!runLoop || runLoopMode.empty() || !handler || rate == 0) throw std::invalid_argument("nil argument");
    try {
        subscribe(std::move(runLoop), runLoopMode, rate, std::move(handler));
    } catch (...) {
        cleanup();  // no destructor runs for a constructor that throws
        throw;
    }
}

AccelSystem::~AccelSystem() { cleanup(); }

void AccelSystem::subscribe(std::shared_ptr<Platform::RunLoop> runLoop, const std::string& runLoopMode, uint32_t rate,
                            Handler handler) {
    _client = Platform::EventSystemClient::create(Platform::EventSystemClient::kClientTypeMonitor);
    if (!_client) throw std::runtime_error("AccelSystem: creating the event-system client returned nothing");
    _client->setMatching(accelerometerMatching());

    const auto services = _client->copyMatchingServices();
    // Only the first matching service is used; finding none is an error that the constructor
    // cleans up after and rethrows.
    if (services.empty()) throw std::runtime_error("AccelSystem: the list of matching services was empty");
    _service = services.front();
    // cleanup decides whether there is anything to undo by looking at _runLoop.
    _runLoop = std::move(runLoop);
    _runLoopMode = runLoopMode;

    _service->setProperty("ReportInterval", PropertyValue::fromDouble(reportIntervalMicroseconds(rate)));
    // Null events and events of any other type are dropped here, so the handler only ever sees
    // accelerometer events. The handler is moved into the client's callback, which keeps it alive.
    _client->registerEventHandler([handler = std::move(handler)](const HIDEventRef& event) {
        if (event && event->type() == kHIDEventTypeAccelerometer) handler(*event);
    });
    _client->scheduleWithRunLoop(_runLoop, _runLoopMode);
}

void AccelSystem::cleanup() {
    // With _runLoop unset or already cleared this does nothing, so the destructor and the
    // constructor's catch block can both call it.
    if (!_runLoop) return;
    _client->unscheduleFromRunLoop(_runLoop, _runLoopMode);
    _client->unregisterEventHandler();
    // Clearing it makes a later call a no-op and lets go of this object's share of the run loop.
    _runLoop = nullptr;
}

}  // namespace ZeltoTouch
