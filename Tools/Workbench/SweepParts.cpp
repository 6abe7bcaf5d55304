/*
 * Writes one slice's sweep totals as a one-line JSON part, and reads such parts back, checking
 * every member before merging them into the totals of the whole sweep. sweepPartText serialises a
 * SweepPart through outcomeValue and rowValue, and parseSweepPart rebuilds it through parseOutcome
 * and parseRow, so the members written and the members read must stay in step. mergeSweepParts
 * then checks that the parts share axes, corpus and slice count, and that they cover each slice
 * exactly once, before adding their totals. Errors are std::invalid_argument, each prefixed by
 * within with the place it arose; mergeSweepPartFiles turns them into std::runtime_error naming
 * the file.
 */
#include "Tools/Workbench/SweepParts.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>

#include "Host/Format.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Formats/EventNames.h"
#include "Tools/Workbench/ScoreValues.h"

namespace ZeltoTouch::Tools {
namespace {

// Anything but text made wholly of decimal digits that fits size_t gives 0: empty text, a sign,
// trailing characters or an overflow. Shard::parse relies on this, since it never accepts 0 as an
// index or a count.
size_t parseCount(std::string_view text) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Keeps the axes as a JSON list of their texts in the given order, which mergeSweepParts compares
// element by element.
PropertyValue stringsValue(std::span<const std::string> strings) {
    std::vector<PropertyValue> values;
    for (const std::string& text : strings) values.push_back(PropertyValue::string(text));
    return PropertyValue::array(std::move(values));
}

// A score row as scores print it, with every latency sample, so that medians merge exactly.
PropertyValue rowValue(const ScoreRow& row) {
    // The latencies go out in the order the row holds them, and set puts the full list under the
    // key parseRow reads, in place of whatever scoreRowValue wrote there.
    std::vector<PropertyValue> latencies;
    for (const uint64_t latency : row.latenciesNs) latencies.push_back(PropertyValue::fromUInt64(latency));
    PropertyValue value = scoreRowValue(row).mutableCopy();
    value.set("latenciesNs", PropertyValue::array(std::move(latencies)));
    return value;
}

// Each event count becomes a [kind, region, count] triple, the exact shape parseOutcome demands,
// and the score rows keep the score's own order.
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

// Reading. A part may come from anywhere, so every member is checked for its type and against the
// others before anything is merged: a damaged part is refused with the member named, never merged
// as zeros, as counts wrapped round, or as settings the report cannot match to its grid.

// Says where a check failed, before what failed: "setting 2: score row 1: ...".
template <typename Read>
auto within(const std::string& place, const Read& read) -> decltype(read()) {
    // Only std::invalid_argument is caught and rethrown with the place in front; other exceptions
    // pass through untouched. Nested calls build the path outermost first, because each outer call
    // prefixes a message its inner call has already prefixed.
    try {
        return read();
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(place + ": " + error.what());
    }
}

// The predicate is a PropertyValue member such as isString, passed by pointer, so one function
// checks both presence and type for every kind of member. An absent key and a wrong type give the
// same message, naming the key.
PropertyValue member(const PropertyValue& object, std::string_view key, bool (PropertyValue::*is)() const noexcept,
                     std::string_view what) {
    PropertyValue value = object.get(key);
    if (!value || !(value.*is)()) throw std::invalid_argument(format("\"%s\" is missing or not %s", key, what));
    return value;
}

// The JSON reader gives whole numbers from 0 to 2^64 - 1 this kind, and every other number
// (negative, fractional, larger) another one.
bool isCount(const PropertyValue& value) {
    return value.isNumber() && value.numberKind() == PropertyValue::NumberKind::UInt64;
}

// Checks in two steps, so that a missing member and a negative, fractional or too large number get
// different messages. Only a UInt64 number ever reaches toUInt64.
uint64_t count(const PropertyValue& object, std::string_view key) {
    const PropertyValue value = member(object, key, &PropertyValue::isNumber, "a number");
    if (!isCount(value)) {
        throw std::invalid_argument(format("\"%s\" is not a whole number from 0 to %ju", key, uintmax_t{UINT64_MAX}));
    }
    return value.toUInt64();
}

// Builds a std::string from the view, which copies the characters, so the result does not depend
// on the PropertyValue it came from.
std::string text(const PropertyValue& object, std::string_view key) {
    return std::string(member(object, key, &PropertyValue::isString, "text").stringView());
}

PropertyValue::Elements list(const PropertyValue& object, std::string_view key) {
    return member(object, key, &PropertyValue::isArray, "a list").elements();
}

// A row's region as scores print it: the region of an unlabelled trigger, or a label's regions
// joined by "+" ("any" for a label without one).
bool isRowRegion(std::string_view region, bool unlabelled) {
    // An unlabelled row is checked as one region name; only a label's row may join several with
    // '+'.
    if (unlabelled) return isRegionName(region);
    if (region == "any") return true;
    // Splits on '+' and checks each piece. On the last piece plus is npos, and substr clamps the
    // oversized length to the end of the text. For example, "A+B" checks "A", then "B", and
    // returns true; an empty piece, as in a trailing '+', is checked like any other.
    for (size_t start = 0;;) {
        const size_t plus = region.find('+', start);
        if (!isRegionName(region.substr(start, plus - start))) return false;
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

ScoreRow parseRow(const PropertyValue& value) {
    // The braces fill ScoreRow's members in declaration order, so this list must follow that
    // order; the latencies start empty and are read below.
    ScoreRow row{text(value, "kind"), text(value, "region"),  count(value, "labels"),     count(value, "hits"),
                 count(value, "misses"), count(value, "falseTriggers"), count(value, "wrongRegion"), {}};
    const bool unlabelled = row.kind == kUnlabelledKind;
    if (!unlabelled && !gestureKindNamed(row.kind)) {
        throw std::invalid_argument("\"kind\" is none of tap, hold, slide, brush, palm, idle, unlabelled");
    }
    if (!isRowRegion(row.region, unlabelled)) {
        throw std::invalid_argument("\"region\" is not a region as scores name it");
    }
    if (unlabelled && (row.labels != 0 || row.hits != 0 || row.misses != 0 || row.wrongRegion != 0)) {
        throw std::invalid_argument("an unlabelled row counts false triggers only");
    }
    // Testing hits > labels first keeps labels - hits from wrapping round as an unsigned value.
    // Labels 5 and hits 3 need misses 2, while labels 3 and hits 5 are refused before any
    // subtraction.
    if (row.hits > row.labels || row.labels - row.hits != row.misses) {
        throw std::invalid_argument("\"hits\" and \"misses\" do not add up to \"labels\"");
    }
    // Each sample must be at least the one before it, so the list arrives sorted; equal samples
    // are allowed. A row may hold fewer latencies than hits, but never more.
    for (const PropertyValue& latency : list(value, "latenciesNs")) {
        if (!isCount(latency)) throw std::invalid_argument("\"latenciesNs\" holds something other than nanoseconds");
        if (!row.latenciesNs.empty() && latency.toUInt64() < row.latenciesNs.back()) {
            throw std::invalid_argument("\"latenciesNs\" is not in ascending order");
        }
        row.latenciesNs.push_back(latency.toUInt64());
    }
    if (row.latenciesNs.size() > row.hits) {
        throw std::invalid_argument("\"latenciesNs\" holds more latencies than hits");
    }
    return row;
}

// Every event key must name a known kind and region and appear only once. A duplicate is refused
// rather than summed, so the map holds exactly the counts that were written.
SettingOutcome parseOutcome(const PropertyValue& value, bool labelled) {
    SettingOutcome outcome;
    const PropertyValue::Elements events = list(value, "events");
    for (size_t i = 0; i < events.size(); ++i) {
        const PropertyValue& event = events[i];
        const bool wellFormed = event.count() == 3 && event.at(0).isString() && event.at(1).isString();
        if (!wellFormed || !isCount(event.at(2))) {
            throw std::invalid_argument(format("event count %zu is not [kind, region, count]", i + 1));
        }
        const std::string_view kind = event.at(0).stringView(), region = event.at(1).stringView();
        if (!isEventKindName(kind)) throw std::invalid_argument(format("event count %zu: unknown event kind", i + 1));
        if (!isRegionName(region)) throw std::invalid_argument(format("event count %zu: unknown region", i + 1));
        if (!outcome.events.emplace(std::pair(std::string(kind), std::string(region)), event.at(2).toUInt64()).second) {
            throw std::invalid_argument(format("event count %zu: its kind and region are counted twice", i + 1));
        }
    }
    const PropertyValue::Elements rows = list(value, "scoreRows");
    // labelled comes from the part's labelledRecordings, so a part that claims no labelled
    // recordings yet lists score rows is refused.
    if (!labelled && !rows.empty()) {
        throw std::invalid_argument("\"scoreRows\" holds scores though no recording has labels");
    }
    // Keyed by kind and region, the map puts the rows in that order whatever order the part listed
    // them in, and try_emplace returns false on a pair given twice.
    std::map<std::pair<std::string, std::string>, ScoreRow> byKindAndRegion;  // the order of a score's rows
    for (size_t i = 0; i < rows.size(); ++i) {
        ScoreRow row = within(format("score row %zu", i + 1), [&] { return parseRow(rows[i]); });
        if (!byKindAndRegion.try_emplace({row.kind, row.region}, std::move(row)).second) {
            throw std::invalid_argument(format("score row %zu: its kind and region are scored twice", i + 1));
        }
    }
    for (auto& [key, row] : byKindAndRegion) outcome.score.rows.push_back(std::move(row));
    return outcome;
}

}  // namespace

// The text before the first '/' is the index and the rest is the count; without a '/' the count is
// 0 and the text is refused. For example, "2/8" gives index 2 of 8, while "0/8", "9/8" and "2/x"
// are refused.
Shard Shard::parse(std::string_view text) {
    const size_t slash = text.find('/');
    const Shard shard{parseCount(text.substr(0, slash)),
                      slash == std::string_view::npos ? 0 : parseCount(text.substr(slash + 1))};
    if (shard.index == 0 || shard.index > shard.count || shard.count > kMaxCount) {
        throw std::invalid_argument(
            format("'%s' is not a slice I/N with 1 <= I <= N <= %zu, e.g. 2/8", text, kMaxCount));
    }
    return shard;
}

// Counts the positions index - 1, index - 1 + count, and so on below recordings. For slice 3/4 of
// 10 recordings these are 2 and 6, and (10 - 3) / 4 + 1 = 2. When index is larger than recordings
// the slice is empty, which also keeps the unsigned subtraction from wrapping.
uint64_t Shard::sliceSize(uint64_t recordings) const {
    return index > recordings ? 0 : (recordings - index) / count + 1;
}

std::vector<std::string> Shard::slice(std::span<const std::string> paths) const {
    std::vector<std::string> mine;
    // Needs an index from 1 and a count of at least 1, as parse ensures. For 2/3 it takes
    // positions 1, 4, 7 and so on.
    for (size_t i = index - 1; i < paths.size(); i += count) mine.push_back(paths[i]);
    return mine;
}

// The hash depends on the paths and on their order, so the same files listed in another order give
// another fingerprint. The result is 16 lowercase hexadecimal digits, the form parseSweepPart
// requires.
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
    // parseSweepPart reads back every member written here; sweptKeyWrites is the only one it also
    // accepts when absent.
    const PropertyValue document = PropertyValue::dictionary({
        {"sweepPartVersion", PropertyValue::fromUInt64(kSweepPartVersion)},
        {"shard", PropertyValue::string(format("%zu/%zu", part.shard.index, part.shard.count))},
        {"axes", stringsValue(part.axes)},
        {"corpusRecordings", PropertyValue::fromUInt64(part.corpusRecordings)},
        {"corpusFingerprint", PropertyValue::string(part.corpusFingerprint)},
        {"recordings", PropertyValue::fromUInt64(part.totals.recordings)},
        {"labelledRecordings", PropertyValue::fromUInt64(part.totals.labelledRecordings)},
        {"durationNs", PropertyValue::fromUInt64(part.totals.durationNs)},
        {"sweptKeyWrites", PropertyValue::fromUInt64(part.totals.sweptKeyWrites)},
        {"settings", PropertyValue::array(std::move(settings))},
    });
    std::string text;
    // toJSON reports failure by returning false; that becomes std::runtime_error instead of a
    // partial document, and the newline then ends the single line.
    if (!document.toJSON(text)) throw std::runtime_error("the sweep's partial results cannot be written as JSON");
    return text + "\n";
}

SweepPart parseSweepPart(std::string_view json) {
    const PropertyValue document = PropertyValue::fromJSON(json);
    if (!document.isDictionary()) throw std::invalid_argument("not a sweep's partial results (not one JSON object)");
    // The version is checked before any other member, so a part of another version is refused with
    // its version named, not with whichever member happens to differ first.
    if (count(document, "sweepPartVersion") != kSweepPartVersion) {
        throw std::invalid_argument(format("partial results of version %ju; this zelto-touch reads version %ju",
                                           count(document, "sweepPartVersion"), kSweepPartVersion));
    }
    SweepPart part;
    const std::string shard = text(document, "shard");
    // Errors from Shard::parse are prefixed with the member name, and its bounds cap the count at
    // kMaxCount before sliceSize uses it below.
    part.shard = within("\"shard\"", [&] { return Shard::parse(shard); });
    for (const PropertyValue& axis : list(document, "axes")) {
        if (!axis.isString()) throw std::invalid_argument("\"axes\" holds something other than text");
        part.axes.emplace_back(axis.stringView());
    }
    // The axes fix how many settings there must be, so that each outcome below lines up with its
    // place in the grid; sweepGridSize's own errors get the member's name in front.
    const size_t gridSize = within("\"axes\"", [&] { return sweepGridSize(part.axes); });

    part.corpusRecordings = count(document, "corpusRecordings");
    part.corpusFingerprint = text(document, "corpusFingerprint");
    // The fingerprint must have the exact form corpusFingerprint produces.
    const bool fingerprint = part.corpusFingerprint.size() == 16 &&
                             part.corpusFingerprint.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!fingerprint) throw std::invalid_argument("\"corpusFingerprint\" is not 16 hexadecimal digits");
    SweepTotals& totals = part.totals;
    totals.recordings = count(document, "recordings");
    // Working the slice size out from the corpus size ties recordings to shard and
    // corpusRecordings; slice 3/4 of 10 recordings must report 2.
    const uint64_t sliceSize = part.shard.sliceSize(part.corpusRecordings);
    if (totals.recordings != sliceSize) {
        throw std::invalid_argument(format("\"recordings\" is %ju, but slice %s of %ju recordings holds %ju",
                                           totals.recordings, shard, part.corpusRecordings, sliceSize));
    }
    totals.labelledRecordings = count(document, "labelledRecordings");
    if (totals.labelledRecordings > totals.recordings) {
        throw std::invalid_argument("\"labelledRecordings\" is more than \"recordings\"");
    }
    totals.durationNs = count(document, "durationNs");
    // Parts written before the recordings' own writes were counted have none to report.
    totals.sweptKeyWrites = document.get("sweptKeyWrites") ? count(document, "sweptKeyWrites") : 0;

    const PropertyValue::Elements settings = list(document, "settings");
    if (settings.size() != gridSize) {
        throw std::invalid_argument(
            format("\"settings\" holds %zu settings, but the axes make %zu", settings.size(), gridSize));
    }
    // One flag, taken from the part's count of labelled recordings, decides for every setting
    // whether score rows may appear.
    const bool labelled = totals.labelledRecordings > 0;
    for (size_t i = 0; i < settings.size(); ++i) {
        const auto setting = [&] { return parseOutcome(settings[i], labelled); };
        totals.settings.push_back(within(format("setting %zu", i + 1), setting));
    }
    return part;
}

SweepTotals mergeSweepParts(std::span<const SweepPart> parts) {
    if (parts.empty()) throw std::invalid_argument("no partial results to merge");
    const SweepPart& first = parts.front();
    // One index is pushed per part, so the vector never grows with the slice count a part claims.
    std::vector<size_t> slices;  // never as many as a part claims there are: a part may be hostile
    for (const SweepPart& part : parts) {
        // Every part is compared with the first, which is enough to make all parts agree with one
        // another.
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
        slices.push_back(part.shard.index);
    }
    // After sorting, a duplicate index sits next to its twin, so adjacent_find finds any slice
    // given twice and reports the smallest such index.
    std::sort(slices.begin(), slices.end());
    if (const auto twice = std::adjacent_find(slices.begin(), slices.end()); twice != slices.end()) {
        throw std::invalid_argument(format("slice %zu/%zu is given twice", *twice, first.shard.count));
    }
    // With no duplicates and every index from 1 to count, the sorted list must read 1, 2, …,
    // count. For count 4 and parts 1, 2 and 4 the check fails at i = 2 and names slice 3/4. With
    // fewer parts than slices, it fails at the latest when i reaches slices.size().
    for (size_t i = 0; i < first.shard.count; ++i) {  // ends at the first gap, at most one past the parts
        if (i == slices.size() || slices[i] != i + 1) {
            throw std::invalid_argument(format("slice %zu/%zu is missing", i + 1, first.shard.count));
        }
    }
    // Built from the settings count that every part was checked to share. Turning an overflow into
    // std::invalid_argument lets callers handle counts too large to add like any other part that
    // does not fit.
    SweepTotals totals(first.totals.settings.size());
    try {
        for (const SweepPart& part : parts) totals.add(part.totals);
    } catch (const std::overflow_error& error) {
        throw std::invalid_argument(error.what());
    }
    return totals;
}

// Every file is read and parsed before any merging, so the first unreadable or damaged file stops
// the whole merge with its path in the message. Exceptions from readFile that are not
// std::invalid_argument pass through unwrapped.
MergedSweep mergeSweepPartFiles(std::span<const std::string> paths) {
    std::vector<SweepPart> parts;
    for (const std::string& path : paths) {
        try {
            parts.push_back(parseSweepPart(readFile(path)));
        } catch (const std::invalid_argument& error) {
            throw std::runtime_error(path + ": " + error.what());
        }
    }
    try {
        SweepTotals totals = mergeSweepParts(parts);
        // The first part is copied into the result to give the caller the axes and corpus that
        // every part was checked to share. mergeSweepParts has already refused an empty list, so
        // front() is never called on one.
        return {parts.front(), std::move(totals)};
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(std::string("cannot merge the parts: ") + error.what());
    }
}

}  // namespace ZeltoTouch::Tools
