/*
 * Opens a connection to the system bus or the user's session bus through sd-bus and hands it back
 * as a BusPointer. The pointer's deleter flushes, closes and releases the connection when the
 * pointer is destroyed.
 */
#include "Tools/Control/BusConnection.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <stdexcept>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

void BusCloser::operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }

BusPointer openBus(BusKind kind) {
    sd_bus* bus = nullptr;
    // sd-bus returns a negative errno value on failure, so its negation is the code that strerror
    // describes.
    const int result = kind == BusKind::System ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (result < 0) {
        throw std::runtime_error(format("Could not connect to %s: %s", busDescription(kind), std::strerror(-result)));
    }
    return BusPointer(bus);
}

std::string busDescription(BusKind kind) { return kind == BusKind::System ? "the system bus" : "the session bus"; }

}  // namespace ZeltoTouch::Tools
