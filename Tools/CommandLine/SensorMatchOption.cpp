/*
 * Adds the --match option, checks its text by parsing it as a vendor and product pair, and turns
 * the stored text into IDs, using the sensor's own IDs when it is empty.
 */
#include "Tools/CommandLine/SensorMatchOption.h"

namespace ZeltoTouch::Tools {

CLI::Option* addMatchOption(CLI::App& command, std::string& match, const std::string& description) {
    return command.add_option("--match", match, description)
        ->default_str(Platform::formatVendorProduct(Platform::kZeltoSensorID))
        ->check([](const std::string& text) {
            // An empty string tells CLI11 the value passes; any other string is shown as the
            // error.
            return Platform::parseVendorProduct(text) ? std::string()
                                                      : "expected VENDOR:PRODUCT in hex, e.g. 5a54:0001";
        });
}

Platform::VendorProduct matchedIDs(const std::string& match) {
    // Empty means --match was not given, since default_str only fills the help text and leaves
    // match as it was.
    if (match.empty()) return Platform::kZeltoSensorID;
    return Platform::parseVendorProduct(match).value();  // checked when parsed
}

}  // namespace ZeltoTouch::Tools
