/*
 * Drives a HID service plug-in module through its life: load opens it with dlopen and gets the
 * plug-in and service tables, the member functions forward to those tables, and events arrive
 * through eventCallback on the host's serial queue. The flags _started, _open and _scheduled
 * record which steps were done, so the destructor undoes only those, in reverse order, before
 * releasing the references and closing the module.
 */
#include "Platform/Runtime/HostServices/PluginHost.h"

#include <dlfcn.h>
#include <stdexcept>

namespace ZeltoTouch::Platform {

namespace {

[[noreturn]] void loadFailed(const std::string& path, const std::string& cause) {
    throw std::runtime_error("Cannot load HID service plug-in \"" + path + "\": " + cause);
}

}  // namespace

std::unique_ptr<PluginHost> PluginHost::load(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here and not on a later
    // call; RTLD_LOCAL keeps the module's symbols out of later lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror may return null, so a fixed text stands in.
        const char* error = dlerror();
        loadFailed(path, error ? error : "dlopen failed");
    }
    // loadFailed always throws, so closeAndFail never returns and no code after a failed check
    // runs.
    const auto closeAndFail = [&](const std::string& cause) {
        dlclose(module);
        loadFailed(path, cause);
    };
    // Clears any stale error so a dlsym failure is not confused with an earlier one.
    dlerror();
    auto factory = reinterpret_cast<ZeltoHIDServiceFactoryFunction>(dlsym(module, kZeltoHIDServiceFactoryName));
    if (factory == nullptr) closeAndFail(std::string("no factory named ") + kZeltoHIDServiceFactoryName);

    // The factory is called with null and the plug-in type ID.
    void* plugin = factory(nullptr, kZeltoHIDServicePlugInTypeID);
    if (plugin == nullptr) closeAndFail("the factory returned no plug-in");
    // The plug-in pointer points to a pointer to its function table; pluginTable and serviceTable
    // read it the same way.
    auto& pluginTable = **static_cast<ZeltoHIDServicePlugInInterface**>(plugin);
    void* service = nullptr;
    if (pluginTable.QueryInterface(plugin, kZeltoHIDServiceInterfaceID, &service) != kZeltoSuccess || service == nullptr) {
        // The plug-in reference is dropped before dlclose, since its Release code lives in the
        // module.
        pluginTable.Release(plugin);
        closeAndFail("the plug-in offers no HID service interface");
    }
    return std::unique_ptr<PluginHost>(new PluginHost(module, plugin, service));
}

PluginHost::PluginHost(void* module, void* plugin, void* service)
    : _module(module), _plugin(plugin), _service(service), _queue(DispatchQueue::create("zelto.host.events")) {}

// Undoes the lifecycle in reverse: unschedule, then close, then stop, for each step the flags show
// as done.
PluginHost::~PluginHost() {
    if (_scheduled) unschedule();
    if (_open) close();
    if (_started) stop();
    _queue->barrier();  // no event callback may run once the service is gone
    // Both references are released while the module is still loaded, since their code lives in it.
    serviceTable().Release(_service);
    pluginTable().Release(_plugin);
    // The queue is destroyed before dlclose, after its last callback has finished.
    _queue.reset();
    dlclose(_module);
}

ZeltoReturn PluginHost::probe(uint32_t serviceHandle, const PropertyValue& properties, int32_t& score) {
    return pluginTable().Probe(_plugin, &properties, serviceHandle, &score);
}

ZeltoReturn PluginHost::start(uint32_t serviceHandle, const PropertyValue& properties) {
    const ZeltoReturn status = pluginTable().Start(_plugin, &properties, serviceHandle);
    // Only a successful start is recorded, so the destructor stops only a started plug-in.
    _started = status == kZeltoSuccess;
    return status;
}

bool PluginHost::open(uint32_t options) {
    // The flag follows the service's answer, so a refused open is not closed later.
    _open = serviceTable().open(_service, options);
    return _open;
}

void PluginHost::schedule(EventSink sink) {
    _sink = std::move(sink);
    // This object is passed as the callback target; eventCallback casts it back.
    serviceTable().setEventCallback(_service, &PluginHost::eventCallback, this, nullptr);
    serviceTable().scheduleWithDispatchQueue(_service, _queue->handle());
    _scheduled = true;
}

void PluginHost::unschedule() {
    // After unscheduling, no new events are submitted to the queue.
    serviceTable().unscheduleFromDispatchQueue(_service, _queue->handle());
    // The barrier waits until events already on the queue have run, so the sink may be changed
    // afterwards.
    _queue->barrier();  // events already submitted reach the old sink
    _scheduled = false;
}

void PluginHost::close(uint32_t options) {
    serviceTable().close(_service, options);
    _open = false;
}

ZeltoReturn PluginHost::stop() {
    _started = false;
    return pluginTable().Stop(_plugin);
}

PropertyValue PluginHost::copyProperty(const PropertyValue& key) {
    // The returned value is owned by the caller; the unique_ptr deletes it after copying, and a
    // null result gives an empty PropertyValue.
    std::unique_ptr<PropertyValue> value(serviceTable().copyProperty(_service, &key));
    return value ? *value : PropertyValue();
}

bool PluginHost::setProperty(const PropertyValue& key, const PropertyValue& value) {
    return serviceTable().setProperty(_service, &key, &value);
}

// A static function matching the plug-in's callback signature; refcon, sender and options are not
// used.
void PluginHost::eventCallback(void* target, void*, void*, HIDEvent* event, uint32_t) {
    auto* host = static_cast<PluginHost*>(target);
    // Null events are dropped, and so is every event when no sink is set.
    if (event != nullptr && host->_sink) host->_sink(*event);
}

}  // namespace ZeltoTouch::Platform
