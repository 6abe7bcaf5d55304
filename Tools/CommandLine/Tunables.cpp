#include "Tools/CommandLine/Tunables.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "Host/Format.h"
#include "Tools/CommandLine/NearestName.h"

namespace ZeltoTouch::Tools {
namespace {

using Type = AlgsStateKey::Type;

constexpr std::string_view kAlgsDomain = "Algs.";
// The host's domain for the pipeline's keys; a key may be typed with it, as demo --get takes them.
constexpr std::string_view kHostDomain = "Pipeline.";
constexpr std::string_view kIndexPlaceholder = ".N";

// "VirtualNormalizationFactors.N" for N a plain decimal index within the table; the algorithm
// itself reads any text there as some index, which is not what a person means by a typo.
bool isFactorEntry(std::string_view key) {
    const std::string prefix = std::string(kVirtualNormalizationFactorsDomain) + ".";
    if (!key.starts_with(prefix)) return false;
    const std::string_view index = key.substr(prefix.size());
    if (index.empty() || index.size() > 2 || !std::all_of(index.begin(), index.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return false;
    }
    return std::stoi(std::string(index)) < kVirtualPixelCount;
}

enum class Access { Read, Write };

bool allows(const AlgsStateKey& entry, Access access) {
    return access == Access::Write ? entry.writable : entry.readable;
}

// The table entry a typed key ("Algs.X") names, whatever it allows.
const AlgsStateKey* tableEntry(std::string_view pipelineKey) {
    if (!pipelineKey.starts_with(kAlgsDomain)) return nullptr;
    const std::string_view key = pipelineKey.substr(kAlgsDomain.size());
    for (const AlgsStateKey& entry : Algs::stateKeys()) {
        if (isFactorTableKey(entry) ? isFactorEntry(key) : entry.key == key) return &entry;
    }
    return nullptr;
}

std::vector<std::string> keyNames(Access access) {
    std::vector<std::string> names;
    for (const AlgsStateKey& entry : Algs::stateKeys()) {
        if (allows(entry, access)) names.push_back(pipelineKeyName(entry));
    }
    return names;
}

// Why the key cannot be read or written as asked: a read-only or write-only key says so, an
// entry of the factor table outside it gives the table's range, anything else is unknown and
// answered with the nearest key that can (never the typed key itself) and the list.
[[noreturn]] void refuseKey(std::string_view key, Access access) {
    const std::string factorPrefix = std::string(kAlgsDomain) + std::string(kVirtualNormalizationFactorsDomain) + ".";
    if (tableEntry(key)) {
        throw std::invalid_argument(access == Access::Write
                                        ? format("tunable key \"%s\" is read-only: it can be read, not set", key)
                                        : format("tunable key \"%s\" is write-only: it can be set, not read", key));
    }
    if (key.starts_with(factorPrefix)) {
        throw std::invalid_argument(format("no tunable key \"%s\": %sN takes an index N from 0 to %d, e.g. %s0", key,
                                           factorPrefix, kVirtualPixelCount - 1, factorPrefix));
    }
    std::vector<std::string> names = keyNames(access);
    std::string message = format("unknown tunable key \"%s\"", key);
    std::vector<std::string> others;
    std::copy_if(names.begin(), names.end(), std::back_inserter(others),
                 [&](const std::string& name) { return name != key; });
    if (const auto nearest = nearestName(key, others)) {
        message += format("; did you mean \"%s\"?", *nearest);
    } else if (const auto closest = closestName(key, others)) {
        message += format("; the nearest key is \"%s\".", *closest);  // no typo of one, but a start
    }
    message += access == Access::Write ? " Writable keys:" : " Readable keys:";
    for (const std::string& name : names) message += " " + name;
    throw std::invalid_argument(message + " (zelto-touch params lists them)");
}

// KEY as the pipeline names it, "Algs.X", from either way of typing it.
std::string_view withoutHostDomain(std::string_view typedKey) {
    return typedKey.starts_with(kHostDomain) ? typedKey.substr(kHostDomain.size()) : typedKey;
}

// Why VALUE cannot be written to a key of this type; empty when it can.
std::string_view valueProblem(Type type, const PropertyValue& value) {
    if (type == Type::Action) return {};
    const bool isBoolean = value.isNumber() && value.numberKind() == PropertyValue::NumberKind::Boolean;
    const double number = value.isNumber() ? value.toDouble() : std::nan("");
    switch (type) {
        case Type::Boolean:
            return isBoolean || number == 0 || number == 1 ? "" : "0, 1, true or false";
        case Type::UInt32:
            return !isBoolean && number >= 0 && number <= std::numeric_limits<uint32_t>::max() &&
                           number == std::floor(number)
                       ? ""
                       : "a whole number from 0 to 4294967295";
        case Type::Float:
            return !isBoolean && std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max()
                       ? ""
                       : "a finite number within float range (about -3.4e38 to 3.4e38)";
        case Type::Statistics:
        case Type::Action:
            break;
    }
    return {};
}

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
        const std::string entry = std::string(kVirtualNormalizationFactorsDomain) + "." + std::to_string(index);
        entries.push_back(fresh.getState(entry));
    }
    return PropertyValue::array(std::move(entries));
}

}  // namespace

PropertyValue TunableDescription::value() const {
    return PropertyValue::dictionary({
        {"key", PropertyValue::string(key)},
        {"type", PropertyValue::string(type)},
        {"access", PropertyValue::string(access)},
        {"default", defaultValue},
        {"range", PropertyValue::string(range)},
        {"affects", PropertyValue::string(affects)},
    });
}

std::vector<TunableDescription> tunableDescriptions() {
    std::vector<TunableDescription> descriptions;
    for (const AlgsStateKey& key : Algs::stateKeys()) {
        descriptions.push_back(
            {pipelineKeyName(key), typeName(key.type), accessName(key), defaultOf(key), key.range, key.affects});
    }
    return descriptions;
}

std::string pipelineKeyName(const AlgsStateKey& key) { return std::string(kAlgsDomain) + std::string(key.key); }

bool isFactorTableKey(const AlgsStateKey& key) {
    return key.key == std::string(kVirtualNormalizationFactorsDomain) + std::string(kIndexPlaceholder);
}

std::string hostKeyName(std::string_view key) {
    return key.starts_with(kAlgsDomain) ? std::string(kHostDomain) + std::string(key) : std::string(key);
}

std::vector<std::string> writableKeyNames() { return keyNames(Access::Write); }

std::string readableHostKey(std::string_view typedKey) {
    const std::string_view key = withoutHostDomain(typedKey);
    if (!key.starts_with(kAlgsDomain)) return std::string(typedKey);
    const AlgsStateKey* entry = tableEntry(key);
    if (!entry || !entry->readable) refuseKey(key, Access::Read);
    return hostKeyName(key);
}

StateWrite StateWrite::parse(std::string_view assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw std::invalid_argument("invalid state write \"" + std::string(assignment) +
                                    "\" (expected KEY=VALUE, e.g. Algs.EnableTapSuppression=0)");
    }
    const std::string_view typedKey = assignment.substr(0, equals);
    const std::string_view key = withoutHostDomain(typedKey);
    const AlgsStateKey* entry = tableEntry(key);
    if (!entry || !entry->writable) refuseKey(key, Access::Write);

    const std::string_view text = assignment.substr(equals + 1);
    PropertyValue value = PropertyValue::fromJSON(text);
    if (!value) value = PropertyValue::string(text);
    if (const std::string_view expected = valueProblem(entry->type, value); !expected.empty()) {
        throw std::invalid_argument(format("invalid value \"%s\" for %s: expected %s", text, typedKey, expected));
    }
    return {std::string(key), std::move(value)};
}

std::vector<StateWrite> parseStateWrites(const std::vector<std::string>& assignments) {
    std::vector<StateWrite> writes;
    for (const std::string& assignment : assignments) writes.push_back(StateWrite::parse(assignment));
    return writes;
}

}  // namespace ZeltoTouch::Tools
