#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Host/PropertyValue.h"
#include "Tools/Control/BusConnection.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

// A sensor's service as the bus lists it.
struct SensorService {
    std::string label;    // "hidraw3"
    std::string busName;  // "org.zeltotouch.Touch.hidraw3"
    std::string device;   // "/dev/hidraw3"; empty for a simulated sensor
};

// `zelto-touch ctl`'s side of the control interface (ControlService). Every failure, a refusal of
// the service or of polkit included, throws std::runtime_error with the message the service gave.
class ControlClient {
public:
    static constexpr uint64_t kMaxRecordingBytes = uint64_t{1} << 30;

    explicit ControlClient(BusKind bus);

    std::vector<SensorService> services();

    // Talks to the service of `device` (a node such as /dev/hidraw3, or its name), or to the one
    // service there is when it is empty.
    void choose(const std::string& device);
    const SensorService& service() const noexcept { return _service; }

    PropertyValue get(const std::string& key);
    void set(const StateWrite& write);
    std::vector<std::string> reload();  // the settings written, KEY=VALUE
    std::string saveRecording();        // the container

    // Follows the events (and, with onImage, the image reports) until the service ends; calls
    // `following` once the service has taken the request.
    using EventHandler = std::function<void(const EventFields& fields)>;
    using ImageHandler = std::function<void(uint64_t timestampNs, std::span<const uint8_t> report)>;
    void follow(const EventHandler& onEvent, const ImageHandler& onImage, const std::function<void()>& following);

private:
    // Calls a method of the chosen service; `append` adds its arguments. Returns the reply.
    struct Reply;
    Reply call(const char* method, const std::function<int(sd_bus_message*)>& append);
    [[noreturn]] void failed(const std::string& what, int result) const;

    BusKind _kind;
    BusPointer _bus;
    SensorService _service;
};

}  // namespace ZeltoTouch::Tools
