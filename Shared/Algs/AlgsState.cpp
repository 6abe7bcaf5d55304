// Algs::getState and Algs::setState: the algorithm's parameters and statistics by key.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Algs/Algs.h"
#include "Shared/Util/StateKey.h"

namespace ZeltoTouch {

namespace {

bool isStreamSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned 64-bit decimal number the way a standard text stream extracts one:
// leading white space is skipped, an optional sign is taken (a minus negates modulo 2^64),
// digits are read up to the first non-digit and the rest is ignored. No digits read as 0;
// a number beyond 64 bits reads as the largest value.
uint64_t readStreamUInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isStreamSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !isDigit(text[i])) return 0;

    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t number = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        if (number > (kMax - digit) / 10) overflow = true;
        number = number * 10 + digit;
    }
    if (overflow) return kMax;
    return negative ? 0 - number : number;
}

// The key table: what each key is, with its accessors. A read returns the value (none when not
// readable); a write takes the value already coerced to a number (null when not writable).
// The defaults are the constructors' (HandStats, VirtualImage), read through getState.
struct StateKey {
    AlgsStateKey description;
    PropertyValue (*read)(const HandStats&, const EventStats&);
    void (*write)(HandStats&, EventStats&, const PropertyValue& number);
};

using Type = AlgsStateKey::Type;

const std::array<StateKey, 7> kStateKeys = {{
    {{"EnableHoldSuppression", Type::Boolean, true, true, "false or 0: off; true or 1: on",
      "Holds need a touch score over the hold threshold, not only the hold time; from the next hand state update"},
     [](const HandStats& h, const EventStats&) { return PropertyValue::fromBool(h.enableHoldSuppression); },
     [](HandStats& h, EventStats&, const PropertyValue& n) { h.enableHoldSuppression = n.toBool(); }},
    {{"EnableTapSuppression", Type::Boolean, true, true, "false or 0: off; true or 1: on",
      "Drops the taps that tap rejection flags; from the next hand state update"},
     [](const HandStats& h, const EventStats&) { return PropertyValue::fromBool(h.enableTapSuppression); },
     [](HandStats& h, EventStats&, const PropertyValue& n) { h.enableTapSuppression = n.toBool(); }},
    {{"HoldTimeoutMilliseconds", Type::UInt32, true, true, "milliseconds, 0 to 4294967295",
      "How long a touch must last to become a hold; from the next hand state update"},
     [](const HandStats& h, const EventStats&) { return PropertyValue::fromUInt32(h.holdTimeoutMs); },
     [](HandStats& h, EventStats&, const PropertyValue& n) { h.holdTimeoutMs = static_cast<uint32_t>(n.toUInt64()); }},
    {{"ActivationThreshold", Type::Float, true, true, "signed channel counts; any float",
      "The signal a channel needs to count as touched; from the next image frame"},
     [](const HandStats& h, const EventStats&) { return PropertyValue::fromFloat(h.activationThreshold); },
     [](HandStats& h, EventStats&, const PropertyValue& n) { h.activationThreshold = n.toFloat(); }},
    {{"EventStats", Type::Statistics, true, false, "counters", "Nothing: the event statistics, read only"},
     [](const HandStats&, const EventStats& s) { return s.statsDictionary(); },
     nullptr},
    {{"ResetEventStats", Type::Action, false, true, "any value, ignored", "Sets every event statistics counter to 0"},
     [](const HandStats&, const EventStats&) { return PropertyValue(); },
     [](HandStats&, EventStats& s, const PropertyValue&) { s.Reset(); }},
    {{"DebugInfo", Type::Statistics, true, false, "{\"EventStats\": counters}",
      "Nothing: the event statistics under \"EventStats\", read only"},
     [](const HandStats&, const EventStats& s) {
         return PropertyValue::dictionary({{"EventStats", s.statsDictionary()}});
     },
     nullptr},
}};

// "VirtualNormalizationFactors.N" is handled apart from the table: its key carries an index.
constexpr AlgsStateKey kFactorKeyDescription{
    "VirtualNormalizationFactors.N", Type::Float, true, true,
    "N: the virtual channel, from 0 to 22; the value any float",
    "Only the stored table entry: the virtual channels keep the gains they were built with"};

const StateKey* findStateKey(std::string_view key) {
    for (const StateKey& entry : kStateKeys) {
        if (entry.description.key == key) return &entry;
    }
    return nullptr;
}

// The factor table entry a "VirtualNormalizationFactors.N" key names, if it is one.
std::optional<size_t> factorIndexOfKey(const std::string& key, size_t tableSize = kVirtualPixelCount) {
    std::string rest = key;
    if (!Util::stripDomainFromKey(rest, kVirtualNormalizationFactorsDomain)) return std::nullopt;
    const uint64_t index = readStreamUInt64(rest);
    if (index >= tableSize) return std::nullopt;
    return static_cast<size_t>(index);
}

}  // namespace

PropertyValue Algs::getState(const std::string& key) const {
    if (const StateKey* entry = findStateKey(key)) return entry->read(_handStats, _eventStats);
    const std::vector<float>& factors = _virtualImage.normalizationFactors;
    if (const auto index = factorIndexOfKey(key, factors.size())) return PropertyValue::fromFloat(factors[*index]);
    return {};
}

std::span<const AlgsStateKey> Algs::stateKeys() noexcept {
    static const auto descriptions = [] {
        std::array<AlgsStateKey, kStateKeys.size() + 1> all{};
        for (size_t i = 0; i < kStateKeys.size(); ++i) all[i] = kStateKeys[i].description;
        all.back() = kFactorKeyDescription;
        return all;
    }();
    return descriptions;
}

void Algs::setState(const std::string& key, const PropertyValue& value) {
    const PropertyValue number = value.isNumber() ? value : PropertyValue::fromUInt64(0);
    if (const StateKey* entry = findStateKey(key)) {
        if (entry->write) entry->write(_handStats, _eventStats, number);
        return;
    }
    std::vector<float>& factors = _virtualImage.normalizationFactors;
    if (const auto index = factorIndexOfKey(key, factors.size())) factors[*index] = number.toFloat();
}

// The factor table has one entry per virtual pixel for the algorithm's whole life, so the
// answer does not depend on an instance.
std::optional<std::string> Algs::stateTargetOf(const std::string& key) {
    if (const StateKey* entry = findStateKey(key)) {
        if (!entry->write) return std::nullopt;
        return std::string(entry->description.key);
    }
    if (const auto index = factorIndexOfKey(key)) {
        return std::string(kVirtualNormalizationFactorsDomain) + "." + std::to_string(*index);
    }
    return std::nullopt;
}

}  // namespace ZeltoTouch
