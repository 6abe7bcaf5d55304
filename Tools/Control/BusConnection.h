#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace ZeltoTouch::Tools {

// Which bus: the system's (the service, `ctl`), or the user's session bus (`demo --dbus`,
// `ctl --user`). Both honour the usual address variables, DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS, as every D-Bus program does.
enum class BusKind { System, User };

struct BusCloser {
    void operator()(sd_bus* bus) const noexcept;
};
using BusPointer = std::unique_ptr<sd_bus, BusCloser>;

// Connects; throws std::runtime_error naming the bus and the cause.
BusPointer openBus(BusKind kind);

std::string busDescription(BusKind kind);  // "the system bus" or "the session bus"

}  // namespace ZeltoTouch::Tools
