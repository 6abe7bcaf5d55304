/*
 * Static entry points of the host-facing C interface. Each recovers the ZeltoHIDService from the
 * interface pointer and forwards the call to it. Null property pointers become an empty
 * PropertyValue, and returned values are handed to the host as new heap copies.
 */
#include "Service/ZeltoIUnknown.h"

#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Service/ZeltoHIDService.h"

namespace ZeltoTouch {

namespace {

ZeltoHIDService& service(void* self) { return *ZeltoHIDService::fromInterface(self); }

// The host passes "no value" as a null pointer.
const PropertyValue& valueOrNone(const PropertyValue* value) {
    static const PropertyValue none;
    return value ? *value : none;
}

}  // namespace

// Only the plug-in and service interface IDs are answered. For any other ID the function returns
// kZeltoNoInterface, leaves *outInterface untouched and takes no reference.
ZeltoReturn ZeltoIUnknown::QueryInterface(void* self, ZeltoUUID interfaceID, void** outInterface) {
    ZeltoHIDService& object = service(self);
    void* found = nullptr;
    if (interfaceID == kZeltoPlugInInterfaceID) {
        found = object.getPluginInterface();
    } else if (interfaceID == kZeltoHIDServiceInterfaceID) {
        found = object.getServiceInterface();
    } else {
        return kZeltoNoInterface;
    }
    // A successful query hands out a pointer and so takes one reference for it; the caller
    // balances it with Release.
    object.retain();
    *outInterface = found;
    return kZeltoSuccess;
}

// Both return the count the service reports after the change.
uint32_t ZeltoIUnknown::AddRef(void* self) { return service(self).retain(); }

uint32_t ZeltoIUnknown::Release(void* self) { return service(self).release(); }

ZeltoReturn ZeltoIUnknown::Probe(void* self, const PropertyValue* properties, uint32_t serviceHandle,
                                 int32_t* outScore) {
    return service(self).probeWithService(serviceHandle, valueOrNone(properties), outScore);
}

ZeltoReturn ZeltoIUnknown::Start(void* self, const PropertyValue* properties, uint32_t serviceHandle) {
    return service(self).startWithService(serviceHandle, valueOrNone(properties));
}

ZeltoReturn ZeltoIUnknown::Stop(void* self) { return service(self).stop(); }

bool ZeltoIUnknown::open(void* self, uint32_t options) { return service(self).openWithOptions(options); }

void ZeltoIUnknown::close(void* self, uint32_t options) { service(self).closeWithOptions(options); }

PropertyValue* ZeltoIUnknown::copyProperty(void* self, const PropertyValue* key) {
    PropertyValue value = service(self).getPropertyForKey(valueOrNone(key));
    // An empty value gives the host null; otherwise it gets a new heap copy that outlives this
    // call.
    return value ? new PropertyValue(std::move(value)) : nullptr;
}

bool ZeltoIUnknown::setProperty(void* self, const PropertyValue* key, const PropertyValue* value) {
    // The host passes the key before the value, while the service takes the value first, so the
    // two are swapped here.
    return service(self).setProperty(valueOrNone(value), valueOrNone(key));
}

void ZeltoIUnknown::setEventCallback(void* self, ZeltoHIDEventCallback callback, void* target, void* refcon) {
    service(self).setEventCallback(callback, target, refcon);
}

void ZeltoIUnknown::scheduleWithDispatchQueue(void* self, ZeltoDispatchQueue* queue) {
    // The host's raw queue handle is wrapped as a DispatchQueue before the service sees it;
    // unscheduling wraps it the same way.
    const auto heldQueue = Platform::DispatchQueue::fromHandle(queue);
    service(self).scheduleWithDispatchQueue(heldQueue);
}

void ZeltoIUnknown::unscheduleFromDispatchQueue(void* self, ZeltoDispatchQueue* queue) {
    const auto heldQueue = Platform::DispatchQueue::fromHandle(queue);
    service(self).unscheduleWithDispatchQueue(heldQueue);
}

HIDEventRef* ZeltoIUnknown::copyEvent(void* self, uint32_t type, HIDEvent* matching, uint32_t options) {
    HIDEventRef event = service(self).copyEventWithType(type, matching, options);
    // As with copyProperty: null for no event, otherwise a new heap copy of the reference.
    return event ? new HIDEventRef(std::move(event)) : nullptr;
}

ZeltoReturn ZeltoIUnknown::setOutputEvent(void* self, HIDEvent* event) {
    return service(self).setOutputEvent(event);
}

}  // namespace ZeltoTouch
