// A live session's latency, stage by stage: which stamps make which stage, the percentiles of
// what was stamped, the lines and the option that ask for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/HIDEvent.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tools/CommandLine/LatencyOption.h"
#include "Tools/Engine/LatencyHistogram.h"
#include "Tools/Engine/LiveLatency.h"

namespace ZeltoTouch::Tools {
namespace {

// Each case fills a fresh histogram and checks count and max exactly, and p50 and p99 within a
// bucket. In the spread, 1000 samples step by 1 µs, so the 500th ranked is 500,000 ns and the
// 990th is 990,000 ns.
TEST(LatencyHistogram, PercentilesWithinABucketAndTheLongestExact) {
    struct Case {
        const char* what;
        std::vector<uint64_t> samples;
        LatencySummary expected;
    };
    // 2^50 ns lies beyond the last bucket. The max must still be exact, and the case expects both
    // percentiles to come out at that same sample.
    constexpr uint64_t kVeryLong = uint64_t{1} << 50;
    std::vector<uint64_t> oneToThousand;
    for (uint64_t i = 1; i <= 1000; ++i) oneToThousand.push_back(i * 1000);  // 1 µs to 1 ms
    const Case cases[] = {
        {"nothing recorded", {}, {0, 0, 0, 0}},
        {"short durations are exact", {5, 7, 9}, {3, 7, 9, 9}},
        {"one long sample", {123'456'789}, {1, 123'456'789, 123'456'789, 123'456'789}},
        {"a spread", oneToThousand, {1000, 500'000, 990'000, 1'000'000}},
        {"one slow report among many fast", std::vector<uint64_t>(99, 20'000), {99, 20'000, 20'000, 20'000}},
        {"longer than the last bucket", {kVeryLong}, {1, kVeryLong, kVeryLong, kVeryLong}},
    };
    for (const Case& c : cases) {
        LatencyHistogram histogram;
        for (uint64_t sample : c.samples) histogram.record(sample);
        const LatencySummary summary = histogram.summary();
        EXPECT_EQ(summary.count, c.expected.count) << c.what;
        EXPECT_EQ(summary.maxNs, c.expected.maxNs) << c.what;
        // A bucket spans 1/32 of its durations: its middle is within 1/64 of any of them.
        EXPECT_NEAR(static_cast<double>(summary.p50Ns), static_cast<double>(c.expected.p50Ns),
                    static_cast<double>(c.expected.p50Ns) / 64.0 + 0.5)
            << c.what;
        EXPECT_NEAR(static_cast<double>(summary.p99Ns), static_cast<double>(c.expected.p99Ns),
                    static_cast<double>(c.expected.p99Ns) / 64.0 + 0.5)
            << c.what;
    }
    // Of 100 samples, 98 are 20 µs and 2 are 900 µs. The 99th ranked sample is a slow one, so p99
    // must land near 900 µs and not 20 µs.
    LatencyHistogram tail;  // the 99th percentile sees the slow hundredth
    for (int i = 0; i < 98; ++i) tail.record(20'000);
    for (int i = 0; i < 2; ++i) tail.record(900'000);
    EXPECT_NEAR(static_cast<double>(tail.summary().p99Ns), 900'000.0, 900'000.0 / 64.0);
}

// The time the test says it is, in nanoseconds.
class SetClock final : public Util::HostClock {
public:
    // A 1/1 timebase makes mach ticks equal nanoseconds, so every stamp in the cases reads
    // directly as nanoseconds.
    Util::Timebase timebase() const noexcept override { return {1, 1}; }
    uint64_t machTimeNow() const noexcept override { return now; }
    // Sleeping returns at once, so nothing under test waits on real time.
    void sleepMicroseconds(uint64_t) const noexcept override {}
    uint64_t now = 0;
};

// An event as the service stamps it: with its report's time.
HIDEventRef eventAt(uint64_t reportMach) {
    // The timestamp is the only argument the tests vary. It stands for the time of the report the
    // event came from.
    return HIDEvent::createVendorDefinedEvent(reportMach, 0xff00, 1, 0, nullptr, 0, 0);
}

// One thing that happens to a report or an event, at a time.
struct Step {
    // Arrives passes its time to reportArriving. Handled, Event and Key take no time, so those
    // calls read the clock, which the loop sets to at before each step.
    enum Kind { Arrives, Handled, Event, Key } kind;
    uint64_t at;               // the clock's time when it happens
    uint64_t eventMach = 0;    // Event: the report time the service gave the event
};

// One stage's sample count and its longest duration, checked after a case has run.
struct Expected {
    LatencyStage stage;
    uint64_t count;
    uint64_t maxMach;  // the longest, in mach time
};

// In the first case, the report arrives at 100 and the service returns at 130, giving
// report-to-events 30. The event stamped 110 is delivered at 150, giving events-to-callback 20 and
// report-to-callback 50, both measured from arrival and not from the stamp. The key at 160 gives
// callback-to-key 10 and report-to-key 60.
TEST(LiveLatency, EachEventIsTimedFromItsOwnReport) {
    using S = Step;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    // The cases expect an event to be matched to the report whose arrival and return bracket its
    // stamp. A stamp of 110 matches the report of 100–130, even when it is delivered after a later
    // report (205 − 100 = 105). A stamp of 150, or 40 before any report, matches none. A delivery
    // before the return counts as 0, not negative. Only a report's first callback and first key
    // are timed, and a later key counts from that first callback (170 − 140 = 30).
    const Case cases[] = {
        {"a report, its event, its key",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Event, 150, 110}, {S::Key, 160}},
         {{LatencyStage::ReportToEvents, 1, 30},
          {LatencyStage::EventsToCallback, 1, 20},
          {LatencyStage::ReportToCallback, 1, 50},
          {LatencyStage::CallbackToKey, 1, 10},
          {LatencyStage::ReportToKey, 1, 60}}},
        {"reports without events time the pipeline only",
         {{S::Arrives, 100}, {S::Handled, 120}, {S::Arrives, 200}, {S::Handled, 240}},
         {{LatencyStage::ReportToEvents, 2, 40},
          {LatencyStage::EventsToCallback, 0, 0},
          {LatencyStage::ReportToCallback, 0, 0},
          {LatencyStage::CallbackToKey, 0, 0}}},
        {"the host's queue ran before the report thread stamped the service's return",
         {{S::Arrives, 100}, {S::Event, 125, 110}, {S::Handled, 130}},
         {{LatencyStage::EventsToCallback, 1, 0}, {LatencyStage::ReportToCallback, 1, 25}}},
        {"an event delivered after the next report arrived belongs to its own report",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Arrives, 200}, {S::Event, 205, 110}, {S::Handled, 230}},
         {{LatencyStage::ReportToCallback, 1, 105}, {LatencyStage::EventsToCallback, 1, 75}}},
        {"a report's later events and keys count once",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Event, 140, 110}, {S::Event, 150, 110}, {S::Key, 170},
          {S::Key, 190}},
         {{LatencyStage::ReportToCallback, 1, 40}, {LatencyStage::CallbackToKey, 1, 30}}},
        {"a key of a later event of the report counts from the report's first callback",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Event, 140, 110}, {S::Event, 150, 110}, {S::Key, 170}},
         {{LatencyStage::CallbackToKey, 1, 30}, {LatencyStage::ReportToKey, 1, 70}}},
        {"an event no report made (a property write) is not timed, nor its key",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Event, 160, 150}, {S::Key, 170}},
         {{LatencyStage::ReportToCallback, 0, 0}, {LatencyStage::CallbackToKey, 0, 0}}},
        {"a repetition without an event is no key of a report",
         {{S::Arrives, 100}, {S::Handled, 130}, {S::Event, 140, 110}, {S::Key, 150}, {S::Key, 400}},
         {{LatencyStage::CallbackToKey, 1, 10}, {LatencyStage::ReportToKey, 1, 50}}},
        {"an event before any report",
         {{S::Event, 50, 40}, {S::Key, 60}},
         {{LatencyStage::ReportToCallback, 0, 0}, {LatencyStage::CallbackToKey, 0, 0}}},
    };
    // One clock serves every case. A fresh LiveLatency per case keeps one case's stamps out of the
    // next.
    SetClock clock;
    // The host clock is global, so it is reset to null at the end, before this local clock goes
    // away.
    Util::setHostClock(&clock);
    for (const Case& c : cases) {
        LiveLatency latency;
        for (const Step& step : c.steps) {
            // Set before every call, so the stamps taken inside the call read the step's time.
            clock.now = step.at;
            switch (step.kind) {
            case Step::Arrives: latency.reportArriving(step.at); break;
            case Step::Handled: latency.reportHandled(); break;
            case Step::Event:
                // The temporary ref lives until the end of the statement, which covers the call.
                latency.eventDelivered(*eventAt(step.eventMach));
                break;
            case Step::Key: latency.keyWritten(); break;
            }
        }
        for (const Expected& expected : c.expected) {
            const LatencySummary summary = latency.summary(expected.stage);
            EXPECT_EQ(summary.count, expected.count) << c.what << ": " << latencyStageName(expected.stage);
            // The expectation goes through the same conversion the summary uses, so the two match
            // whatever that conversion rounds.
            EXPECT_EQ(summary.maxNs, Util::nanosecondsFromMachTime(expected.maxMach))
                << c.what << ": " << latencyStageName(expected.stage);
        }
    }
    Util::setHostClock(nullptr);
}

// The queue may fall far behind: once the reports have gone round the ring, an event of a report
// no longer kept is not timed against a stranger's stamps.
TEST(LiveLatency, AnEventOfAReportNoLongerKeptIsNotTimed) {
    SetClock clock;
    Util::setHostClock(&clock);
    LiveLatency latency;
    // There are 1000 reports at 100, 200 … 100,000, each returned 10 later. The event stamped 105
    // fits only the first report's window, which the ring has since overwritten. So the event is
    // not timed, while all 1000 pipeline samples still count.
    for (uint64_t i = 1; i <= 1000; ++i) {
        clock.now = i * 100;
        latency.reportArriving(clock.now);
        clock.now += 10;
        latency.reportHandled();
    }
    latency.eventDelivered(*eventAt(105));
    EXPECT_EQ(latency.summary(LatencyStage::ReportToCallback).count, 0u);
    EXPECT_EQ(latency.summary(LatencyStage::ReportToEvents).count, 1000u);
    Util::setHostClock(nullptr);
}

TEST(LiveLatency, LinesNameEachStageInMicroseconds) {
    SetClock clock;
    Util::setHostClock(&clock);
    LiveLatency latency;
    // Under the 1/1 timebase this is 1,000,000 ticks.
    const uint64_t readMach = Util::machTimeFromNanoseconds(1'000'000);
    clock.now = readMach;
    latency.reportArriving(readMach);
    clock.now = readMach + Util::machTimeFromNanoseconds(40);
    latency.reportHandled();
    Util::setHostClock(nullptr);
    // The single sample is 40 ns, which shows as 0.0 us with one decimal. Stages without samples
    // say so instead of printing zeros.
    EXPECT_EQ(latency.text(),
              "latency report-to-events: p50 0.0 us, p99 0.0 us, max 0.0 us (1 sample)\n"
              "latency events-to-callback: no samples\n"
              "latency callback-to-key: no samples\n"
              "latency report-to-callback: no samples\n"
              "latency report-to-key: no samples\n");
    const PropertyValue property = latency.property();
    // The text lists stages in pipeline order, while the property's keys come back sorted.
    EXPECT_EQ(property.keys(), (std::vector<std::string>{"callback-to-key", "events-to-callback", "report-to-callback",
                                                         "report-to-events", "report-to-key"}));  // sorted
    EXPECT_EQ(property.get("report-to-events").get("Count").toUInt64(), 1u);
    // The expectation is compared after a round trip through mach time, so it holds whatever the
    // conversion rounds.
    EXPECT_EQ(property.get("report-to-events").get("MaxNs").toUInt64(),
              Util::nanosecondsFromMachTime(Util::machTimeFromNanoseconds(40)));
}

// Any --latency sets atEnd. A following whole number sets every, in seconds, and a following
// option is not taken as its value. Zero, fractions, negatives and 86401 are rejected as parse
// errors.
TEST(LatencyOption, AtTheEndOrEverySoManySeconds) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        bool atEnd;
        long every;
    };
    const Case cases[] = {
        {{}, true, false, 0},
        {{"--latency"}, true, true, 0},
        {{"--latency", "5"}, true, true, 5},
        {{"--latency=60"}, true, true, 60},
        {{"--latency", "--other"}, true, true, 0},
        {{"--latency", "0"}, false, false, 0},
        {{"--latency", "1.5"}, false, false, 0},
        {{"--latency", "-3"}, false, false, 0},
        {{"--latency", "86401"}, false, false, 0},
    };
    for (const Case& c : cases) {
        CLI::App command;
        LatencyRequest request;
        bool other = false;
        addLatencyOption(command, request);
        command.add_flag("--other", other);
        // CLI11 parses a vector of arguments from the back, so the vector is handed over reversed.
        std::vector<std::string> reversed(c.arguments.rbegin(), c.arguments.rend());
        // Shown joins the arguments in their given order for failure messages.
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        bool accepted = true;
        try {
            command.parse(reversed);
        } catch (const CLI::ParseError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << shown;
        // A rejected parse leaves nothing to check in the request.
        if (!c.accepted) continue;
        EXPECT_EQ(request.atEnd, c.atEnd) << shown;
        EXPECT_EQ(request.every.count(), c.every) << shown;
    }
}

TEST(LatencyOption, LinesWaitForTheWatchOrTheNextLines) {
    LiveLatency latency;
    SessionWatch shortWaits{[] { return false; }};
    shortWaits.timeoutMs = [] { return 20; };
    // The watch's own 20 ms wait is kept, since it is shorter than the 60 s line interval.
    EXPECT_EQ(withLatencyLines(shortWaits, latency, std::chrono::seconds(60)).timeoutMs(), 20);
    SessionWatch untilWoken{[] { return false; }};
    // With a zero interval no lines are due before the end, so the watch's default wait passes
    // through.
    EXPECT_EQ(withLatencyLines(untilWoken, latency, std::chrono::seconds(0)).timeoutMs(), -1);  // only at the end
    // A watch that waits until woken is bounded by the interval, so the wait is positive and at
    // most 60,000 ms.
    const int wait = withLatencyLines(untilWoken, latency, std::chrono::seconds(60)).timeoutMs();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 60'000);
}

}  // namespace
}  // namespace ZeltoTouch::Tools
