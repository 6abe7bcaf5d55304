/*
 * Keeps a process-wide map from service handles to device factories, guarded by one mutex; handles
 * are handed out by registerService and turned into device objects by createDevice.
 */
#include "Platform/Runtime/HostServices/DeviceRegistry.h"

namespace ZeltoTouch::Platform {

DeviceRegistry& DeviceRegistry::shared() {
    static DeviceRegistry registry;
    return registry;
}

uint32_t DeviceRegistry::registerService(Factory factory) {
    std::lock_guard lock(_lock);
    // Handles count up from 0x1000 and are never reused after unregisterService.
    const uint32_t handle = _nextHandle++;
    _factories.emplace(handle, std::move(factory));
    return handle;
}

void DeviceRegistry::unregisterService(uint32_t serviceHandle) {
    std::lock_guard lock(_lock);
    _factories.erase(serviceHandle);
}

std::shared_ptr<HIDDevice> DeviceRegistry::createDevice(uint32_t serviceHandle) const {
    Factory factory;
    {
        std::lock_guard lock(_lock);
        auto found = _factories.find(serviceHandle);
        if (found == _factories.end()) return nullptr;
        // The factory is copied out and run after unlocking, so it may call back into the registry
        // without deadlock.
        factory = found->second;
    }
    // An empty factory gives null.
    return factory ? factory() : nullptr;
}

}  // namespace ZeltoTouch::Platform
