// zelto-touch devices: the hidraw devices the kernel lists, with the sensor's marked, so a user
// can tell which node `run --device` wants and whether they may open it.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "Host/Format.h"
#include "Platform/Linux/HidrawDiscovery.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/CommandLine/SensorMatchOption.h"

namespace ZeltoTouch::Tools {

namespace {

using namespace Platform;

struct DevicesOptions {
    std::string match;
};

// Whether this user may read and write the node: what `run` needs.
std::string_view accessText(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0) return "missing";
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? "ok" : "denied";
}

void listDevices(const DevicesOptions& options) {
    const VendorProduct sensor = matchedIDs(options.match);
    const auto nodes = listHidrawNodes();
    if (nodes.empty()) {
        writeText(stderr, "No hidraw devices (is a HID device connected and the hidraw driver loaded?)\n");
        return;
    }
    constexpr std::string_view kRow = "%-16s %-9s %-10s %-7s %-6s %s\n";
    printText(stdout, kRow, "NODE", "ID", "BUS", "ACCESS", "SENSOR", "NAME");
    for (const auto& node : nodes) {
        printText(stdout, kRow, node.devicePath, formatVendorProduct(node.ids()), node.identity.transportName(),
                  accessText(node.devicePath), node.ids() == sensor ? "yes" : "", node.identity.name);
    }
}

}  // namespace

void addDevicesCommand(CLI::App& app) {
    auto options = std::make_shared<DevicesOptions>();
    auto* devices = app.add_subcommand("devices", "List the hidraw devices and mark the sensor among them");
    devices->footer(
        "ACCESS tells whether you may open the node (\"denied\": install the udev rule, which gives the sensor to\n"
        "the user at the seat, or run as root).");
    addMatchOption(*devices, options->match, "Mark the devices with these IDs, VENDOR:PRODUCT in hex");
    // udev may be out of reach: its message, and status 1.
    devices->callback([options] { runCommand([&] { listDevices(*options); }); });
}

}  // namespace ZeltoTouch::Tools
