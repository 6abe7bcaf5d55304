/*
 * Client side of the sensor control interface over sd-bus. A ControlClient opens a bus, finds the
 * running sensor services by their bus-name prefix and picks one with choose; every later call
 * needs that choice, because call addresses _service. call sends one method call and waits,
 * returning the reply in a Reply that owns it. The other methods add arguments and decode answers
 * with the BusValue mapping, while follow runs its own event loop over three signal callbacks.
 */
#include "Tools/Control/ControlClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Host/Format.h"
#include "Tools/Control/BusNames.h"
#include "Tools/Control/BusValue.h"

namespace ZeltoTouch::Tools {

// Owns one reference to a reply message and releases it when destroyed. Moving leaves the source
// empty, so the reference is released exactly once.
struct ControlClient::Reply {
    sd_bus_message* message = nullptr;
    Reply() = default;
    Reply(Reply&& other) noexcept : message(std::exchange(other.message, nullptr)) {}
    Reply& operator=(Reply&&) = delete;
    ~Reply() { sd_bus_message_unref(message); }
};

ControlClient::ControlClient(BusKind bus) : _kind(bus), _bus(openBus(bus)) {
    // Tuning asks for an administrator: let polkit ask the person where an agent runs.
    sd_bus_set_allow_interactive_authorization(_bus.get(), 1);
}

// result is a negative errno. This always throws, so code after a failed() call never runs.
void ControlClient::failed(const std::string& what, int result) const {
    throw std::runtime_error(format("%s on %s: %s", what, busDescription(_kind), std::strerror(-result)));
}

// Keeps the bus's names that carry the service prefix and reads each one's Device property; a
// service whose property cannot be read is still listed, with an empty device. The result is
// sorted by label.
std::vector<SensorService> ControlClient::services() {
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    char** names = nullptr;
    const int result = sd_bus_list_names(_bus.get(), &names, nullptr);
    if (result < 0) failed("Could not list the services", result);
    std::vector<SensorService> found;
    for (char** name = names; name && *name; ++name) {
        if (const auto label = labelOfBusName(*name)) {
            SensorService service{*label, *name, {}};
            char* device = nullptr;
            if (sd_bus_get_property_string(_bus.get(), *name, objectPathOf(*label).c_str(), kSensorInterface, "Device",
                                           &error, &device) >= 0) {
                service.device = device;
            }
            std::free(device);
            sd_bus_error_free(&error);
            found.push_back(std::move(service));
        }
        std::free(*name);
    }
    std::free(names);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    return found;
}

void ControlClient::choose(const std::string& device) {
    const std::vector<SensorService> running = services();
    if (!device.empty()) {
        // The device is matched by its label, so "/dev/hidraw3" and "hidraw3" both pick the
        // service labelled hidraw3.
        const std::string label = sensorLabel(device);
        const auto match =
            std::find_if(running.begin(), running.end(), [&](const auto& s) { return s.label == label; });
        if (match == running.end()) {
            throw std::runtime_error(
                format("No ZeltoTouch service for %s runs on %s (zelto-touch ctl%s list shows "
                       "those that do)",
                       device, busDescription(_kind), _kind == BusKind::User ? " --user" : ""));
        }
        _service = *match;
        return;
    }
    // Without a device, exactly one running service is accepted. None or several both throw, and
    // the several case lists the labels to choose from.
    if (running.empty()) {
        throw std::runtime_error(
            format("No ZeltoTouch service runs on %s%s", busDescription(_kind),
                   _kind == BusKind::System ? " (is the sensor plugged in? for demo --dbus, use --user)" : ""));
    }
    if (running.size() > 1) {
        std::string labels;
        for (const SensorService& s : running) labels += " " + s.label;
        throw std::runtime_error(format("Several sensors have a service; pick one with --device:%s", labels));
    }
    _service = running.front();
}

// append may be empty for methods without arguments; it returns a negative errno to fail. The
// request is unreffed on every path, and an error from the service is reported with the service's
// own message in preference to the errno text.
ControlClient::Reply ControlClient::call(const char* method, const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* request = nullptr;
    int result = sd_bus_message_new_method_call(_bus.get(), &request, _service.busName.c_str(),
                                                objectPathOf(_service.label).c_str(), kSensorInterface, method);
    if (result >= 0 && append) result = append(request);
    if (result < 0) {
        sd_bus_message_unref(request);
        failed(format("Could not ask %s", _service.label), result);
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    Reply reply;
    // Long enough for a person to answer polkit's password question.
    result = sd_bus_call(_bus.get(), request, 300'000'000, &error, &reply.message);
    sd_bus_message_unref(request);
    if (result < 0) {
        const std::string message = error.message ? error.message : std::strerror(-result);
        sd_bus_error_free(&error);
        throw std::runtime_error(format("%s: %s", _service.label, message));
    }
    return reply;
}

// A BusValueError from the reply is rethrown as a runtime_error naming the key.
PropertyValue ControlClient::get(const std::string& key) {
    Reply reply = call("Get", [&](sd_bus_message* m) { return sd_bus_message_append_basic(m, 's', key.c_str()); });
    try {
        return readVariant(reply.message, SIZE_MAX);  // the service is trusted to send what it holds
    } catch (const BusValueError& error) {
        throw std::runtime_error(
            format("%s: the value of %s could not be read: %s", _service.label, key, error.what()));
    }
}

// The reply carries nothing to read and is dropped when call returns. A value that appendVariant
// refuses, such as one without a value, fails inside call before anything is sent.
void ControlClient::set(const StateWrite& write) {
    call("Set", [&](sd_bus_message* m) {
        const int result = sd_bus_message_append_basic(m, 's', write.key.c_str());
        return result < 0 ? result : appendVariant(m, write.value);
    });
}

std::vector<std::string> ControlClient::reload() {
    Reply reply = call("Reload", nullptr);
    char** lines = nullptr;
    if (const int result = sd_bus_message_read_strv(reply.message, &lines); result < 0) {
        failed("Could not read the reload's answer", result);
    }
    std::vector<std::string> applied;
    for (char** line = lines; line && *line; ++line) {
        applied.emplace_back(*line);
        std::free(*line);
    }
    std::free(lines);
    return applied;
}

std::string ControlClient::saveRecording() {
    Reply reply = call("SaveRecording", nullptr);
    int fd = -1;  // the reply's own
    uint64_t size = 0;
    // The descriptor is valid only while reply holds the message, so everything is read before
    // this function returns.
    if (const int result = sd_bus_message_read(reply.message, "ht", &fd, &size); result < 0) {
        failed("Could not read the recording's answer", result);
    }
    // The announced size must equal the file's size, and the file must be sealed against writes
    // and resizing. The size must also stay within kMaxRecordingBytes, which is checked before a
    // buffer that large is allocated.
    struct stat status {};
    if (::fstat(fd, &status) < 0) failed("Could not read the recording", -errno);
    // Sealed by the service, so what is read is what it put there and cannot change meanwhile.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    constexpr int kNeeded = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    if (seals < 0 || (seals & kNeeded) != kNeeded || static_cast<uint64_t>(status.st_size) != size ||
        size > kMaxRecordingBytes) {
        throw std::runtime_error(
            format("%s: the recording handed over is not a sealed file of the size announced", _service.label));
    }
    std::string contents(size, '\0');
    for (uint64_t done = 0; done < size;) {
        // pread leaves the file offset alone and resumes from done after a short read. EINTR
        // retries, and a read of 0 before size bytes means the file ended early, which is reported
        // as EIO.
        const ssize_t n = ::pread(fd, contents.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed("Could not read the recording", n < 0 ? -errno : -EIO);
        done += static_cast<uint64_t>(n);
    }
    return contents;
}

namespace {

// Shared by follow and its three signal callbacks through the slots' userdata. Setting ended stops
// follow's loop, and failure, when not empty, is thrown after the loop.
struct FollowState {
    const ControlClient::EventHandler* onEvent;
    const ControlClient::ImageHandler* onImage;
    std::string serviceBusName;
    bool ended = false;
    std::string failure;
};

// Reads the signal's a{sv} into EventFields, with each value limited to 64 made elements. An
// unreadable value ends following and records its message; a malformed container drops only that
// event, and following goes on.
int onEventSignal(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<FollowState*>(userdata);
    EventFields fields;
    char type = 0;
    const char* contents = nullptr;
    int result = sd_bus_message_enter_container(signal, 'a', "{sv}");
    while (result >= 0 && sd_bus_message_peek_type(signal, &type, &contents) > 0) {
        const char* key = nullptr;
        if ((result = sd_bus_message_enter_container(signal, 'e', "sv")) < 0 ||
            (result = sd_bus_message_read_basic(signal, 's', &key)) < 0) {
            break;
        }
        try {
            fields.emplace_back(std::string_view(key), readVariant(signal, 64));  // the names live in the signal
        } catch (const BusValueError& error) {
            state.failure = error.what();
            state.ended = true;
            return 0;
        }
        result = sd_bus_message_exit_container(signal);
    }
    if (result < 0) return 0;
    (*state.onEvent)(fields);
    return 0;
}

// The span points into the signal message and is valid only during the handler call.
int onImageSignal(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<FollowState*>(userdata);
    uint64_t time = 0;
    const void* bytes = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_basic(signal, 't', &time) < 0 ||
        sd_bus_message_read_array(signal, 'y', &bytes, &size) < 0) {
        return 0;
    }
    (*state.onImage)(time, std::span(static_cast<const uint8_t*>(bytes), size));
    return 0;
}

int onOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<FollowState*>(userdata);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    // Every NameOwnerChanged on the bus reaches this handler, and only the followed service's name
    // counts. An empty new owner means that name was released, so following ends.
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) >= 0 && state.serviceBusName == name &&
        *newOwner == '\0') {
        state.ended = true;
    }
    return 0;
}

}  // namespace

void ControlClient::follow(const EventHandler& onEvent, const ImageHandler& onImage,
                           const std::function<void()>& following) {
    FollowState state{&onEvent, &onImage, _service.busName, false, {}};
    const std::string path = objectPathOf(_service.label);
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    const char* owner = nullptr;
    sd_bus_creds* creds = nullptr;
    // Signals carry the sender's unique name, not the well-known one, so the matches are set on
    // the unique name resolved here.
    int result = sd_bus_get_name_creds(_bus.get(), _service.busName.c_str(), SD_BUS_CREDS_UNIQUE_NAME, &creds);
    if (result >= 0) result = sd_bus_creds_get_unique_name(creds, &owner);
    if (result < 0) {
        sd_bus_creds_unref(creds);
        failed(format("Could not find %s", _service.busName), result);
    }
    const std::string uniqueName = owner;
    sd_bus_creds_unref(creds);
    sd_bus_slot *events = nullptr, *images = nullptr, *gone = nullptr;
    result = sd_bus_match_signal(_bus.get(), &events, uniqueName.c_str(), path.c_str(), kSensorInterface, "Event",
                                 onEventSignal, &state);
    // Images are matched only when a handler for them was given, and the Follow call passes the
    // same choice to the service through wantImages.
    if (result >= 0 && onImage) {
        result = sd_bus_match_signal(_bus.get(), &images, uniqueName.c_str(), path.c_str(), kSensorInterface,
                                     "ImageReport", onImageSignal, &state);
    }
    if (result >= 0) {
        result = sd_bus_match_signal(_bus.get(), &gone, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameOwnerChanged", onOwnerChanged, &state);
    }
    const auto release = [&] {
        sd_bus_slot_unref(events);
        sd_bus_slot_unref(images);
        sd_bus_slot_unref(gone);
        sd_bus_error_free(&error);
    };
    if (result < 0) {
        release();
        failed("Could not follow the events", result);
    }
    try {
        const int wantImages = onImage ? 1 : 0;
        // The matches are set before Follow is called, so that no signal sent right after the
        // reply is missed.
        call("Follow", [&](sd_bus_message* m) { return sd_bus_message_append_basic(m, 'b', &wantImages); });
        if (following) following();
        // sd_bus_process returns 0 once nothing is left to dispatch, and the loop then waits.
        // ended, which a callback sets, is checked after each dispatched message, and an
        // interrupted wait simply loops again.
        while (!state.ended) {
            while (!state.ended && (result = sd_bus_process(_bus.get(), nullptr)) > 0) {
            }
            if (result < 0) failed("Lost the connection", result);
            if (!state.ended && (result = sd_bus_wait(_bus.get(), UINT64_MAX)) < 0 && result != -EINTR) {
                failed("Lost the connection", result);
            }
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    // A failure recorded by onEventSignal is thrown only after the slots have been released.
    if (!state.failure.empty())
        throw std::runtime_error(format("%s sent an event that could not be read: %s", _service.label, state.failure));
}

}  // namespace ZeltoTouch::Tools
