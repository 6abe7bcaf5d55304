/*
 * Finds Linux hidraw nodes through libudev, as a one-off listing and as a stream of add and remove
 * announcements, and parses the text formats around them. Both paths build a HidrawNode the same
 * way in nodeFromDevice: the sysname, the device node, and an identity parsed from the uevent
 * attribute of the parent in the hid subsystem. Every libudev object sits in a UdevPtr, so each
 * reference is dropped when its owner goes out of scope.
 */
#include "Platform/Linux/HidrawDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <libudev.h>
#include <stdexcept>
#include <unistd.h>

#include "Host/Format.h"

namespace ZeltoTouch::Platform {

namespace {

// A whole field of hex digits, at most maxDigits of them.
template <typename Number>
std::optional<Number> parseHex(std::string_view text, size_t maxDigits) {
    // Empty text and text longer than maxDigits are refused first. from_chars must then consume
    // the whole text, so "12g" or "0x12" fail, and a value too large for Number fails as out of
    // range.
    Number value{};
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The number after "hidraw", for ordering hidraw2 before hidraw10.
unsigned long nodeNumber(std::string_view name) {
    constexpr std::string_view prefix = "hidraw";
    unsigned long number = 0;
    // from_chars stops at the first non-digit and leaves number at 0 when no digit follows.
    // "hidraw10" gives 10 and "hidraw2" gives 2, so 2 sorts first, where a plain string compare
    // would put "hidraw10" first.
    if (name.starts_with(prefix)) std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
    return number;
}

// HID_ID: "BBBB:VVVVVVVV:PPPPPPPP", bus, vendor and product in hex.
void parseHidID(std::string_view text, HidrawIdentity& identity) {
    const size_t first = text.find(':');
    if (first == std::string_view::npos) return;
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return;
    // Each field may have up to 8 hex digits. A missing colon or a bad field leaves identity
    // untouched, so all three values are stored or none. Vendor and product keep their low 16
    // bits: "0003:00001234:0000ABCD" gives bus 3, vendor 0x1234 and product 0xABCD.
    const auto bus = parseHex<uint32_t>(text.substr(0, first), 8);
    const auto vendor = parseHex<uint32_t>(text.substr(first + 1, second - first - 1), 8);
    const auto product = parseHex<uint32_t>(text.substr(second + 1), 8);
    if (!bus || !vendor || !product) return;
    identity.busType = *bus;
    identity.vendorID = static_cast<uint16_t>(*vendor);
    identity.productID = static_cast<uint16_t>(*product);
}

// One deleter with an overload per libudev type, so the single UdevPtr alias fits each of them;
// each call drops one reference.
struct UdevUnref {
    void operator()(udev* context) const noexcept { udev_unref(context); }
    void operator()(udev_device* device) const noexcept { udev_device_unref(device); }
    void operator()(udev_enumerate* enumerate) const noexcept { udev_enumerate_unref(enumerate); }
    void operator()(udev_monitor* monitor) const noexcept { udev_monitor_unref(monitor); }
};
template <typename Object>
using UdevPtr = std::unique_ptr<Object, UdevUnref>;

UdevPtr<udev> newUdev() {
    UdevPtr<udev> context(udev_new());
    if (!context) throw std::runtime_error(format("Cannot talk to udev: %s", std::strerror(errno)));
    return context;
}

// A hidraw device as a node: its name, its device node and whom its HID parent says it is.
HidrawNode nodeFromDevice(udev_device* device, bool withIdentity) {
    HidrawNode node;
    node.name = udev_device_get_sysname(device);
    const char* devnode = udev_device_get_devnode(device);
    node.devicePath = devnode ? devnode : "/dev/" + node.name;
    // When withIdentity is false only the name and path are filled, and identity keeps its
    // defaults of zeros and empty strings.
    if (!withIdentity) return node;
    // The parent belongs to the child: no reference of its own to drop.
    if (udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
        if (const char* uevent = udev_device_get_sysattr_value(parent, "uevent")) node.identity = parseHidUevent(uevent);
    }
    return node;
}

}  // namespace

// monitor is declared after context, so it is destroyed first and the context outlives it.
struct HidrawMonitor::Udev {
    UdevPtr<udev> context;
    UdevPtr<udev_monitor> monitor;
};

std::optional<VendorProduct> parseVendorProduct(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // "5a54:0001" gives {0x5a54, 0x0001}. "12345:1" fails the 4-digit limit, and "1:2:3" fails
    // because "2:3" is not all hex.
    const auto vendor = parseHex<uint16_t>(text.substr(0, colon), 4);
    const auto product = parseHex<uint16_t>(text.substr(colon + 1), 4);
    if (!vendor || !product) return std::nullopt;
    return VendorProduct{*vendor, *product};
}

// %04x pads each field: {0x5a, 1} gives "005a:0001".
std::string formatVendorProduct(VendorProduct ids) { return format("%04x:%04x", ids.vendorID, ids.productID); }

HidrawIdentity parseHidUevent(std::string_view uevent) {
    HidrawIdentity identity;
    while (!uevent.empty()) {
        // The last line may have no newline; find then returns npos, end becomes the size, and
        // remove_prefix empties the view, which ends the loop.
        const size_t end = std::min(uevent.find('\n'), uevent.size());
        const std::string_view line = uevent.substr(0, end);
        uevent.remove_prefix(std::min(end + 1, uevent.size()));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        // The value is everything after the first '=', so a name that itself contains '=' is kept
        // whole. Unknown keys are ignored, and a repeated key overwrites the earlier value.
        const std::string_view value = line.substr(equals + 1);
        if (key == "HID_ID") parseHidID(value, identity);
        else if (key == "HID_NAME") identity.name = value;
        else if (key == "HID_PHYS") identity.physicalPath = value;
        else if (key == "HID_UNIQ") identity.uniqueID = value;
    }
    return identity;
}

std::vector<HidrawNode> listHidrawNodes() {
    // context is declared before enumerate and each device, so it is destroyed after all of them.
    const auto context = newUdev();
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        throw std::runtime_error(format("Cannot list the hidraw devices through udev: %s", std::strerror(errno)));
    }
    std::vector<HidrawNode> nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device) nodes.push_back(nodeFromDevice(device.get(), true));  // gone since the scan: not listed
    }
    // Nodes are ordered by number, and ties fall back to a name compare.
    std::sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) {
        const auto numberA = nodeNumber(a.name), numberB = nodeNumber(b.name);
        return numberA != numberB ? numberA < numberB : a.name < b.name;
    });
    return nodes;
}

HidrawMonitor::HidrawMonitor() : _udev(std::make_unique<Udev>()) {
    // Without udevd nothing would ever be announced, and a wait would never end.
    if (::access("/run/udev/control", F_OK) != 0) {
        throw std::runtime_error("udev is not running here (no /run/udev/control): cannot wait for devices");
    }
    _udev->context = newUdev();
    // The "udev" netlink source announces a device after udevd has run its rules, unlike the
    // "kernel" source.
    _udev->monitor.reset(udev_monitor_new_from_netlink(_udev->context.get(), "udev"));
    if (!_udev->monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(_udev->monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(_udev->monitor.get()) < 0) {
        throw std::runtime_error(format("Cannot listen to udev for hidraw devices: %s", std::strerror(errno)));
    }
}

// Defaulted here, where Udev is complete, because destroying the unique_ptr<Udev> member needs
// Udev's definition.
HidrawMonitor::~HidrawMonitor() = default;

int HidrawMonitor::fd() const noexcept { return udev_monitor_get_fd(_udev->monitor.get()); }

std::vector<HidrawMonitor::Change> HidrawMonitor::takeChanges() {
    std::vector<Change> changes;
    // The monitor's socket is non-blocking: receiving ends when nothing is left.
    while (UdevPtr<udev_device> device{udev_monitor_receive_device(_udev->monitor.get())}) {
        const char* actionText = udev_device_get_action(device.get());
        const std::string_view action = actionText ? actionText : "";
        // Only "add" and "remove" make changes. Other actions, such as "change" or "bind", and a
        // missing action are drained and dropped.
        if (action == "add") changes.push_back({Change::Action::Added, nodeFromDevice(device.get(), true)});
        else if (action == "remove") changes.push_back({Change::Action::Removed, nodeFromDevice(device.get(), false)});
    }
    return changes;
}

std::vector<HidrawNode> nodesMatching(const std::vector<HidrawNode>& nodes, VendorProduct ids) {
    std::vector<HidrawNode> matching;
    // A node with an empty identity has ids 0:0, so it matches only {0, 0}.
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(matching),
                 [&](const HidrawNode& node) { return node.ids() == ids; });
    return matching;
}

}  // namespace ZeltoTouch::Platform
