/*
 * Connects a monitor client to the event service registry: setMatching picks services by
 * properties, scheduleWithRunLoop opens one stream per matching service, and each stream's events
 * pass through deliver to the registered handler.
 */
#include "Platform/Runtime/HostServices/EventSystemClient.h"

namespace ZeltoTouch::Platform {

std::unique_ptr<EventSystemClient> EventSystemClient::create(int clientType) {
    // Any type but monitor, or a refusal set on the registry, yields null.
    if (clientType != kClientTypeMonitor || EventServiceRegistry::shared().clientCreationRefused()) return nullptr;
    return std::unique_ptr<EventSystemClient>(new EventSystemClient);
}

// Streams go first, while the other members still exist, since their handlers capture this.
EventSystemClient::~EventSystemClient() { _streams.clear(); }

void EventSystemClient::setMatching(PropertyValue matching) { _matching = std::move(matching); }

std::vector<std::shared_ptr<EventSystemService>> EventSystemClient::copyMatchingServices() const {
    std::vector<std::shared_ptr<EventSystemService>> matching;
    // Without matching properties no service is returned.
    if (!_matching.hasValue()) return matching;
    for (auto& service : EventServiceRegistry::shared().services()) {
        if (service->matches(_matching)) matching.push_back(service);
    }
    return matching;
}

void EventSystemClient::registerEventHandler(HIDEventHandler handler) {
    // An empty function is stored as null, so deliver then skips it.
    _handler = handler ? std::make_shared<HIDEventHandler>(std::move(handler)) : nullptr;
}

void EventSystemClient::unregisterEventHandler() { _handler.reset(); }

void EventSystemClient::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    // Rescheduling drops earlier streams; services are matched now, so ones added later are not
    // picked up.
    _streams.clear();
    _runLoop = runLoop;
    _mode = mode;
    for (auto& service : copyMatchingServices()) {
        _streams.push_back(service->openStream(runLoop, mode, [this](const HIDEventRef& event) { deliver(event); }));
    }
}

void EventSystemClient::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    // Only the loop and mode last scheduled unschedule; any other pair is ignored.
    if (runLoop != _runLoop || mode != _mode) return;
    _streams.clear();
    _runLoop.reset();
    _mode.clear();
}

void EventSystemClient::deliver(const HIDEventRef& event) const {
    // The local copy keeps the handler alive if it unregisters itself mid-call.
    if (auto handler = _handler) (*handler)(event);  // the handler may unregister itself
}

}  // namespace ZeltoTouch::Platform
