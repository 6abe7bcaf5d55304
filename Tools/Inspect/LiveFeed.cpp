/*
 * Mirrors a running plug-in's live session onto the live page. started() creates a
 * ReportQueueSource whose callback is publishBatch, hands it to an OfflineSession attached to
 * _trace, and runs that session on a worker thread. report() only queues bytes on the report
 * thread. event() formats and publishes each host event at once on the caller's thread.
 * publishBatch runs on the worker, where it sends the accumulated frames and any change in the
 * dropped-report count. started() must come before any report(), because it is what sets _reports.
 */
#include "Tools/Inspect/LiveFeed.h"

#include <chrono>

#include "Host/Format.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Inspect/InspectPage.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Inspect/PageEventJSON.h"

namespace ZeltoTouch::Tools {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(50);

}  // namespace

LiveFeed::~LiveFeed() {
    // A feed that never started has no worker and a null _reports, so it returns before touching
    // either. stop() comes before join() so that the session's run() can return.
    if (!_worker.joinable()) return;
    _reports->stop();
    _worker.join();
}

std::string LiveFeed::page(std::string_view title, const std::vector<StateWrite>& writes) {
    InspectTrace empty;
    empty.setOverrides(writes);
    // json() writes an object, so dropping its first character, the opening brace, lets
    // "live":true become the first member; {"a":1} turns into {"live":true,"a":1}.
    const std::string data = empty.json("live", RecordingSummary(2), PropertyValue());
    return inspectPage(title, "{\"live\":true," + data.substr(1));
}

void LiveFeed::started(const LiveStart& start) {
    _originNs = Util::nanosecondsFromMachTime(start.originMach);
    auto reports = std::make_unique<ReportQueueSource>(kBatchInterval, [this] { publishBatch(); });
    // The raw pointer is taken before the unique_ptr moves into the session, which owns the queue
    // from then on.
    _reports = reports.get();
    _session.emplace(std::move(reports), start.writes);
    // Attaching the trace means the replay fills _trace, which publishBatch then reads on the same
    // worker thread.
    _session->attach(_trace);
    _worker = std::thread([this] { _session->run(); });
}

void LiveFeed::report(const uint8_t* bytes, uint64_t length, uint64_t timestampMach) noexcept {
    _reports->add(bytes, length, timestampMach);
}

void LiveFeed::event(const HIDEvent& event) {
    const auto dispatched = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    rapidjson::StringBuffer buffer;
    PageWriter writer(buffer);
    startEventObject(writer, eventJSONFields(event, Util::nanosecondsFromMachTime(event.timestamp())), _originNs);
    writer.Key("dispatchedMs");  // wall-clock, for the page to tell how late the event reached it
    writer.Int64(dispatched.count());
    writer.EndObject();
    _server.publish("event", {buffer.GetString(), buffer.GetSize()});
}

void LiveFeed::publishBatch() {
    // Frames go out only when something has accumulated, and clearing afterwards means each batch
    // carries only what is new since the last one.
    if (!_trace.images().empty() || !_trace.events().empty()) {
        _server.publish("frames", _trace.timelineJSON(_originNs));
        _trace.clear();
    }
    // A status message goes out only when the count differs from the last one sent, not every 50
    // ms.
    if (const uint64_t dropped = _reports->droppedReports(); dropped != _droppedReported) {
        _server.publish("status", format(R"({"droppedReports":%ju})", static_cast<uintmax_t>(dropped)));
        _droppedReported = dropped;
    }
}

}  // namespace ZeltoTouch::Tools
