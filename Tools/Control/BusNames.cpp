/*
 * Builds a sensor's label from its node path and joins it to the shared prefixes to make the
 * service's bus name and object path; labelOfBusName undoes the bus-name join to pick the services
 * out of a bus's names.
 */
#include "Tools/Control/BusNames.h"

#include <cctype>

namespace ZeltoTouch::Tools {

std::string sensorLabel(std::string_view node) {
    if (const size_t slash = node.rfind('/'); slash != std::string_view::npos) node.remove_prefix(slash + 1);
    std::string label;
    // Both a bus name's element and an object path's element take letters, digits and '_'.
    for (const char c : node) label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // An empty or digit-led result gets a prefix: "/dev/" gives "_", and "3x" gives "_3x".
    if (label.empty() || std::isdigit(static_cast<unsigned char>(label.front()))) label.insert(0, "_");
    return label;
}

std::string busNameOf(std::string_view label) { return std::string(kBusNamePrefix) + std::string(label); }

std::string objectPathOf(std::string_view label) { return std::string(kObjectPathPrefix) + std::string(label); }

std::optional<std::string> labelOfBusName(std::string_view busName) {
    if (!busName.starts_with(kBusNamePrefix) || busName.size() == kBusNamePrefix.size()) return std::nullopt;
    return std::string(busName.substr(kBusNamePrefix.size()));
}

}  // namespace ZeltoTouch::Tools
