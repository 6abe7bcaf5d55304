// zelto-touch params: every key of the algorithm's state, from the algorithm's own key table.
#include <cstdio>
#include <string>
#include <vector>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Commands.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

const OutputFormats kParamsFormats{OutputFormat::Text, OutputFormat::JSON};

void printJSON() {
    std::vector<PropertyValue> keys;
    for (const TunableDescription& description : tunableDescriptions()) keys.push_back(description.value());
    writeText(stdout, jsonDocumentText(PropertyValue::dictionary({{"keys", PropertyValue::array(std::move(keys))}})));
}

// "run, demo, ..." for the commands of the tool that have the option, in their help's order.
std::string commandsWith(const CLI::App& tool, const std::string& option) {
    std::string names;
    for (const CLI::App* command : tool.get_subcommands({})) {
        if (command->get_option_no_throw(option)) names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

// Which commands write keys and how, read from the commands themselves so that it stays true.
std::string writingNote(const CLI::App& tool) {
    std::string note = format("Write a key with --set KEY=VALUE (%s)", commandsWith(tool, "--set"));
    if (const std::string files = commandsWith(tool, "--settings"); !files.empty()) {
        note += format(" or a settings file, --settings FILE (%s)", files);
    }
    return note + "; demo --get KEY reads one.\n";
}

void printTable(const CLI::App& tool) {
    for (const TunableDescription& key : tunableDescriptions()) {
        printText(stdout, "%s\n  %s, %s%s\n  values:  %s\n  affects: %s\n\n", key.key, key.type, key.access,
                  key.defaultValue.isNull() ? std::string() : ", default " + valueText(key.defaultValue), key.range,
                  key.affects);
    }
    writeText(stdout, writingNote(tool));
}

}  // namespace

void addParamsCommand(CLI::App& app) {
    auto format = std::make_shared<std::string>("text");
    CLI::App* command = app.add_subcommand(
        "params", "List the algorithm's state keys: type, default, values and what a write changes");
    addFormatOption(*command, *format, kParamsFormats, "text is readable, json one object, a \"keys\" array");
    command->callback([format, &app] {
        runCommand([&] { kParamsFormats.parse(*format) == OutputFormat::JSON ? printJSON() : printTable(app); });
    });
}

}  // namespace ZeltoTouch::Tools
