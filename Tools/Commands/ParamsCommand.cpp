// zelto-touch params: every key of the algorithm's state, from the algorithm's own key table.
#include <cstdio>
#include <string>
#include <vector>

#include "Shared/Algs/Algs.h"
#include "Tools/Support/CommandSupport.h"
#include "Tools/Commands.h"
#include "Tools/Support/Tunables.h"
#include "Tools/Output/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

using Type = AlgsStateKey::Type;

std::string_view typeName(Type type) {
    switch (type) {
        case Type::Boolean: return "boolean";
        case Type::UInt32: return "uint32";
        case Type::Float: return "float";
        case Type::Statistics: return "dictionary";
        case Type::Action: return "action";
    }
    return "unknown";
}

std::string_view accessName(const AlgsStateKey& key) {
    if (key.readable && key.writable) return "read-write";
    return key.readable ? "read-only" : "write-only";
}

// What a fresh algorithm reads for the key: for the indexed factors every entry of the table,
// for the statistics nothing (they only count), for a write-only key no value.
PropertyValue defaultOf(const AlgsStateKey& key) {
    static const Algs fresh;
    if (key.type == Type::Statistics || !key.readable) return PropertyValue::null();
    if (!isFactorTableKey(key)) return fresh.getState(std::string(key.key));
    std::vector<PropertyValue> entries;
    for (int index = 0; index < kVirtualPixelCount; ++index) {
        entries.push_back(fresh.getState(std::string(kVirtualNormalizationFactorsDomain) + "." + std::to_string(index)));
    }
    return PropertyValue::array(std::move(entries));
}

void printJSON() {
    std::vector<PropertyValue> keys;
    for (const AlgsStateKey& key : Algs::stateKeys()) {
        keys.push_back(PropertyValue::dictionary({
            {"key", PropertyValue::string(pipelineKeyName(key))},
            {"type", PropertyValue::string(typeName(key.type))},
            {"access", PropertyValue::string(accessName(key))},
            {"default", defaultOf(key)},
            {"range", PropertyValue::string(key.range)},
            {"affects", PropertyValue::string(key.affects)},
        }));
    }
    printText(stdout, "%s\n", valueText(PropertyValue::dictionary({{"keys", PropertyValue::array(std::move(keys))}})));
}

void printTable() {
    for (const AlgsStateKey& key : Algs::stateKeys()) {
        const PropertyValue fallback = defaultOf(key);
        printText(stdout, "%s\n  %s, %s%s\n  values:  %s\n  affects: %s\n\n", pipelineKeyName(key), typeName(key.type),
                  accessName(key), fallback.isNull() ? std::string() : ", default " + valueText(fallback), key.range,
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
