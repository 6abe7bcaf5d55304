#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Host/HIDEvent.h"
#include "Tools/Engine/LiveSession.h"
#include "Tools/Engine/OfflineSession.h"
#include "Tools/Engine/ReportQueueSource.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {

// What the live page shows of a running plug-in, as an observer of its live session. The
// plug-in's algorithm cannot be looked into from here, so the feed replays the session's reports,
// with the session's writes, through a session of its own on a worker thread (the algorithm is
// exact: the same reports give the same state) for the channels, the trace and why each event
// happened; the events shown are the plug-in's own, as the host is given them.
//
// The report thread only queues a report (ReportQueueSource); the worker publishes a batch
// every 50 ms, and tells the page when the queue was full and reports were dropped.
class LiveFeed final : public LiveObserver {
public:
    explicit LiveFeed(LiveServer& server) : _server(server) {}
    ~LiveFeed() override;
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // The live page as the server hands it out: no frames yet, the settings in force.
    static std::string page(std::string_view title, const std::vector<StateWrite>& writes);

    // Time 0 of the page is the session's origin; the worker starts here.
    void started(const LiveStart& start) override;
    // An event as the host was given it: published at once, with the wall-clock time of its dispatch.
    void event(const HIDEvent& event) override;
    bool wantsReports() const override { return true; }
    void report(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept override;

private:
    void publishBatch();

    LiveServer& _server;
    std::atomic<uint64_t> _originNs = 0;
    InspectTrace _trace;            // the worker's only
    uint64_t _droppedReported = 0;  // the worker's only
    ReportQueueSource* _reports = nullptr;  // owned by _session; set before the first report
    std::optional<OfflineSession> _session;
    std::thread _worker;
};

}  // namespace ZeltoTouch::Tools
