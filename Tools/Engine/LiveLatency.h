#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Host/HIDEvent.h"
#include "Host/PropertyValue.h"
#include "Tools/Engine/LatencyHistogram.h"
#include "Tools/Engine/LiveSessionEnd.h"

namespace ZeltoTouch::Tools {

// Where a report's time goes on its way to a media key. Each report is stamped when its read
// returns (the time the sensor gives it) and when the pipeline has its events (the service has
// returned from the report, its events handed to the host's queue); each event when the host's
// callback runs; each key when uinput has it.
enum class LatencyStage : size_t {
    ReportToEvents,    // every report: the read's return to the pipeline's end
    EventsToCallback,  // the first event of a report: the hop to the host's queue
    CallbackToKey,     // the first key of an event: the media key written to uinput
    ReportToCallback,  // the two first stages together: the read's return to the callback
    ReportToKey,       // what a person waits for: the read's return to the key
};
inline constexpr size_t kLatencyStageCount = 5;
// "report-to-events", "events-to-callback", ...: the names in the lines and the control interface.
std::string_view latencyStageName(LatencyStage stage) noexcept;

// The live session's latency, stage by stage. The report thread and the host's queue stamp into
// preallocated storage without waiting or allocating; the percentiles are read on any other
// thread, at any time. The session attaches it before every other observer, so that a report's
// stamps come before any observer's work on it.
class LiveLatency {
public:
    // The report thread, as the sensor hands the report over: readMach is when its read returned.
    void reportArriving(uint64_t readMach) noexcept;
    // The report thread, once the service has returned from the report.
    void reportHandled() noexcept;
    // The host's queue, as the callback is given each event.
    void eventDelivered(const HIDEvent& event) noexcept;
    // The host's queue, once a key of the last event delivered is written to uinput.
    void keyWritten() noexcept;

    LatencySummary summary(LatencyStage stage) const noexcept { return _stages[static_cast<size_t>(stage)].summary(); }
    // A line per stage, for stderr:
    // "latency report-to-events: p50 12.3 us, p99 40.1 us, max 95.0 us (1234 samples)", or
    // "latency callback-to-key: no samples".
    std::string text() const;
    // The control interface's statistics: per stage name, Count, P50Ns, P99Ns and MaxNs.
    PropertyValue property() const;

private:
    struct ReportStamps {
        std::atomic<uint64_t> read{0};
        std::atomic<uint64_t> handled{0};  // 0 until the service has returned
    };
    static constexpr uint64_t kReports = 256;  // how far the host's queue may fall behind the reports

    void record(LatencyStage stage, uint64_t fromMach, uint64_t toMach) noexcept;

    std::array<LatencyHistogram, kLatencyStageCount> _stages;
    std::array<ReportStamps, kReports> _reports;
    std::atomic<uint64_t> _arrived{0};  // reports so far; written by the report thread only

    // The host's queue only: which report the last event came from, when its callback ran and
    // whether a key has been written for it yet.
    uint64_t _matched = 0;
    bool _anyMatched = false;
    uint64_t _readMach = 0;
    uint64_t _callbackMach = 0;
    bool _keyPending = false;
};

// The watch with the latency lines added to stderr every `every`, between its own wake-ups; the
// watch as it is when `every` is 0.
SessionWatch withLatencyLines(SessionWatch watch, const LiveLatency& latency, std::chrono::seconds every);

}  // namespace ZeltoTouch::Tools
