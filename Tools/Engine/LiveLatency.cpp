#include "Tools/Engine/LiveLatency.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "Host/Format.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"

namespace ZeltoTouch::Tools {

std::string_view latencyStageName(LatencyStage stage) noexcept {
    switch (stage) {
    case LatencyStage::ReportToEvents: return "report-to-events";
    case LatencyStage::EventsToCallback: return "events-to-callback";
    case LatencyStage::CallbackToKey: return "callback-to-key";
    case LatencyStage::ReportToCallback: return "report-to-callback";
    case LatencyStage::ReportToKey: return "report-to-key";
    }
    return "unknown";
}

namespace {

uint64_t machNow() noexcept { return Util::hostClock().machTimeNow(); }

constexpr LatencyStage stageAt(size_t index) noexcept { return static_cast<LatencyStage>(index); }

}  // namespace

void LiveLatency::record(LatencyStage stage, uint64_t fromMach, uint64_t toMach) noexcept {
    // A clock never runs backwards, but a stamp from another thread may be a hair ahead.
    const uint64_t elapsed = toMach > fromMach ? Util::nanosecondsFromMachTime(toMach - fromMach) : 0;
    _stages[static_cast<size_t>(stage)].record(elapsed);
}

void LiveLatency::reportArriving(uint64_t readMach) noexcept {
    const uint64_t index = _arrived.load(std::memory_order_relaxed);
    ReportStamps& report = _reports[index % kReports];
    report.handled.store(0, std::memory_order_relaxed);
    report.read.store(readMach, std::memory_order_relaxed);
    // Published before the service sees the report, so before any event of it reaches the queue.
    _arrived.store(index + 1, std::memory_order_release);
}

void LiveLatency::reportHandled() noexcept {
    const uint64_t arrived = _arrived.load(std::memory_order_relaxed);
    if (arrived == 0) return;
    ReportStamps& report = _reports[(arrived - 1) % kReports];
    const uint64_t now = machNow();
    report.handled.store(now, std::memory_order_release);
    record(LatencyStage::ReportToEvents, report.read.load(std::memory_order_relaxed), now);
}

// The service stamps each event with its report's time, taken after the read and before the
// pipeline ran: the event's report is the latest whose read came before that time. Reports are
// read one after another, so the search only moves forward.
void LiveLatency::eventDelivered(const HIDEvent& event) noexcept {
    const uint64_t now = machNow();
    const uint64_t eventMach = event.timestamp();
    const uint64_t arrived = _arrived.load(std::memory_order_acquire);
    if (arrived == 0) return;
    uint64_t index = std::max(_anyMatched ? _matched : 0, arrived > kReports ? arrived - kReports : 0);
    while (index + 1 < arrived && _reports[(index + 1) % kReports].read.load(std::memory_order_relaxed) <= eventMach) {
        ++index;
    }
    if (_anyMatched && index == _matched) return;  // a later event of a report already counted
    _keyPending = false;
    const ReportStamps& report = _reports[index % kReports];
    const uint64_t read = report.read.load(std::memory_order_relaxed);
    const uint64_t handled = report.handled.load(std::memory_order_acquire);
    // Not an event of this report (the ring moved on, or a property write made it): no sample.
    if (read > eventMach || (handled != 0 && handled < eventMach)) return;
    // The queue may run the callback before the report thread stamps the service's return: the
    // events were there by the time the callback had them.
    const uint64_t eventsMach = handled == 0 ? now : std::min(handled, now);
    record(LatencyStage::EventsToCallback, eventsMach, now);
    record(LatencyStage::ReportToCallback, read, now);
    _matched = index;
    _anyMatched = true;
    _readMach = read;
    _callbackMach = now;
    _keyPending = true;
}

void LiveLatency::keyWritten() noexcept {
    if (!_keyPending) return;
    const uint64_t now = machNow();
    record(LatencyStage::CallbackToKey, _callbackMach, now);
    record(LatencyStage::ReportToKey, _readMach, now);
    _keyPending = false;
}

std::string LiveLatency::text() const {
    std::string lines;
    for (size_t i = 0; i < kLatencyStageCount; ++i) {
        const LatencySummary stage = _stages[i].summary();
        const std::string_view name = latencyStageName(stageAt(i));
        if (stage.count == 0) {
            lines += format("latency %s: no samples\n", name);
            continue;
        }
        lines += format("latency %s: p50 %.1f us, p99 %.1f us, max %.1f us (%ju sample%s)\n", name,
                        static_cast<double>(stage.p50Ns) / 1000.0, static_cast<double>(stage.p99Ns) / 1000.0,
                        static_cast<double>(stage.maxNs) / 1000.0, stage.count, stage.count == 1 ? "" : "s");
    }
    return lines;
}

PropertyValue LiveLatency::property() const {
    std::vector<std::string> names;
    std::vector<PropertyValue> stages;
    for (size_t i = 0; i < kLatencyStageCount; ++i) {
        const LatencySummary stage = _stages[i].summary();
        names.emplace_back(latencyStageName(stageAt(i)));
        stages.push_back(PropertyValue::dictionary({{"Count", PropertyValue::fromUInt64(stage.count)},
                                                    {"P50Ns", PropertyValue::fromUInt64(stage.p50Ns)},
                                                    {"P99Ns", PropertyValue::fromUInt64(stage.p99Ns)},
                                                    {"MaxNs", PropertyValue::fromUInt64(stage.maxNs)}}));
    }
    return PropertyValue::dictionary(names, stages);
}

SessionWatch withLatencyLines(SessionWatch watch, const LiveLatency& latency, std::chrono::seconds every) {
    using Clock = std::chrono::steady_clock;
    if (every.count() <= 0) return watch;
    auto due = std::make_shared<Clock::time_point>(Clock::now() + every);
    watch.timeoutMs = [inner = std::move(watch.timeoutMs), due] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        const int untilLines = static_cast<int>(std::max<int64_t>(left, 0));
        const int wait = inner();
        return wait < 0 ? untilLines : std::min(wait, untilLines);
    };
    watch.tick = [inner = std::move(watch.tick), due, &latency, every] {
        inner();
        if (Clock::now() < *due) return;
        std::fputs(latency.text().c_str(), stderr);
        while (*due <= Clock::now()) *due += every;
    };
    return watch;
}

}  // namespace ZeltoTouch::Tools
