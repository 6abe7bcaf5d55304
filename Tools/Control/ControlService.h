#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Tools/Control/BusConnection.h"
#include "Tools/Control/CallerCheck.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Platform {
class PluginHost;
}

namespace ZeltoTouch::Tools {

// The running plug-in, answering over D-Bus: one object per sensor (Tools/Control/BusNames.h)
// that reads and writes its properties, reloads its tuning files, hands out its recording and
// sends its events to the callers that follow them. Each request is first allowed or refused by
// CallerCheck (polkit on the system bus, the same user on a session bus).
//
// The bus has a thread of its own. Nothing that feeds it waits for the bus: events (the host's
// queue) and image reports (the report thread) are copied into bounded queues, and what does not
// fit is dropped and counted.
class ControlService final : public LiveObserver {
public:
    // Re-reads the tuning files: the settings to write, in order. Throws std::runtime_error or
    // std::invalid_argument saying what is wrong with them.
    using Reload = std::function<std::vector<StateWrite>()>;

    static constexpr size_t kMaxFollowers = 8;
    static constexpr size_t kEventQueueSize = 256;
    static constexpr size_t kReportQueueSize = 512;
    static constexpr size_t kMaxReportBytes = 256;
    static constexpr size_t kMaxKeyBytes = 256;
    static constexpr size_t kMaxValueElements = 1024;

    // node: the sensor's node ("/dev/hidraw3"), or a name standing for a simulated one ("demo").
    // Connects, takes the sensor's bus name and starts serving; nothing is read or written until
    // a plug-in is attached. An empty reload means the service has no tuning files to reload.
    // Throws std::runtime_error when the bus cannot be reached or the name is taken.
    ControlService(BusKind bus, std::string_view node, Reload reload);
    ~ControlService();
    ControlService(const ControlService&) = delete;
    ControlService& operator=(const ControlService&) = delete;

    // Serves the host's property interface while it lives; a request then waits for no other.
    class Attachment {
    public:
        Attachment(Attachment&& other) noexcept : _service(std::exchange(other._service, nullptr)) {}
        Attachment& operator=(Attachment&&) = delete;
        ~Attachment();

    private:
        friend class ControlService;
        explicit Attachment(ControlService* service) : _service(service) {}
        ControlService* _service;
    };
    // With the session's latency, Get("Latency") answers it, stage by stage. The recording
    // SaveRecording hands out is the container text `recording` gives (a field recorder's current
    // file), else the plug-in's own.
    using Recording = std::function<std::string()>;
    [[nodiscard]] Attachment attach(Platform::PluginHost& host, const LiveLatency* latency = nullptr,
                                    Recording recording = {});

    // Any thread; never waits for the bus. Dropped when nobody follows.
    void publishEvent(const HIDEvent& event);
    // The report thread: a copy into a preallocated ring, no allocation, no waiting.
    void publishReport(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept;

    // As an observer of a live session, it publishes what the session has.
    void event(const HIDEvent& event) override { publishEvent(event); }
    bool wantsReports() const override { return true; }
    void report(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept override {
        publishReport(bytes, length, timestampMach);
    }

    const std::string& busName() const noexcept { return _busName; }

private:
    struct Follower {
        std::string name;
        bool images;
    };
    struct QueuedReport {
        uint64_t timestampNs;
        size_t length;
        uint8_t bytes[kMaxReportBytes];
    };

    // The vtable's entry points, each checked by CallerCheck first.
    static int onGet(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onSet(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onReload(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onSaveRecording(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onFollow(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onUnfollow(sd_bus_message* request, void* self, sd_bus_error* error);
    static int onNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error* error);
    static int getStringProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                                 sd_bus_message* reply, void* self, sd_bus_error* error);

    using Action = int (ControlService::*)(sd_bus_message* request, sd_bus_error* error);
    int checked(sd_bus_message* request, ControlAction action, Action act, sd_bus_error* error);
    int get(sd_bus_message* request, sd_bus_error* error);
    int set(sd_bus_message* request, sd_bus_error* error);
    int reload(sd_bus_message* request, sd_bus_error* error);
    int saveRecording(sd_bus_message* request, sd_bus_error* error);
    int follow(sd_bus_message* request, sd_bus_error* error);
    int unfollow(sd_bus_message* request, sd_bus_error* error);

    // Calls into the attached plug-in, or fails with NoSensor while none is.
    bool withHost(sd_bus_error* error, const std::function<void(Platform::PluginHost&)>& work);
    void detach();

    void serve();
    void wake() noexcept;
    void sendQueued();
    void sendToFollowers(const char* member, bool imagesOnly,
                         const std::function<int(sd_bus_message*)>& appendArguments);
    void countFollowers();

    friend struct ControlVtable;

    const BusKind _busKind;
    const std::string _device;
    const std::string _label;
    const std::string _busName;
    const std::string _objectPath;
    const Reload _reload;
    BusPointer _bus;
    CallerCheck _check;
    sd_bus_slot* _objectSlot = nullptr;
    sd_bus_slot* _ownerMatch = nullptr;
    std::vector<Follower> _followers;  // the bus thread's

    std::mutex _hostLock;  // held for every call into the host, and to attach or detach it
    Platform::PluginHost* _host = nullptr;
    const LiveLatency* _latency = nullptr;  // guarded by _hostLock like the host it goes with
    Recording _recording;

    std::atomic<bool> _anyFollower{false};
    std::atomic<bool> _anyImageFollower{false};
    std::mutex _queueLock;  // guards the two queues and the drop counts
    std::deque<EventFields> _events;
    std::vector<QueuedReport> _reports;  // a ring of kReportQueueSize
    size_t _reportHead = 0, _reportCount = 0;
    uint64_t _droppedEvents = 0, _droppedReports = 0;

    int _wakeFd = -1;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

}  // namespace ZeltoTouch::Tools
