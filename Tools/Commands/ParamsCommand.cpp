// zelto-touch params: every key of the algorithm's state, from the algorithm's own key table.
#include <cstdio>
#include <string>
#include <vector>

#include "Tools/Support/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Support/Tunables.h"
#include "Tools/Output/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

void printJSON() {
    std::vector<PropertyValue> keys;
    for (const TunableDescription& description : tunableDescriptions()) keys.push_back(description.value());
    printText(stdout, "%s\n", valueText(PropertyValue::dictionary({{"keys", PropertyValue::array(std::move(keys))}})));
}

void printTable() {
    for (const TunableDescription& key : tunableDescriptions()) {
        printText(stdout, "%s\n  %s, %s%s\n  values:  %s\n  affects: %s\n\n", key.key, key.type, key.access,
                  key.defaultValue.isNull() ? std::string() : ", default " + valueText(key.defaultValue), key.range,
                  key.affects);
    }
    writeText(stdout, "Write a key with --set KEY=VALUE (replay, inspect, demo); demo --get KEY reads one.\n");
}

}  // namespace

void addParamsCommand(CLI::App& app) {
    auto format = std::make_shared<std::string>("text");
    CLI::App* command = app.add_subcommand(
        "params", "List the algorithm's state keys: type, default, values and what a write changes");
    command->add_option("--format", *format, "Output: text (readable) or json (one object, a \"keys\" array)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    command->callback([format] { runCommand([&] { *format == "json" ? printJSON() : printTable(); }); });
}

}  // namespace ZeltoTouch::Tools
