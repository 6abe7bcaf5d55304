#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Linux/HidrawDevice.h"
#include "Shared/Pipeline/InputReport.h"

namespace ZeltoTouch::Platform {

struct VendorProduct {
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    friend bool operator==(const VendorProduct&, const VendorProduct&) = default;
};

// The sensor's USB identity, which the udev rule matches as well.
inline constexpr VendorProduct kZeltoSensorID{kSensorVendorID, kSensorProductID};

// "VVVV:PPPP" in hex (1 to 4 digits each, either case); nullopt for anything else.
std::optional<VendorProduct> parseVendorProduct(std::string_view text);
std::string formatVendorProduct(VendorProduct ids);  // "5a54:0001"

struct HidrawNode {
    std::string name;        // "hidraw3"
    std::string devicePath;  // "/dev/hidraw3"
    HidrawIdentity identity;

    VendorProduct ids() const { return {identity.vendorID, identity.productID}; }
};

// The hidraw nodes udev knows, in node-number order, each with the identity from its HID
// parent's uevent (HID_ID, HID_NAME, HID_PHYS, HID_UNIQ) and its device node. A node whose
// parent cannot be read is listed with an empty identity. No hidraw driver loaded yields an
// empty list. Throws std::runtime_error when udev cannot be asked at all.
std::vector<HidrawNode> listHidrawNodes();

// Hidraw nodes coming and going, as udev announces them once its rules have run (so a new node
// already has its owner and mode). The descriptor is readable while announcements wait; the
// announcements made since construction are kept until taken.
class HidrawMonitor {
public:
    struct Change {
        enum class Action { Added, Removed };
        Action action;
        HidrawNode node;  // a removed node carries its name and path only
    };

    // Throws std::runtime_error when udev is not running or cannot be listened to.
    HidrawMonitor();
    ~HidrawMonitor();
    HidrawMonitor(const HidrawMonitor&) = delete;
    HidrawMonitor& operator=(const HidrawMonitor&) = delete;

    int fd() const noexcept;
    // The announcements waiting, oldest first; empty when there are none. Never blocks.
    std::vector<Change> takeChanges();

private:
    struct Udev;
    std::unique_ptr<Udev> _udev;
};

// The nodes among nodes whose device has ids, in their order.
std::vector<HidrawNode> nodesMatching(const std::vector<HidrawNode>& nodes, VendorProduct ids);

// The identity in the text of a HID device's uevent file; fields it lacks stay empty.
HidrawIdentity parseHidUevent(std::string_view uevent);

}  // namespace ZeltoTouch::Platform
