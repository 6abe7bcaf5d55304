#include "Tools/Control/FollowedPage.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Host/Format.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/Tunables.h"
#include "Tools/Control/FollowedEvent.h"
#include "Tools/Inspect/LiveFeed.h"
#include "Tools/Inspect/LiveServer.h"

namespace ZeltoTouch::Tools {
namespace {

// Every writable key's value in the running plug-in: what the page's replay must begin with to
// show what the plug-in computes. A key the service does not answer keeps its default.
std::vector<StateWrite> settingsInForce(ControlClient& client) {
    std::vector<StateWrite> writes;
    for (const std::string& key : writableKeyNames()) {
        try {
            writes.push_back({key, client.get(key)});
        } catch (const std::runtime_error&) {
        }
    }
    return writes;
}

}  // namespace

void serveFollowedService(ControlClient& client, ListeningSocket socket, const ServeOptions& options) {
    const std::string label = client.service().label;
    const std::vector<StateWrite> writes = settingsInForce(client);
    // The feed goes before the server it publishes to.
    LiveServer server(std::move(socket), LiveFeed::page(format("ZeltoTouch live: %s", label), writes),
                      serverOptions(options));
    LiveFeed feed(server);
    LiveLatency unmeasured;  // the service measures its own; nothing here stamps it
    feed.started({Util::hostClock().machTimeNow(), writes, unmeasured});
    client.follow(
        [&feed](const EventFields& fields) {
            if (const HIDEventRef event = eventFromFields(fields)) feed.event(*event);
        },
        [&feed](uint64_t timestampNs, std::span<const uint8_t> report) {
            feed.report(report.data(), report.size(), Util::machTimeFromNanoseconds(timestampNs));
        },
        [&] {
            printText(stderr, "%sServing %s; the service's end or SIGINT ends\n", serveAnnouncement(server), label);
        });
}

}  // namespace ZeltoTouch::Tools
