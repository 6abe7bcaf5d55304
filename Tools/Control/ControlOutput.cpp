/*
 * Turns what ControlClient returns into the text `zelto-touch ctl` prints: the service list, a
 * property dictionary, the outcome of a reload and a stream of followed events. Each function
 * writes its result to stdout with printText. printFollowedEvents is the one that drives the
 * client: it blocks in follow until the service ends, and prints a line on stderr once following
 * begins.
 */
#include "Tools/Control/ControlOutput.h"

#include <optional>

#include "Shared/Util/MachTime.h"
#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/Control/FollowedEvent.h"
#include "Tools/Formats/EventLines.h"
#include "Tools/Formats/JSONLine.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {

void printServices(const std::vector<SensorService>& services, BusKind bus) {
    if (services.empty()) printText(stdout, "No ZeltoTouch service runs on %s\n", busDescription(bus));
    for (const SensorService& service : services) {
        // An empty device marks a simulated sensor, so the node column shows (simulated) in its
        // place. The label and node columns are padded to at least 12 and 16 characters.
        printText(stdout, "%-12s %-16s %s\n", service.label,
                  service.device.empty() ? std::string("(simulated)") : service.device, service.busName);
    }
}

void printDictionary(const char* title, const PropertyValue& value) {
    printText(stdout, "%s:\n", title);
    if (!value.isDictionary()) {
        printText(stdout, "  %s\n", plainValueText(value));
        return;
    }
    for (const std::string& key : value.keys()) printText(stdout, "  %-28s %s\n", key, plainValueText(value.get(key)));
}

void printReloaded(const std::vector<std::string>& applied) {
    // The plural follows the count: 1 gives "1 setting", while 0 or 3 give "settings".
    printText(stdout, "Reloaded the tuning files: %zu setting%s\n", applied.size(), applied.size() == 1 ? "" : "s");
    for (const std::string& line : applied) printText(stdout, "  %s\n", line);
}

void printFollowedEvents(ControlClient& client, bool jsonLines) {
    std::optional<uint64_t> firstNs;
    client.follow(
        [&](const EventFields& fields) {
            const HIDEventRef event = eventFromFields(fields);
            // Fields that do not decode to an event print no line and leave the first time unset.
            if (!event) return;
            const uint64_t timeNs = Util::nanosecondsFromMachTime(event->timestamp());
            // Text lines count time from the first event decoded. Events at 5000 ns and 7000 ns
            // print as 0 and 2000.
            if (!firstNs) firstNs = timeNs;
            JSONLine line;
            for (const auto& [key, value] : fields) line.add(key, value);
            printText(stdout, "%s\n", jsonLines ? line.text() : eventTextLine(*event, timeNs - *firstNs));
        },
        nullptr,
        [&] { printText(stderr, "Following %s; the service's end or SIGINT ends\n", client.service().label); });
}

}  // namespace ZeltoTouch::Tools
