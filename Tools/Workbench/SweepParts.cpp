#include "Tools/Workbench/SweepParts.h"

#include <charconv>
#include <stdexcept>

#include "Host/Format.h"
#include "Tools/Workbench/ScoreValues.h"

namespace ZeltoTouch::Tools {
namespace {

size_t parseCount(std::string_view text) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

PropertyValue stringsValue(std::span<const std::string> strings) {
    std::vector<PropertyValue> values;
    for (const std::string& text : strings) values.push_back(PropertyValue::string(text));
    return PropertyValue::array(std::move(values));
}

// A score row as scores print it, with every latency sample, so that medians merge exactly.
PropertyValue rowValue(const ScoreRow& row) {
    std::vector<PropertyValue> latencies;
    for (const uint64_t latency : row.latenciesNs) latencies.push_back(PropertyValue::fromUInt64(latency));
    PropertyValue value = scoreRowValue(row).mutableCopy();
    value.set("latenciesNs", PropertyValue::array(std::move(latencies)));
    return value;
}

PropertyValue outcomeValue(const SettingOutcome& outcome) {
    std::vector<PropertyValue> events, rows;
    for (const auto& [key, count] : outcome.events) {
        events.push_back(PropertyValue::array(
            {PropertyValue::string(key.first), PropertyValue::string(key.second), PropertyValue::fromUInt64(count)}));
    }
    for (const ScoreRow& row : outcome.score.rows) rows.push_back(rowValue(row));
    return PropertyValue::dictionary(
        {{"events", PropertyValue::array(std::move(events))}, {"scoreRows", PropertyValue::array(std::move(rows))}});
}

// Reading: every member is checked for its type, so a damaged part is refused with the member
// named instead of being merged as zeros.
PropertyValue member(const PropertyValue& object, std::string_view key, bool (PropertyValue::*is)() const noexcept,
                     std::string_view what) {
    PropertyValue value = object.get(key);
    if (!value || !(value.*is)()) throw std::invalid_argument(format("\"%s\" is missing or not %s", key, what));
    return value;
}

uint64_t count(const PropertyValue& object, std::string_view key) {
    const PropertyValue value = member(object, key, &PropertyValue::isNumber, "a number");
    if (value.numberKind() == PropertyValue::NumberKind::Float32 ||
        value.numberKind() == PropertyValue::NumberKind::Float64) {
        throw std::invalid_argument(format("\"%s\" is not a whole number", key));
    }
    return value.toUInt64();
}

std::string text(const PropertyValue& object, std::string_view key) {
    return std::string(member(object, key, &PropertyValue::isString, "text").stringView());
}

ScoreRow parseRow(const PropertyValue& value) {
    ScoreRow row{text(value, "kind"), text(value, "region"),  count(value, "labels"),     count(value, "hits"),
                 count(value, "misses"), count(value, "falseTriggers"), count(value, "wrongRegion"), {}};
    for (const PropertyValue& latency : member(value, "latenciesNs", &PropertyValue::isArray, "a list").elements()) {
        row.latenciesNs.push_back(latency.toUInt64());
    }
    return row;
}

SettingOutcome parseOutcome(const PropertyValue& value) {
    SettingOutcome outcome;
    for (const PropertyValue& event : member(value, "events", &PropertyValue::isArray, "a list").elements()) {
        if (event.count() != 3 || !event.at(0).isString() || !event.at(1).isString() || !event.at(2).isNumber()) {
            throw std::invalid_argument("an event count is not [kind, region, count]");
        }
        outcome.events[{std::string(event.at(0).stringView()), std::string(event.at(1).stringView())}] +=
            event.at(2).toUInt64();
    }
    ScoreRecord rows;
    for (const PropertyValue& row : member(value, "scoreRows", &PropertyValue::isArray, "a list").elements()) {
        rows.add(ScoreRecord{{parseRow(row)}});
    }
    outcome.score = std::move(rows);
    return outcome;
}

}  // namespace

Shard Shard::parse(std::string_view text) {
    const size_t slash = text.find('/');
    const Shard shard{parseCount(text.substr(0, slash)),
                      slash == std::string_view::npos ? 0 : parseCount(text.substr(slash + 1))};
    if (shard.index == 0 || shard.count == 0 || shard.index > shard.count) {
        throw std::invalid_argument(format("'%s' is not a slice I/N with 1 <= I <= N, e.g. 2/8", text));
    }
    return shard;
}

std::vector<std::string> Shard::slice(std::span<const std::string> paths) const {
    std::vector<std::string> mine;
    for (size_t i = index - 1; i < paths.size(); i += count) mine.push_back(paths[i]);
    return mine;
}

std::string corpusFingerprint(std::span<const std::string> paths) {
    uint64_t hash = 0xcbf29ce484222325;  // 64-bit FNV-1a over the paths, each ended by a newline
    for (const std::string& path : paths) {
        for (const char c : path + "\n") hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3;
    }
    return format("%016jx", static_cast<uintmax_t>(hash));
}

std::string sweepPartText(const SweepPart& part) {
    std::vector<PropertyValue> settings;
    for (const SettingOutcome& outcome : part.totals.settings) settings.push_back(outcomeValue(outcome));
    const PropertyValue document = PropertyValue::dictionary({
        {"sweepPartVersion", PropertyValue::fromUInt64(kSweepPartVersion)},
        {"shard", PropertyValue::string(format("%zu/%zu", part.shard.index, part.shard.count))},
        {"axes", stringsValue(part.axes)},
        {"corpusRecordings", PropertyValue::fromUInt64(part.corpusRecordings)},
        {"corpusFingerprint", PropertyValue::string(part.corpusFingerprint)},
        {"recordings", PropertyValue::fromUInt64(part.totals.recordings)},
        {"labelledRecordings", PropertyValue::fromUInt64(part.totals.labelledRecordings)},
        {"durationNs", PropertyValue::fromUInt64(part.totals.durationNs)},
        {"settings", PropertyValue::array(std::move(settings))},
    });
    std::string text;
    if (!document.toJSON(text)) throw std::runtime_error("the sweep's partial results cannot be written as JSON");
    return text + "\n";
}

SweepPart parseSweepPart(std::string_view json) {
    const PropertyValue document = PropertyValue::fromJSON(json);
    if (!document.isDictionary()) throw std::invalid_argument("not a sweep's partial results (not one JSON object)");
    if (count(document, "sweepPartVersion") != kSweepPartVersion) {
        throw std::invalid_argument(format("partial results of version %ju; this zelto-touch reads version %ju",
                                           count(document, "sweepPartVersion"), kSweepPartVersion));
    }
    SweepPart part;
    part.shard = Shard::parse(text(document, "shard"));
    for (const PropertyValue& axis : member(document, "axes", &PropertyValue::isArray, "a list").elements()) {
        part.axes.emplace_back(axis.stringView());
    }
    part.corpusRecordings = count(document, "corpusRecordings");
    part.corpusFingerprint = text(document, "corpusFingerprint");
    part.totals.recordings = count(document, "recordings");
    part.totals.labelledRecordings = count(document, "labelledRecordings");
    part.totals.durationNs = count(document, "durationNs");
    for (const PropertyValue& setting : member(document, "settings", &PropertyValue::isArray, "a list").elements()) {
        part.totals.settings.push_back(parseOutcome(setting));
    }
    return part;
}

SweepTotals mergeSweepParts(std::span<const SweepPart> parts) {
    if (parts.empty()) throw std::invalid_argument("no partial results to merge");
    const SweepPart& first = parts.front();
    std::vector<bool> seen(first.shard.count, false);
    SweepTotals totals(first.totals.settings.size());
    for (const SweepPart& part : parts) {
        if (part.axes != first.axes || part.totals.settings.size() != first.totals.settings.size()) {
            throw std::invalid_argument("the parts swept different settings");
        }
        if (part.corpusRecordings != first.corpusRecordings || part.corpusFingerprint != first.corpusFingerprint) {
            throw std::invalid_argument("the parts swept different recordings");
        }
        if (part.shard.count != first.shard.count) {
            throw std::invalid_argument(
                format("the parts cut the sweep in %zu and in %zu slices", first.shard.count, part.shard.count));
        }
        if (seen[part.shard.index - 1]) {
            throw std::invalid_argument(format("slice %zu/%zu is given twice", part.shard.index, part.shard.count));
        }
        seen[part.shard.index - 1] = true;
        totals.add(part.totals);
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) throw std::invalid_argument(format("slice %zu/%zu is missing", i + 1, seen.size()));
    }
    return totals;
}

}  // namespace ZeltoTouch::Tools
