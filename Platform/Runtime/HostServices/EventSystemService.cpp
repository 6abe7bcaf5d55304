/*
 * Holds the registry of event-system services, seeded with one SimulatedAccelerometer, and the
 * property test clients use to match a service.
 */
#include "Platform/Runtime/HostServices/EventSystemService.h"

#include <algorithm>

#include "Platform/Simulation/SimulatedAccelerometer.h"

namespace ZeltoTouch::Platform {

bool EventSystemService::matches(const PropertyValue& matching) const {
    // A matching value that is not a dictionary matches nothing.
    if (!matching.isDictionary()) return false;
    // An empty dictionary matches every service, since no key can fail.
    for (const std::string& key : matching.keys()) {
        // Each key must equal the service's own property; one mismatch rejects the service.
        if (!(copyProperty(key) == matching.get(key))) return false;
    }
    return true;
}

EventServiceRegistry& EventServiceRegistry::shared() {
    static EventServiceRegistry registry;
    return registry;
}

EventServiceRegistry::EventServiceRegistry() { _services.push_back(std::make_shared<SimulatedAccelerometer>()); }

void EventServiceRegistry::add(std::shared_ptr<EventSystemService> service) {
    std::lock_guard lock(_lock);
    _services.push_back(std::move(service));
}

void EventServiceRegistry::remove(const std::shared_ptr<EventSystemService>& service) {
    std::lock_guard lock(_lock);
    // std::erase removes every entry equal to the pointer, duplicates included.
    std::erase(_services, service);
}

std::vector<std::shared_ptr<EventSystemService>> EventServiceRegistry::services() const {
    std::lock_guard lock(_lock);
    // A copy is returned so callers iterate without holding the lock, unaffected by later add or
    // remove.
    return _services;
}

void EventServiceRegistry::setClientCreationRefused(bool refused) {
    std::lock_guard lock(_lock);
    _clientCreationRefused = refused;
}

bool EventServiceRegistry::clientCreationRefused() const {
    std::lock_guard lock(_lock);
    return _clientCreationRefused;
}

}  // namespace ZeltoTouch::Platform
