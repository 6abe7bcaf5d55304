#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Host/HIDEvent.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Support/Tunables.h"

namespace ZeltoTouch::Tools {

// What the live page shows of a running plug-in. Its algorithm cannot be looked into from here,
// so the feed runs one of its own on the same reports with the same writes (the algorithm is
// exact: the same reports give the same state) for the channels, the trace and why each event
// happened; the events shown are the plug-in's own, as the host is given them.
//
// The report thread only copies a report into a bounded queue; a full queue drops the report and
// the page is told. A worker thread replays the queue and publishes a batch every 50 ms.
class LiveFeed {
public:
    static constexpr size_t kQueueSize = 2048;       // reports, about ten seconds of frames
    static constexpr size_t kMaxReportLength = 128;  // longer reports are no images: dropped

    // originNs: the session's start on the host clock, time 0 of the page.
    LiveFeed(LiveServer& server, std::vector<StateWrite> writes, uint64_t originNs);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // The live page as the server hands it out: no frames yet, the settings in force.
    static std::string page(std::string_view title, const std::vector<StateWrite>& writes);

    // The report thread's part (ReportTap's observer): a copy into the queue, no allocation.
    void addReport(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept;
    // An event as the host was given it, from any thread: published at once, with the wall-clock
    // time of its dispatch.
    void addEvent(const HIDEvent& event);

private:
    struct QueuedReport {
        uint64_t timestampMach = 0;
        uint64_t length = 0;
        std::array<uint8_t, kMaxReportLength> bytes{};
    };
    void run();

    LiveServer& _server;
    const std::vector<StateWrite> _writes;
    const uint64_t _originNs;

    std::mutex _lock;  // guards the queue and _stopping
    std::condition_variable _wake;
    std::vector<QueuedReport> _queue;  // a ring of kQueueSize
    size_t _head = 0;                  // the oldest queued report
    size_t _count = 0;
    bool _stopping = false;
    std::atomic<uint64_t> _droppedReports = 0;

    std::thread _worker;
};

}  // namespace ZeltoTouch::Tools
