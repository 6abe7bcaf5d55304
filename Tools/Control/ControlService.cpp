/*
 * Serves one sensor's plug-in over sd-bus on a thread of its own, which the constructor starts.
 * The object offers Get, Set, Reload, SaveRecording, Follow and Unfollow, and sends Event and
 * ImageReport signals. Every method but Unfollow goes through CallerCheck, whose callback runs the
 * member action and turns a negative result into an error reply. Calls into the plug-in go through
 * withHost under _hostLock, so attach and detach wait for a request in flight, and a request fails
 * with NoSensor while no plug-in is attached. Producers push into bounded queues under _queueLock
 * and signal an eventfd; the bus thread drains those queues in sendQueued and sends each follower
 * its own signal.
 */
#include "Tools/Control/ControlService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <systemd/sd-bus.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "Host/Format.h"
#include "Platform/Runtime/HostServices/PluginHost.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Control/BusNames.h"
#include "Tools/Control/BusValue.h"
#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {
namespace {

// Names people use for the statistics and debug snapshot, as the host names them.
std::string hostKeyForRead(std::string_view key) {
    // Two short names map to dotted host paths; every other key goes through hostKeyName.
    if (key == "EventStats") return "Pipeline.Algs.EventStats";
    if (key == "DebugInfo") return "Pipeline.DebugInfo";
    return hostKeyName(key);
}

int fail(sd_bus_error* error, std::string_view name, const std::string& message) {
    // The error name is kErrorPrefix followed by the short name, such as NoSensor.
    // sd_bus_error_set returns a negative errno, so callers return its result directly as their
    // failure.
    return sd_bus_error_set(error, (std::string(kErrorPrefix) + std::string(name)).c_str(), message.c_str());
}

int invalidArguments(sd_bus_error* error, const std::string& message) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, message.c_str());
}

// Reads the request's key, refusing one longer than any key could be.
int readKey(sd_bus_message* request, sd_bus_error* error, std::string& key) {
    const char* text = nullptr;
    if (const int result = sd_bus_message_read(request, "s", &text); result < 0) return result;
    // With kMaxKeyBytes at 256, a 257-byte key is refused with InvalidArgs before it is copied.
    if (std::strlen(text) > ControlService::kMaxKeyBytes) {
        return invalidArguments(error, format("a key has at most %zu bytes", ControlService::kMaxKeyBytes));
    }
    key = text;
    return 0;
}

int senderUser(sd_bus_message* request) {
    uid_t user = 0;
    // Gives -1 when the sender's uid cannot be found, so the log lines print uid -1.
    return callerOf(request, user) < 0 ? -1 : static_cast<int>(user);
}

// The recording in a sealed memory file: the caller can read it, nobody can change it.
int sealedFileHolding(std::string_view contents) {
    // MFD_ALLOW_SEALING must be set at creation for the F_ADD_SEALS call below to succeed.
    const int fd = ::memfd_create("zelto-touch-recording", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -errno;
    for (size_t written = 0; written < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write would make the loop spin, so it counts as EIO. The descriptor is
        // closed before the negative errno is returned.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return -error;
        }
        written += static_cast<size_t>(n);
    }
    // These seals fix the size and the contents and forbid further seals. The offset is then
    // rewound so the receiver reads from the start.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0 ||
        ::lseek(fd, 0, SEEK_SET) < 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

}  // namespace

// The vtable names the entry points, which are private.
struct ControlVtable {
    // The function-local static outlives every registration. The one table serves each
    // ControlService, which registers with `this` as userdata. The methods are
    // SD_BUS_VTABLE_UNPRIVILEGED, so sd-bus lets any caller through and CallerCheck decides.
    static const sd_bus_vtable* table() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Device", "s", &ControlService::getStringProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_METHOD_WITH_ARGS("Get", SD_BUS_ARGS("s", key), SD_BUS_RESULT("v", value), &ControlService::onGet,
                                    SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD_WITH_ARGS("Set", SD_BUS_ARGS("s", key, "v", value), SD_BUS_NO_RESULT, &ControlService::onSet,
                                    SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD_WITH_ARGS("Reload", SD_BUS_NO_ARGS, SD_BUS_RESULT("as", settings), &ControlService::onReload,
                                    SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD_WITH_ARGS("SaveRecording", SD_BUS_NO_ARGS, SD_BUS_RESULT("h", recording, "t", size),
                                    &ControlService::onSaveRecording, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD_WITH_ARGS("Follow", SD_BUS_ARGS("b", images), SD_BUS_NO_RESULT, &ControlService::onFollow,
                                    SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD_WITH_ARGS("Unfollow", SD_BUS_NO_ARGS, SD_BUS_NO_RESULT, &ControlService::onUnfollow,
                                    SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL_WITH_ARGS("Event", SD_BUS_ARGS("a{sv}", fields), 0),
            SD_BUS_SIGNAL_WITH_ARGS("ImageReport", SD_BUS_ARGS("t", time, "ay", report), 0),
            SD_BUS_VTABLE_END,
        };
        return vtable;
    }
};

// The object vtable and the NameOwnerChanged match are registered before the bus name is taken.
// The thread starts last, once the eventfd that serve polls exists.
ControlService::ControlService(BusKind bus, std::string_view node, Reload reload)
    : _busKind(bus),
      _device(node),
      _label(sensorLabel(node)),
      _busName(busNameOf(_label)),
      _objectPath(objectPathOf(_label)),
      _reload(std::move(reload)),
      _bus(openBus(bus)),
      _check(bus == BusKind::System ? CallerCheck::Mode::Polkit : CallerCheck::Mode::SameUser),
      _reports(kReportQueueSize) {
    int result = sd_bus_add_object_vtable(_bus.get(), &_objectSlot, _objectPath.c_str(), kSensorInterface,
                                          ControlVtable::table(), this);
    if (result >= 0) {
        result =
            sd_bus_match_signal(_bus.get(), &_ownerMatch, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", &ControlService::onNameOwnerChanged, this);
    }
    if (result < 0) throw std::runtime_error(format("Could not serve %s: %s", _objectPath, std::strerror(-result)));
    result = sd_bus_request_name(_bus.get(), _busName.c_str(), 0);
    // With flags 0 the request is neither queued nor replaces the current owner, so a name already
    // owned yields -EEXIST, which gets its own message.
    if (result == -EEXIST) {
        throw std::runtime_error(
            format("%s is taken on %s: another service runs for this sensor", _busName, busDescription(bus)));
    }
    if (result < 0) {
        throw std::runtime_error(
            format("Could not own %s on %s: %s%s", _busName, busDescription(bus), std::strerror(-result),
                   result == -EACCES ? " (the bus policy lets only the zelto-touch user own it)" : ""));
    }
    // Non-blocking, so wake never blocks and serve's drain read returns at once when nothing was
    // signalled.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd < 0) throw std::runtime_error(format("Could not serve %s: %s", _busName, std::strerror(errno)));
    _thread = std::thread([this] { serve(); });
}

// _stopping is set before the wake so that the loop sees it when poll returns. The thread is
// joined before the eventfd and slots it uses are released.
ControlService::~ControlService() {
    _stopping = true;
    wake();
    _thread.join();
    ::close(_wakeFd);
    sd_bus_slot_unref(_ownerMatch);
    sd_bus_slot_unref(_objectSlot);
}

ControlService::Attachment ControlService::attach(Platform::PluginHost& host, const LiveLatency* latency,
                                                  Recording recording) {
    // Holding _hostLock makes attach wait for any request still running against a previous host.
    std::lock_guard lock(_hostLock);
    _host = &host;
    _latency = latency;
    _recording = std::move(recording);
    // The Attachment's destructor calls detach, so the plug-in is served only while the Attachment
    // lives.
    return Attachment(this);
}

ControlService::Attachment::~Attachment() {
    if (_service) _service->detach();
}

// Once this returns, no request is still inside the old host, so the caller may destroy it.
void ControlService::detach() {
    std::lock_guard lock(_hostLock);  // waits for a request in progress
    _host = nullptr;
    _latency = nullptr;
    _recording = nullptr;
}

// The work runs while _hostLock is held, so a slow plug-in call delays attach, detach and every
// other request. When nothing is attached it sets NoSensor and returns false; callers then return
// -ENODEV, and the named error is what goes back to the caller.
bool ControlService::withHost(sd_bus_error* error, const std::function<void(Platform::PluginHost&)>& work) {
    std::lock_guard lock(_hostLock);
    if (!_host) {
        fail(error, "NoSensor", "the sensor is not connected; the service waits for it");
        return false;
    }
    work(*_host);
    return true;
}

void ControlService::publishEvent(const HIDEvent& event) {
    // The relaxed load only spares the copy; an event published just as the first follower arrives
    // may be missed.
    if (!_anyFollower.load(std::memory_order_relaxed)) return;
    EventFields fields = eventJSONFields(event, Util::nanosecondsFromMachTime(event.timestamp()));
    {
        std::lock_guard lock(_queueLock);
        // Once kEventQueueSize (256) events are queued, the new event is dropped and counted;
        // queued events are kept.
        if (_events.size() >= kEventQueueSize) {
            ++_droppedEvents;
            return;
        }
        _events.push_back(std::move(fields));
    }
    wake();
}

void ControlService::publishReport(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept {
    if (!_anyImageFollower.load(std::memory_order_relaxed)) return;
    {
        std::unique_lock lock(_queueLock, std::try_to_lock);  // a busy bus thread costs a report, not a wait
        if (!lock.owns_lock()) return;
        // A report longer than kMaxReportBytes (256) would overrun its slot, so it is counted as
        // dropped as well.
        if (_reportCount == kReportQueueSize || length > kMaxReportBytes) {
            ++_droppedReports;
            return;
        }
        // This is the slot after the last one queued: with head 510 and 3 queued, the index is
        // (510 + 3) % 512 = 1.
        QueuedReport& slot = _reports[(_reportHead + _reportCount++) % kReportQueueSize];
        slot.timestampNs = Util::nanosecondsFromMachTime(timestampMach);
        slot.length = length;
        std::memcpy(slot.bytes, bytes, length);
    }
    wake();
}

// Adds 1 to the eventfd counter so that serve's poll returns. The counter only has to be nonzero,
// so the result of the write is not checked.
void ControlService::wake() noexcept {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wakeFd, &one, sizeof one);
}

// Each pass sends what producers queued and lets sd-bus dispatch everything pending. It then
// sleeps in poll on the bus fd and the eventfd until either is ready or sd-bus's next deadline
// passes.
void ControlService::serve() {
    sd_bus* bus = _bus.get();
    while (!_stopping) {
        sendQueued();
        int result = 0;
        // sd_bus_process returns a positive value while it did work, so it is called until it
        // returns 0.
        while ((result = sd_bus_process(bus, nullptr)) > 0) {
        }
        // A negative result ends the thread, and the service stops answering; the object itself
        // lives on until it is destroyed.
        if (result < 0) {
            printText(stderr, "The control interface lost %s: %s\n", busDescription(_busKind), std::strerror(-result));
            return;
        }
        uint64_t timeoutUs = UINT64_MAX;
        // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC deadline in microseconds, or
        // UINT64_MAX when there is none.
        sd_bus_get_timeout(bus, &timeoutUs);
        int timeoutMs = -1;
        if (timeoutUs != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs =
                static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
            // The wait is rounded up to whole milliseconds and capped at 60 s. A deadline 1500 µs
            // away gives (1500 + 999) / 1000 = 2 ms, and a deadline already passed gives 0.
            timeoutMs =
                timeoutUs > nowUs ? static_cast<int>(std::min<uint64_t>((timeoutUs - nowUs + 999) / 1000, 60'000)) : 0;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
        uint64_t count = 0;
        // Reading resets the eventfd counter, so the next poll can sleep.
        [[maybe_unused]] const ssize_t read = ::read(_wakeFd, &count, sizeof count);
    }
}

// The queues and drop counts are moved into locals under the lock, then sent after it is released,
// so producers never wait on sd_bus_send.
void ControlService::sendQueued() {
    std::deque<EventFields> events;
    std::vector<QueuedReport> reports;
    uint64_t droppedEvents = 0, droppedReports = 0;
    {
        std::lock_guard lock(_queueLock);
        events.swap(_events);
        // Copies the ring in order from its head and leaves it empty, with the head just past the
        // last slot taken.
        for (; _reportCount > 0; --_reportCount, _reportHead = (_reportHead + 1) % kReportQueueSize) {
            reports.push_back(_reports[_reportHead]);
        }
        droppedEvents = std::exchange(_droppedEvents, 0);
        droppedReports = std::exchange(_droppedReports, 0);
    }
    if (droppedEvents > 0 || droppedReports > 0) {
        printText(stderr,
                  "The control interface dropped %ju events and %ju image reports its followers were slower "
                  "than\n",
                  droppedEvents, droppedReports);
    }
    for (const EventFields& fields : events) {
        sendToFollowers("Event", false, [&fields](sd_bus_message* signal) {
            // Each field becomes a {sv} dict entry. After the first failure the remaining steps
            // are skipped, and that error is returned without closing the array.
            int result = sd_bus_message_open_container(signal, 'a', "{sv}");
            for (const auto& [key, value] : fields) {
                if (result >= 0) result = sd_bus_message_open_container(signal, 'e', "sv");
                if (result >= 0) result = sd_bus_message_append_basic(signal, 's', std::string(key).c_str());
                if (result >= 0) result = appendVariant(signal, value);
                if (result >= 0) result = sd_bus_message_close_container(signal);
            }
            return result < 0 ? result : sd_bus_message_close_container(signal);
        });
    }
    for (const QueuedReport& report : reports) {
        sendToFollowers("ImageReport", true, [&report](sd_bus_message* signal) {
            // The timestamp was already converted to nanoseconds when the report was published;
            // the report's bytes follow it as ay.
            const int result = sd_bus_message_append_basic(signal, 't', &report.timestampNs);
            return result < 0 ? result : sd_bus_message_append_array(signal, 'y', report.bytes, report.length);
        });
    }
}

// Each follower gets its own copy, addressed to it alone: nobody else sees what was not asked for.
void ControlService::sendToFollowers(const char* member, bool imagesOnly,
                                     const std::function<int(sd_bus_message*)>& appendArguments) {
    // Called from sendQueued on the bus thread. Followers that did not ask for images skip
    // ImageReport, and a failed send is logged without stopping the rest.
    for (const Follower& follower : _followers) {
        if (imagesOnly && !follower.images) continue;
        sd_bus_message* signal = nullptr;
        int result = sd_bus_message_new_signal(_bus.get(), &signal, _objectPath.c_str(), kSensorInterface, member);
        if (result >= 0) result = sd_bus_message_set_destination(signal, follower.name.c_str());
        if (result >= 0) result = appendArguments(signal);
        if (result >= 0) result = sd_bus_send(_bus.get(), signal, nullptr);
        sd_bus_message_unref(signal);
        if (result < 0)
            printText(stderr, "Could not send %s to %s: %s\n", member, follower.name, std::strerror(-result));
    }
}

// Recomputed after each change to _followers, so producers can read the atomics without a lock.
void ControlService::countFollowers() {
    _anyFollower = !_followers.empty();
    _anyImageFollower = std::any_of(_followers.begin(), _followers.end(), [](const Follower& f) { return f.images; });
}

// The action runs inside CallerCheck's callback rather than here, so it runs only after the caller
// is allowed. A refusal is sent back as the error reply unchanged.
int ControlService::checked(sd_bus_message* request, ControlAction action, Action act, sd_bus_error* error) {
    return _check.check(
        _bus.get(), request, action,
        [this, act](sd_bus_message* message, const sd_bus_error* refusal) {
            if (refusal) {
                sd_bus_reply_method_error(message, refusal);
                return;
            }
            sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
            // If the action filled in failure, that named error is sent; otherwise sd-bus builds
            // one from the errno.
            if (const int result = (this->*act)(message, &failure); result < 0) {
                sd_bus_reply_method_errno(message, result, &failure);
            }
            // Freed on every path, since sd_bus_error_set allocates the name and message it
            // stores.
            sd_bus_error_free(&failure);
        },
        error);
}

int ControlService::onGet(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->checked(request, ControlAction::Read, &ControlService::get, error);
}
int ControlService::onSet(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->checked(request, ControlAction::Tune, &ControlService::set, error);
}
int ControlService::onReload(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->checked(request, ControlAction::Tune, &ControlService::reload, error);
}
int ControlService::onSaveRecording(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->checked(request, ControlAction::SaveRecording,
                                                       &ControlService::saveRecording, error);
}
int ControlService::onFollow(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->checked(request, ControlAction::Follow, &ControlService::follow, error);
}
int ControlService::onUnfollow(sd_bus_message* request, void* self, sd_bus_error* error) {
    return static_cast<ControlService*>(self)->unfollow(request, error);  // anyone may stop what they started
}

int ControlService::getStringProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                                      sd_bus_error*) {
    return sd_bus_message_append_basic(reply, 's', static_cast<ControlService*>(self)->_device.c_str());
}

int ControlService::get(sd_bus_message* request, sd_bus_error* error) {
    std::string key;
    if (const int result = readKey(request, error, key); result < 0) return result;
    // The recording is handed out only as a sealed file through SaveRecording, never as a variant
    // here.
    if (key == "Recording") {
        return invalidArguments(error, "the recording is fetched with SaveRecording (zelto-touch ctl save-recording)");
    }
    PropertyValue value;
    if (!withHost(error, [&](Platform::PluginHost& host) {
            // Latency is answered by the session's LiveLatency when one was attached; without it,
            // the key is asked of the host like any other.
            value = key == "Latency" && _latency ? _latency->property()
                                                 : host.copyProperty(PropertyValue::string(hostKeyForRead(key)));
        })) {
        return -ENODEV;
    }
    if (!value.hasValue()) {
        return fail(error, "NoSuchKey",
                    format("the plug-in has no value for %s (zelto-touch params lists the "
                           "algorithm's keys)",
                           key));
    }
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(request, &reply);
    if (result >= 0) result = appendVariant(reply, value);
    // The reply is built and sent here so that an encoding failure can be reported as
    // Unrepresentable. The null bus makes sd_bus_send use the request's bus.
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    if (result < 0 && !sd_bus_error_is_set(error)) {
        return fail(error, "Unrepresentable",
                    format("the value of %s cannot be sent: %s", key, std::strerror(-result)));
    }
    return result;
}

int ControlService::set(sd_bus_message* request, sd_bus_error* error) {
    std::string key;
    if (const int result = readKey(request, error, key); result < 0) return result;
    PropertyValue value;
    try {
        // readVariant is given kMaxValueElements (1024) as its limit, and a BusValueError it
        // throws becomes InvalidArgs.
        value = readVariant(request, kMaxValueElements);
    } catch (const BusValueError& refused) {
        return invalidArguments(error, format("invalid value for %s: %s", key, refused.what()));
    }
    // Checked as the command line's --set checks it, with its messages.
    std::string text;
    // A value that cannot become JSON text is refused before parsing. Otherwise key K with value
    // 2.5 is parsed as the text K=2.5.
    if (!value.toJSON(text))
        return fail(error, "InvalidWrite", format("invalid value for %s: it is not a number", key));
    StateWrite write;
    try {
        write = StateWrite::parse(key + "=" + text);
    } catch (const std::invalid_argument& refused) {
        return fail(error, "InvalidWrite", refused.what());
    }
    bool accepted = false;
    if (!withHost(error, [&](Platform::PluginHost& host) {
            accepted = host.setProperty(PropertyValue::string(hostKeyName(write.key)), write.value);
        })) {
        return -ENODEV;
    }
    if (!accepted) return fail(error, "Refused", format("the plug-in refused %s = %s", write.key, text));
    printText(stderr, "uid %d set %s = %s\n", senderUser(request), write.key, text);
    return sd_bus_reply_method_return(request, "");
}

int ControlService::reload(sd_bus_message* request, sd_bus_error* error) {
    // An empty Reload given to the constructor leads to NotSupported.
    if (!_reload) return fail(error, "NotSupported", "this service has no tuning files to reload");
    std::vector<StateWrite> writes;
    try {
        // The files are re-read before _hostLock is taken. Any exception fails the whole reload,
        // and nothing is written.
        writes = _reload();
    } catch (const std::exception& failure) {
        return fail(error, "ReloadFailed", failure.what());
    }
    std::vector<std::string> applied;
    if (!withHost(error, [&](Platform::PluginHost& host) {
            // Writes are made in the order Reload returned, and a refused one does not stop the
            // rest. A=1 accepted and B=2 refused give the lines "A=1" and "B=2 (refused)".
            for (const StateWrite& write : writes) {
                std::string text;
                write.value.toJSON(text);
                const bool accepted = host.setProperty(PropertyValue::string(hostKeyName(write.key)), write.value);
                applied.push_back(write.key + "=" + text + (accepted ? "" : " (refused)"));
            }
        })) {
        return -ENODEV;
    }
    printText(stderr, "uid %d reloaded the tuning files: %zu settings\n", senderUser(request), applied.size());
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(request, &reply);
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& line : applied) {
        if (result >= 0) result = sd_bus_message_append_basic(reply, 's', line.c_str());
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int ControlService::saveRecording(sd_bus_message* request, sd_bus_error* error) {
    PropertyValue recording;
    std::string failure = "the plug-in gave no recording";
    if (!withHost(error, [&](Platform::PluginHost& host) {
            // Without a Recording function the plug-in's own Recording property is used. Whatever
            // comes back that is not a string counts as no recording.
            if (!_recording) {
                recording = host.copyProperty(PropertyValue::string("Recording"));
                return;
            }
            // The recorder's exception text replaces the default message, so the NoRecording reply
            // says why it failed.
            try {
                recording = PropertyValue::string(_recording());
            } catch (const std::exception& refused) {
                failure = refused.what();
            }
        })) {
        return -ENODEV;
    }
    if (!recording.isString()) return fail(error, "NoRecording", failure);
    // The contents travel as a sealed memfd rather than as a string in the message.
    const int fd = sealedFileHolding(recording.stringView());
    if (fd < 0) return fail(error, "NoRecording", format("could not hold the recording: %s", std::strerror(-fd)));
    const uint64_t size = recording.length();
    const int result = sd_bus_reply_method_return(request, "ht", fd, size);  // the reply holds a copy
    ::close(fd);
    return result;
}

// A repeated Follow from the same sender only changes whether it gets images, and does not take a
// second of the kMaxFollowers (8) places.
int ControlService::follow(sd_bus_message* request, sd_bus_error* error) {
    int images = 0;
    if (const int result = sd_bus_message_read(request, "b", &images); result < 0) return result;
    // The unique sender name is also the name that NameOwnerChanged reports when the caller leaves
    // the bus.
    const std::string sender = sd_bus_message_get_sender(request);
    const auto known = std::find_if(_followers.begin(), _followers.end(),
                                    [&](const Follower& follower) { return follower.name == sender; });
    if (known != _followers.end()) {
        known->images = images != 0;
    } else if (_followers.size() >= kMaxFollowers) {
        return fail(error, "TooManyFollowers",
                    format("%zu callers follow this sensor already, as many as it serves", kMaxFollowers));
    } else {
        _followers.push_back({sender, images != 0});
    }
    countFollowers();
    return sd_bus_reply_method_return(request, "");
}

int ControlService::unfollow(sd_bus_message* request, sd_bus_error*) {
    const std::string sender = sd_bus_message_get_sender(request);
    std::erase_if(_followers, [&](const Follower& follower) { return follower.name == sender; });
    countFollowers();
    return sd_bus_reply_method_return(request, "");
}

int ControlService::onNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& service = *static_cast<ControlService*>(self);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    // Only a name losing its owner (an empty new owner) is acted on. A name gaining one, or a
    // signal that cannot be read, is ignored.
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 || *newOwner != '\0') return 0;
    std::erase_if(service._followers, [&](const Follower& follower) { return follower.name == name; });
    service.countFollowers();
    return 0;
}

}  // namespace ZeltoTouch::Tools
