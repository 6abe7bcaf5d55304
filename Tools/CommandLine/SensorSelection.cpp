/*
 * Chooses and vets the hidraw node a command uses, and names the recording file of each session.
 * findSensor narrows the discovered nodes to the requested IDs and refuses ambiguity,
 * checkDeviceIDs vets a node named with --device, and both report through SensorSelectionError
 * with a message meant for the user.
 */
#include "Tools/CommandLine/SensorSelection.h"

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

using namespace Platform;

std::optional<HidrawNode> findSensor(const std::vector<HidrawNode>& nodes, VendorProduct ids) {
    const auto matching = nodesMatching(nodes, ids);
    if (matching.empty()) return std::nullopt;
    if (matching.size() > 1) {
        std::string paths;
        // Joins the matching paths with commas, e.g. "/dev/hidraw3, /dev/hidraw5", so the error
        // lists the choices for --device.
        for (const auto& node : matching) paths += (paths.empty() ? "" : ", ") + node.devicePath;
        throw SensorSelectionError(format("Several hidraw devices match %s (%s): choose one with --device",
                                          formatVendorProduct(ids), paths));
    }
    return matching.front();
}

std::string noSensorMessage(VendorProduct ids) {
    return format("No hidraw device matches %s: is the sensor plugged in? (`zelto-touch devices` lists the hidraw "
                  "devices)",
                  formatVendorProduct(ids));
}

void checkDeviceIDs(const SensorRequest& request, VendorProduct actual) {
    // Forcing skips the check; otherwise a node whose IDs equal those asked for, the --match IDs
    // or else the sensor's, is accepted.
    if (request.forceDevice || actual == request.ids()) return;
    // With --match given, the message names the IDs the user asked for; without it, the message
    // suggests --match with the node's actual IDs.
    if (request.match) {
        throw SensorSelectionError(format("%s is %s, not %s as --match asks: choose the node from `zelto-touch "
                                          "devices`, or pass --force-device to use this one anyway",
                                          request.devicePath, formatVendorProduct(actual),
                                          formatVendorProduct(*request.match)));
    }
    throw SensorSelectionError(format("%s is %s, not the sensor (%s): choose the sensor's node from `zelto-touch "
                                      "devices`, or pass --match %s or --force-device to use this one",
                                      request.devicePath, formatVendorProduct(actual), formatVendorProduct(kZeltoSensorID),
                                      formatVendorProduct(actual)));
}

std::filesystem::path sessionRecordingPath(const std::filesystem::path& path, unsigned session) {
    // Session 0 is treated like 1 and keeps the path unchanged.
    if (session <= 1) return path;
    // stem and extension split the file name, so "out/live.json" for session 2 gives
    // "out/live-2.json"; a name without extension just gets the suffix.
    return path.parent_path() / (path.stem().string() + format("-%u", session) + path.extension().string());
}

}  // namespace ZeltoTouch::Tools
