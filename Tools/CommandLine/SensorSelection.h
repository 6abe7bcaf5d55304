#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Linux/HidrawDiscovery.h"

namespace ZeltoTouch::Tools {

// Which sensor `run` asks for, from its --device, --match and --force-device options.
struct SensorRequest {
    std::string devicePath;                        // empty: find the device by its IDs
    std::optional<Platform::VendorProduct> match;  // the IDs to find or to check a node against
    bool forceDevice = false;                      // take devicePath whoever is behind it

    Platform::VendorProduct ids() const { return match.value_or(Platform::kZeltoSensorID); }
};

// Why no node was chosen, worded for the user.
class SensorSelectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one node among nodes whose device has ids; nullopt when none has. Several are an error:
// only --device can tell them apart.
std::optional<Platform::HidrawNode> findSensor(const std::vector<Platform::HidrawNode>& nodes,
                                               Platform::VendorProduct ids);

// What to say when no node has ids and nobody waits for one.
std::string noSensorMessage(Platform::VendorProduct ids);

// Refuses a --device node whose device has other IDs than asked for, unless forced: a typo in
// the node's number must not feed another device's reports (a keyboard's, say) to the plug-in.
void checkDeviceIDs(const SensorRequest& request, Platform::VendorProduct actual);

// Where the recording of the nth session (from 1) of one run goes: the first at path, later
// ones (after reconnecting) beside it, "live.json" then "live-2.json", "live-3.json", so that
// no session's recording replaces another's.
std::filesystem::path sessionRecordingPath(const std::filesystem::path& path, unsigned session);

}  // namespace ZeltoTouch::Tools
