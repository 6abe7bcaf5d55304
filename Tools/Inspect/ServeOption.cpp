#include "Tools/Inspect/ServeOption.h"

#include <stdexcept>

#include "Tools/Inspect/LiveServer.h"

namespace ZeltoTouch::Tools {

CLI::Option* addServeOption(CLI::App& command, std::string& address) {
    return command
        .add_option("--serve", address,
                    "Serve the live inspect page (channels, trace and events as they happen) at [ADDR:]PORT; "
                    "loopback unless ADDR is given, PORT 0 picks a free port")
        ->type_name("[ADDR:]PORT")
        ->check([](const std::string& text) {
            try {
                ServeAddress::parse(text);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        });
}

}  // namespace ZeltoTouch::Tools
