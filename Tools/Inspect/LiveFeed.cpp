#include "Tools/Inspect/LiveFeed.h"

#include <chrono>

#include "Host/Format.h"
#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Inspect/InspectPage.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Output/EventNames.h"

namespace ZeltoTouch::Tools {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(50);

// Milliseconds with microsecond precision, as the page's other times.
double millisecondsSince(uint64_t originNs, uint64_t ns) {
    return static_cast<double>(static_cast<int64_t>(ns - originNs) / 1000) / 1000.0;
}

}  // namespace

LiveFeed::LiveFeed(LiveServer& server, std::vector<StateWrite> writes, uint64_t originNs)
    : _server(server), _writes(std::move(writes)), _originNs(originNs), _queue(kQueueSize) {
    _worker = std::thread([this] { run(); });
}

LiveFeed::~LiveFeed() {
    {
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    _worker.join();
}

std::string LiveFeed::page(std::string_view title, const std::vector<StateWrite>& writes) {
    InspectTrace empty;
    empty.setOverrides(writes);
    const std::string data = empty.json("live", RecordingSummary(2), PropertyValue());
    return inspectPage(title, "{\"live\":true," + data.substr(1));
}

void LiveFeed::addReport(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept {
    std::lock_guard lock(_lock);
    if (length > kMaxReportLength || _count == _queue.size()) {
        _droppedReports.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    QueuedReport& slot = _queue[(_head + _count++) % _queue.size()];
    slot.timestampMach = timestampMach;
    slot.length = length;
    std::copy(bytes, bytes + length, slot.bytes.begin());
}

void LiveFeed::addEvent(const HIDEvent& event) {
    const uint64_t ns = Util::nanosecondsFromMachTime(event.timestamp());
    const auto dispatched = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::string json = format(R"({"t":%.3f,"ns":"%ju","kind":"%s")", millisecondsSince(_originNs, ns),
                              static_cast<uintmax_t>(ns), eventKind(event));
    if (hasRegion(event)) {
        appendFormat(json, R"(,"region":%jd,"regionName":"%s","frame":%jd)", static_cast<intmax_t>(regionOf(event)),
                     regionName(regionOf(event)),
                     static_cast<intmax_t>(event.integerValue(kHIDEventFieldDigitizerFrameNumber)));
    }
    appendFormat(json, R"(,"dispatchedMs":%jd})", static_cast<intmax_t>(dispatched.count()));
    _server.publish("event", json);
}

void LiveFeed::run() {
    Pipeline pipeline;
    for (const StateWrite& write : _writes) pipeline.setState(0, write.key, write.value);
    HIDEventList frameEvents;
    pipeline.hidEventsProbe = std::make_shared<std::function<void(uint64_t, const HIDEventList&)>>(
        [&frameEvents](uint64_t, const HIDEventList& events) { frameEvents = events; });
    InspectTrace trace;
    std::vector<QueuedReport> taken;
    uint64_t droppedReported = 0;

    for (;;) {
        {
            std::unique_lock lock(_lock);
            _wake.wait_for(lock, kBatchInterval, [this] { return _stopping; });
            if (_stopping) return;
            taken.clear();
            for (; _count > 0; --_count, _head = (_head + 1) % _queue.size()) taken.push_back(_queue[_head]);
        }
        for (const QueuedReport& report : taken) {
            frameEvents.clear();
            pipeline.handleInputReport(report.timestampMach, report.bytes.data(), report.length);
            const auto image = InputReport::Image::parse(report.bytes.data(), report.length);
            const uint64_t ns = Util::nanosecondsFromMachTime(report.timestampMach);
            trace.addEvents(ns, frameEvents, pipeline.algs(), image ? std::optional(image->timestampMs) : std::nullopt);
            if (image) trace.addImage(ns, *image, pipeline.algs());
        }
        if (!trace.images().empty() || !trace.events().empty()) {
            _server.publish("frames", trace.timelineJSON(_originNs));
            trace.clear();
        }
        if (const uint64_t dropped = _droppedReports.load(); dropped != droppedReported) {
            _server.publish("status", format(R"({"droppedReports":%ju})", static_cast<uintmax_t>(dropped)));
            droppedReported = dropped;
        }
    }
}

}  // namespace ZeltoTouch::Tools
