/*
 * Builds the report of a finished sweep from its grid and totals, as a text table, csv or JSON
 * lines, and writes the winning setting as a tuning file. summarise works out each setting's
 * SettingSummary once: its events, its changes against the first setting, whether it wins and its
 * objective value, and the measures it is best at. Every format then only renders those summaries.
 * The summaries hold references into the grid and the totals, so both must outlive them, and
 * totals.settings must hold an outcome for every grid entry, the first being the baseline.
 * scoreBreakdown regroups a score's rows by kind or region for the breakdown tables and columns.
 */
#include "Tools/Workbench/SweepReport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "Host/Format.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Workbench/ScoreValues.h"

namespace ZeltoTouch::Tools {
namespace {

// One number a setting is judged by, and which way is better.
struct ScoreMeasure {
    std::string_view name;
    bool higherIsBetter;
    // of gives nothing when the score cannot yield the number, and a setting without it takes no
    // part in choosing the best.
    std::function<std::optional<double>(const ScoreRecord&)> of;
};

std::optional<double> asDouble(const std::optional<uint64_t>& value) {
    return value ? std::optional(static_cast<double>(*value)) : std::nullopt;
}

// Built once, on first use. The table's stars look these names up as text, and their order is the
// order of every setting's bestFor, and so of the csv's best column.
const std::vector<ScoreMeasure>& scoreMeasures() {
    static const std::vector<ScoreMeasure> measures{
        {"precision", true, [](const ScoreRecord& score) { return score.precision(); }},
        {"recall", true, [](const ScoreRecord& score) { return score.recall(); }},
        {"latency p50", false, [](const ScoreRecord& score) { return asDouble(latencyMedianNs(score.totals())); }},
        {"latency p95", false, [](const ScoreRecord& score) { return asDouble(latencyP95Ns(score.totals())); }},
    };
    return measures;
}

// What the report says of one setting, worked out once for every format.
struct SettingSummary {
    // Refers into the grid passed to summarise, as outcome refers into the totals; a summary must
    // not outlive either. summarise fills the fields by position, so a new field needs its place
    // in that initialiser too.
    const SweepSetting& setting;
    std::string name;  // the setting's, but the first's names what it replays
    const SettingOutcome& outcome;
    bool winner = false;
    // Stays empty when nothing is labelled or the objective cannot judge this setting.
    std::optional<double> objectiveValue;
    uint64_t events = 0;
    std::vector<std::string_view> bestFor;                           // measures this setting is best at
    // Only non-zero changes are kept, and the first setting's list stays empty.
    std::vector<std::pair<EventCounts::key_type, int64_t>> changes;  // event counts against the defaults
    // Stays empty for the first setting, and whenever either side has no precision; recallChange
    // works the same way.
    std::optional<double> precisionChange;
    std::optional<double> recallChange;
};

// Gives nothing unless both sides have a value, so a missing score never reads as a change of
// zero.
std::optional<double> difference(const std::optional<double>& value, const std::optional<double>& base) {
    return value && base ? std::optional(*value - *base) : std::nullopt;
}

std::vector<SettingSummary> summarise(std::span<const SweepSetting> grid, const SweepTotals& totals,
                                      const SweepObjective& objective) {
    // The first outcome is the baseline for every change, so totals.settings must not be empty.
    const SettingOutcome& defaults = totals.settings.front();
    std::vector<ScoreRecord> scores;
    for (const SettingOutcome& outcome : totals.settings) scores.push_back(outcome.score);
    const bool scored = totals.labelledRecordings > 0;
    // Without labelled recordings there is no winner and no objective value for any setting.
    const std::optional<size_t> winner = scored ? objective.winner(scores) : std::nullopt;
    std::vector<SettingSummary> summaries;
    for (size_t i = 0; i < grid.size(); ++i) {
        const SettingOutcome& outcome = totals.settings[i];
        // winner == i compares an optional index with i, so it is false for every setting when
        // there is no winner.
        SettingSummary& summary = summaries.emplace_back(SettingSummary{
            grid[i], i == 0 ? firstSettingName(totals) : grid[i].name, outcome, winner == i,
            scored ? objective.valueOf(outcome.score) : std::nullopt, 0, {}, {}, {}, {}});
        for (const auto& [key, count] : outcome.events) summary.events += count;
        // The first setting is the baseline, so it gets no changes.
        if (i == 0) continue;
        // The keys are the union of this setting's events and the defaults', so an event the
        // defaults made and this setting never did shows as a drop. A default count of 5 against
        // none here gives -5.
        EventCounts keys = outcome.events;
        for (const auto& [key, count] : defaults.events) keys.try_emplace(key, 0);
        for (const auto& [key, count] : keys) {
            const auto base = defaults.events.find(key);
            const int64_t change = static_cast<int64_t>(count) -
                                   static_cast<int64_t>(base == defaults.events.end() ? 0 : base->second);
            if (change != 0) summary.changes.emplace_back(key, change);
        }
        summary.precisionChange = difference(outcome.score.precision(), defaults.score.precision());
        summary.recallChange = difference(outcome.score.recall(), defaults.score.recall());
    }
    // For each measure the best value is found among the settings that have one, and every setting
    // equal to it is marked, so a tie marks several settings and a measure no setting has marks
    // none. For latency, lower is better, as higherIsBetter says.
    for (const ScoreMeasure& measure : scoreMeasures()) {
        std::optional<double> best;
        for (const SettingSummary& summary : summaries) {
            const auto value = measure.of(summary.outcome.score);
            if (value && (!best || (measure.higherIsBetter ? *value > *best : *value < *best))) best = value;
        }
        for (SettingSummary& summary : summaries) {
            if (best && measure.of(summary.outcome.score) == best) summary.bestFor.push_back(measure.name);
        }
    }
    return summaries;
}

bool isBest(const SettingSummary& summary, std::string_view measure) {
    return std::find(summary.bestFor.begin(), summary.bestFor.end(), measure) != summary.bestFor.end();
}

// Joins kind and region with a space, as in the examples of changesText.
std::string eventName(const EventCounts::key_type& key) { return key.first + " " + key.second; }

// Prints three decimals with a sign, so 0.01 gives "+0.010"; a missing change prints "-".
std::string signedRatio(const std::optional<double>& change) { return change ? format("%+.3f", *change) : "-"; }

// "tap play/pause +2, cancel no region -1; precision +0.010, recall -0.020", or "nothing".
std::string changesText(const SettingSummary& summary) {
    // Event changes come first, separated by commas; precision and recall follow after a semicolon
    // when either is known. A setting with nothing to list reads "nothing".
    std::string text;
    for (const auto& [key, change] : summary.changes) {
        text += format("%s%s %+jd", text.empty() ? "" : ", ", eventName(key), static_cast<intmax_t>(change));
    }
    if (summary.precisionChange || summary.recallChange) {
        text += format("%sprecision %s, recall %s", text.empty() ? "" : "; ", signedRatio(summary.precisionChange),
                       signedRatio(summary.recallChange));
    }
    return text.empty() ? "nothing" : text;
}

// The events as a grid, a row per kind and a column per region, each count followed by its change
// against the defaults when it has one, e.g. "33 (+14)".
std::string countsGrid(const EventCounts& events, const EventCounts* defaults) {
    // Kinds and regions come from both this setting's counts and the defaults', so a cell this
    // setting dropped to zero still appears with its negative change. Both lists are sorted by
    // name.
    std::vector<std::string> kinds, regions;
    const auto note = [](std::vector<std::string>& names, const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const EventCounts* counts : {&events, defaults}) {
        if (counts == nullptr) continue;
        for (const auto& [key, count] : *counts) note(kinds, key.first), note(regions, key.second);
    }
    // Reached only when neither side has any event.
    if (kinds.empty()) return "  no events\n";
    std::sort(kinds.begin(), kinds.end());
    std::sort(regions.begin(), regions.end());
    const auto countIn = [](const EventCounts& counts, const EventCounts::key_type& key) {
        const auto found = counts.find(key);
        return found == counts.end() ? uint64_t{0} : found->second;
    };
    std::string text = format("  %-16s", "");
    for (const std::string& region : regions) text += format(" %16s", region);
    text += "\n";
    for (const std::string& kind : kinds) {
        text += format("  %-16s", kind);
        for (const std::string& region : regions) {
            const uint64_t count = countIn(events, {kind, region});
            const int64_t change = defaults == nullptr ? 0 : static_cast<int64_t>(count) -
                                                             static_cast<int64_t>(countIn(*defaults, {kind, region}));
            // A cell shows the count alone when it did not change, which is always the case for
            // the defaults themselves, whose defaults pointer is null.
            text += format(" %16s", change == 0 ? format("%ju", count) : format("%ju (%+jd)", count, change));
        }
        text += "\n";
    }
    return text;
}

// A breakdown's lines for one setting: per kind or region its hits, misses, false triggers (with
// wrong regions), precision and recall.
std::string breakdownTable(const ScoreRecord& score, SweepBreakdown by) {
    // The "false" column adds wrong-region events to false triggers through addCounts. Each line's
    // precision and recall come from that kind's or region's rows alone.
    std::string text = format("  %-22s %6s %6s %6s %10s %10s\n", kSweepBreakdownNames[static_cast<size_t>(by)],
                              "hits", "misses", "false", "precision", "recall");
    for (const auto& [name, part] : scoreBreakdown(score, by)) {
        const ScoreRow totals = part.totals();
        text += format("  %-22s %6ju %6ju %6ju %10s %10s\n", name, totals.hits, totals.misses,
                       addCounts(totals.falseTriggers, totals.wrongRegion), ratioText(part.precision()),
                       ratioText(part.recall()));
    }
    return text;
}

std::optional<uint64_t> medianOf(const SettingOutcome& outcome) { return latencyMedianNs(outcome.score.totals()); }
std::optional<uint64_t> p95Of(const SettingOutcome& outcome) { return latencyP95Ns(outcome.score.totals()); }

std::string table(const std::vector<SettingSummary>& summaries, const SweepTotals& totals,
                  const SweepReportOptions& options) {
    // The name column is as wide as the longest name, and never narrower than its heading.
    size_t width = std::string_view("setting").size();
    for (const SettingSummary& summary : summaries) width = std::max(width, summary.name.size());
    const auto marked = [](const SettingSummary& summary, std::string_view measure, const std::string& text) {
        return text + (isBest(summary, measure) ? "*" : " ");
    };

    // An hour is 3.6e12 nanoseconds, so recordings lasting 7.2e12 ns print as 2.00
    // recording-hours.
    std::string text = format("%ju recording%s (%ju labelled, %.2f recording-hours), %zu setting%s\n",
                              totals.recordings, totals.recordings == 1 ? "" : "s", totals.labelledRecordings,
                              static_cast<double>(totals.durationNs) / 3.6e12, summaries.size(),
                              summaries.size() == 1 ? "" : "s");
    text += format("  %-*s %8s %10s %10s %8s %8s\n", static_cast<int>(width), "setting", "events", "precision",
                   "recall", "p50 ms", "p95 ms");
    for (const SettingSummary& summary : summaries) {
        const SettingOutcome& outcome = summary.outcome;
        // ">" in the first column marks the winner, and "*" after a figure marks the best of the
        // settings for it, found by the measure's name in bestFor.
        text += format("%s %-*s %8ju %10s %10s %8s %8s\n", summary.winner ? ">" : " ", static_cast<int>(width),
                       summary.name, summary.events,
                       marked(summary, "precision", ratioText(outcome.score.precision())),
                       marked(summary, "recall", ratioText(outcome.score.recall())),
                       marked(summary, "latency p50", millisecondsText(medianOf(outcome))),
                       marked(summary, "latency p95", millisecondsText(p95Of(outcome))));
    }
    text += totals.labelledRecordings > 0 ? "  * best of the settings for that score\n"
                                          : "  no recording has labels, so nothing is scored\n";
    if (totals.labelledRecordings > 0) {
        const auto winner = std::find_if(summaries.begin(), summaries.end(), [](const auto& s) { return s.winner; });
        // The winner's objective value is read without a check, so objective.winner must only ever
        // choose a setting that valueOf judges.
        text += winner == summaries.end()
                    ? format("  no setting can be judged by %s, so none wins\n", options.objective.text())
                    : format("  > the winner by %s (%s; ties: the lower p95 latency, then the first): %s\n",
                             options.objective.text(), format("%.6f", *winner->objectiveValue), winner->name);
    }
    // Breakdowns are printed only when something is scored, whatever breakdown was asked for.
    if (options.breakdown != SweepBreakdown::None && totals.labelledRecordings > 0) {
        text += format("\nScores by %s:\n", kSweepBreakdownNames[static_cast<size_t>(options.breakdown)]);
        for (const SettingSummary& summary : summaries) {
            text += "\n" + summary.name + "\n" + breakdownTable(summary.outcome.score, options.breakdown);
        }
    }
    // The event grids compare every setting with the first. The heading calls it the defaults only
    // when it is named "defaults", and otherwise quotes its name.
    const std::string& first = summaries.front().name;
    text += format("\nEvents by kind and region, with the changes against %s:\n",
                   first == "defaults" ? std::string("the defaults") : "\"" + first + "\"");
    const EventCounts& defaults = summaries.front().outcome.events;
    for (const SettingSummary& summary : summaries) {
        // The first summary is told apart by its address.
        const bool isDefaults = &summary == &summaries.front();
        text += "\n" + summary.name;
        if (!isDefaults && (summary.precisionChange || summary.recallChange)) {
            text += format(" (precision %s, recall %s)", signedRatio(summary.precisionChange),
                           signedRatio(summary.recallChange));
        }
        text += "\n" + countsGrid(summary.outcome.events, isDefaults ? nullptr : &defaults);
    }
    return text;
}

// A missing value gives an empty string, which leaves an empty csv cell.
std::string optionalText(const std::optional<double>& value, const char* pattern) {
    return value ? format(pattern, *value) : std::string();
}

// Divides nanoseconds by 1e6, so 2,500,000 ns gives 2.5 ms, printed in the csv as "2.500".
std::optional<double> millisecondsOf(const std::optional<uint64_t>& nanoseconds) {
    return nanoseconds ? std::optional(static_cast<double>(*nanoseconds) / 1e6) : std::nullopt;
}

// Every kind, then every region, that any setting's score rows name, for the csv's columns.
std::vector<std::pair<SweepBreakdown, std::string>> breakdownNames(const std::vector<SettingSummary>& summaries) {
    // Kind names come before region names, each set sorted and without repeats; every name later
    // yields five csv columns.
    std::vector<std::pair<SweepBreakdown, std::string>> names;
    for (const SweepBreakdown by : {SweepBreakdown::Kind, SweepBreakdown::Region}) {
        std::set<std::string> seen;
        for (const SettingSummary& summary : summaries) {
            for (const auto& [name, part] : scoreBreakdown(summary.outcome.score, by)) seen.insert(name);
        }
        for (const std::string& name : seen) names.emplace_back(by, name);
    }
    return names;
}

std::string csv(const std::vector<SettingSummary>& summaries, const SweepTotals& totals) {
    // A column per key the grid writes, and one per event kind and region any setting made.
    std::vector<std::string> keys;
    // Keys appear in the order the grid first writes them. A setting that does not write a key
    // gets an empty cell in its column.
    for (const SettingSummary& summary : summaries) {
        for (const StateWrite& write : summary.setting.writes) {
            if (std::find(keys.begin(), keys.end(), write.key) == keys.end()) keys.push_back(write.key);
        }
    }
    EventCounts columns;
    // The map is used only for its keys, the sorted union of every setting's events; the zeros
    // stored with them are never read.
    for (const SettingSummary& summary : summaries) {
        for (const auto& [key, count] : summary.outcome.events) columns.try_emplace(key, 0);
    }

    // The header and every row must list their cells in the same order: the setting, the keys,
    // nine fixed figures, the event columns, winner, and then five cells per breakdown name.
    std::string text = "setting";
    for (const std::string& key : keys) text += "," + csvField(key);
    text += ",recordings,labelled,events,precision,recall,latency_p50_ms,latency_p95_ms,best,against_defaults";
    for (const auto& [key, unused] : columns) text += "," + csvField(eventName(key));
    text += ",winner";
    const auto breakdowns = breakdownNames(summaries);
    for (const auto& [by, name] : breakdowns) {
        for (const char* figure : {"hits", "misses", "false", "precision", "recall"}) {
            text += "," + csvField(format("%s %s %s", kSweepBreakdownNames[static_cast<size_t>(by)], name, figure));
        }
    }
    text += "\n";
    for (const SettingSummary& summary : summaries) {
        const SettingOutcome& outcome = summary.outcome;
        text += csvField(summary.name);
        for (const std::string& key : keys) {
            const auto write = std::find_if(summary.setting.writes.begin(), summary.setting.writes.end(),
                                            [&key](const StateWrite& w) { return w.key == key; });
            std::string value;
            // The value goes in as its JSON text, passed through csvField like every other text
            // cell.
            if (write != summary.setting.writes.end()) write->value.toJSON(value);
            text += "," + csvField(value);
        }
        std::string best;
        for (const std::string_view measure : summary.bestFor) best += (best.empty() ? "" : ";") + std::string(measure);
        // recordings and labelled are the whole sweep's figures and repeat on every row;
        // against_defaults stays empty for the first setting.
        text += format(",%ju,%ju,%ju,%s,%s,%s,%s,%s,%s", totals.recordings, totals.labelledRecordings, summary.events,
                       optionalText(outcome.score.precision(), "%.6f"), optionalText(outcome.score.recall(), "%.6f"),
                       optionalText(millisecondsOf(medianOf(outcome)), "%.3f"),
                       optionalText(millisecondsOf(p95Of(outcome)), "%.3f"),
                       csvField(best), csvField(&summary == &summaries.front() ? "" : changesText(summary)));
        for (const auto& [key, unused] : columns) {
            const auto count = outcome.events.find(key);
            // An event this setting never made counts 0, so every row has a cell under every event
            // column.
            text += format(",%ju", count == outcome.events.end() ? uint64_t{0} : count->second);
        }
        text += summary.winner ? ",true" : ",false";
        for (const auto& [by, name] : breakdowns) {
            const auto parts = scoreBreakdown(outcome.score, by);
            const auto& wanted = name;  // clang's lambdas cannot capture a structured binding
            const auto part =
                std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == wanted; });
            // A setting whose score has no rows under that name still fills its five cells, with
            // zero counts and empty precision and recall.
            if (part == parts.end()) {
                text += ",0,0,0,,";
                continue;
            }
            const ScoreRow row = part->second.totals();
            text += format(",%ju,%ju,%ju,%s,%s", row.hits, row.misses, addCounts(row.falseTriggers, row.wrongRegion),
                           optionalText(part->second.precision(), "%.6f"), optionalText(part->second.recall(), "%.6f"));
        }
        text += "\n";
    }
    return text;
}

// Writes JSON null for a missing value, so the member is always present.
PropertyValue optionalNumber(const std::optional<double>& value) {
    return value ? PropertyValue::fromDouble(*value) : PropertyValue::null();
}

PropertyValue kindRegionCount(const EventCounts::key_type& key, std::string_view name, PropertyValue count) {
    return PropertyValue::dictionary({{"kind", PropertyValue::string(key.first)},
                                      {"region", PropertyValue::string(key.second)},
                                      {std::string(name), std::move(count)}});
}

// The JSON counterpart of breakdownTable, except that false triggers and wrong-region events are
// kept apart instead of added.
PropertyValue breakdownValue(const ScoreRecord& score, SweepBreakdown by) {
    std::vector<PropertyValue> parts;
    for (const auto& [name, part] : scoreBreakdown(score, by)) {
        const ScoreRow row = part.totals();
        parts.push_back(PropertyValue::dictionary({
            {std::string(kSweepBreakdownNames[static_cast<size_t>(by)]), PropertyValue::string(name)},
            {"hits", PropertyValue::fromUInt64(row.hits)},
            {"misses", PropertyValue::fromUInt64(row.misses)},
            {"falseTriggers", PropertyValue::fromUInt64(row.falseTriggers)},
            {"wrongRegion", PropertyValue::fromUInt64(row.wrongRegion)},
            {"precision", optionalNumber(part.precision())},
            {"recall", optionalNumber(part.recall())},
        }));
    }
    return PropertyValue::array(std::move(parts));
}

// The first setting is the baseline and gets no againstDefaults member. score is null when nothing
// is labelled, while byKind and byRegion are always present, as empty lists when the score has no
// rows.
ResultRecord settingRecord(const SettingSummary& summary, const SweepTotals& totals, bool first) {
    ResultRecord record;
    record.add("setting", PropertyValue::string(summary.name));
    ResultRecord writes;
    for (const StateWrite& write : summary.setting.writes) writes.add(write.key, write.value);
    record.add("writes", std::move(writes));
    record.add("recordings", PropertyValue::fromUInt64(totals.recordings));
    record.add("labelledRecordings", PropertyValue::fromUInt64(totals.labelledRecordings));
    record.add("durationNs", PropertyValue::fromUInt64(totals.durationNs));
    std::vector<PropertyValue> events;
    for (const auto& [key, count] : summary.outcome.events) {
        events.push_back(kindRegionCount(key, "count", PropertyValue::fromUInt64(count)));
    }
    record.add("events", PropertyValue::array(std::move(events)));
    record.add("score", totals.labelledRecordings > 0 ? scoreValue(summary.outcome.score) : PropertyValue::null());
    std::vector<PropertyValue> best;
    for (const std::string_view measure : summary.bestFor) best.push_back(PropertyValue::string(measure));
    record.add("best", PropertyValue::array(std::move(best)));
    if (!first) {
        std::vector<PropertyValue> changes;
        for (const auto& [key, change] : summary.changes) {
            changes.push_back(kindRegionCount(key, "change", PropertyValue::fromInt64(change)));
        }
        ResultRecord against;
        against.add("events", PropertyValue::array(std::move(changes)));
        against.add("precision", optionalNumber(summary.precisionChange));
        against.add("recall", optionalNumber(summary.recallChange));
        record.add("againstDefaults", std::move(against));
    }
    record.add("winner", PropertyValue::fromBool(summary.winner));
    record.add("byKind", breakdownValue(summary.outcome.score, SweepBreakdown::Kind));
    record.add("byRegion", breakdownValue(summary.outcome.score, SweepBreakdown::Region));
    return record;
}

std::vector<ResultRecord> settingRecords(const std::vector<SettingSummary>& summaries, const SweepTotals& totals) {
    std::vector<ResultRecord> records;
    for (const SettingSummary& summary : summaries) {
        // The first record is told apart by its address, and it alone leaves out the changes.
        records.push_back(settingRecord(summary, totals, &summary == &summaries.front()));
    }
    return records;
}

std::string jsonl(const std::vector<SettingSummary>& summaries, const SweepTotals& totals) {
    std::string text;
    // One JSON object per line, one line per setting, in grid order.
    for (const ResultRecord& record : settingRecords(summaries, totals)) text += record.jsonLine() + "\n";
    return text;
}

}  // namespace

SweepBreakdown sweepBreakdownNamed(std::string_view name) {
    // The loop starts at 1 and skips the name at index 0, so that name and any unknown name both
    // give None. It relies on each enumerator's value being its index in kSweepBreakdownNames.
    for (size_t i = 1; i < std::size(kSweepBreakdownNames); ++i) {
        if (kSweepBreakdownNames[i] == name) return static_cast<SweepBreakdown>(i);
    }
    return SweepBreakdown::None;
}

std::vector<std::pair<std::string, ScoreRecord>> scoreBreakdown(const ScoreRecord& score, SweepBreakdown by) {
    // Each part is a ScoreRecord holding only the rows with that kind or region, so its precision
    // and recall cover that subset. The map sorts the parts by name, and None gives an empty list.
    std::map<std::string, ScoreRecord> parts;
    for (const ScoreRow& row : score.rows) {
        if (by == SweepBreakdown::None) continue;
        parts[by == SweepBreakdown::Kind ? row.kind : row.region].rows.push_back(row);
    }
    return {parts.begin(), parts.end()};
}

std::string winnerTuningText(std::span<const SweepSetting> grid, const SweepTotals& totals,
                             const SweepObjective& objective, const TuningOrigin& origin) {
    const std::vector<SettingSummary> summaries = summarise(grid, totals, objective);
    const auto winner = std::find_if(summaries.begin(), summaries.end(), [](const auto& s) { return s.winner; });
    // Throws std::runtime_error when there is nothing to write, saying whether the cause is the
    // missing labels or the objective.
    if (winner == summaries.end()) {
        throw std::runtime_error(totals.labelledRecordings == 0
                                     ? "no recording has labels, so no setting wins and there is no tuning to write"
                                     : "no setting can be judged by " + objective.text() + ", so none wins");
    }
    const SettingSummary& first = summaries.front();
    // Each heading line gives the objective value, precision, recall and p95 latency, so the
    // winner can be read against the first setting.
    const auto scores = [&](const SettingSummary& summary) {
        const ScoreRecord& score = summary.outcome.score;
        return format("%s %s, precision %s, recall %s, p95 latency %s ms", objective.text(),
                      optionalText(summary.objectiveValue, "%.6f"), ratioText(score.precision()),
                      ratioText(score.recall()), millisecondsText(p95Of(summary.outcome)));
    };
    // Heading lines start with "#". After them comes one key=value line per write, in the winner's
    // order, with the value as JSON text; a winner that writes nothing gets a note instead.
    std::string text = "# The winner of a zelto-touch sweep.\n";
    text += format("# corpus: %ju recordings, fingerprint %s\n", origin.recordings, origin.fingerprint);
    text += format("# objective: %s\n", objective.text());
    text += format("# winner: %s: %s\n", winner->name, scores(*winner));
    text += format("# against %s: %s\n", first.name, scores(first));
    text += format("# command: %s\n", origin.commandLine);
    if (winner->setting.writes.empty()) text += "# The winner writes nothing.\n";
    for (const StateWrite& write : winner->setting.writes) {
        std::string value;
        write.value.toJSON(value);
        text += write.key + "=" + value + "\n";
    }
    return text;
}

std::string sweepReport(std::span<const SweepSetting> grid, const SweepTotals& totals,
                        const SweepReportOptions& options) {
    const std::vector<SettingSummary> summaries = summarise(grid, totals, options.objective);
    switch (options.format) {
        case OutputFormat::CSV:
            return csv(summaries, totals);
        case OutputFormat::JSONL:
            return jsonl(summaries, totals);
        case OutputFormat::Text:
        // Text, and JSON too though the sweep does not offer it, both get the table.
        case OutputFormat::JSON:  // not one of kSweepFormats
            break;
    }
    return table(summaries, totals, options);
}

std::vector<ResultRecord> sweepSettingRecords(std::span<const SweepSetting> grid, const SweepTotals& totals,
                                              const SweepObjective& objective) {
    // The same records jsonl writes, returned before serialising.
    return settingRecords(summarise(grid, totals, objective), totals);
}

}  // namespace ZeltoTouch::Tools
