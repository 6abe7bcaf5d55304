#pragma once

#include <string>
#include <vector>

#include "Host/PropertyValue.h"
#include "Tools/Control/ControlClient.h"

namespace ZeltoTouch::Tools {

// What `zelto-touch ctl` prints on stdout.

// `list`: a line per service (label, node, bus name), or that none runs on `bus`.
void printServices(const std::vector<SensorService>& services, BusKind bus);
// `stats`: a title, then a line per key of a dictionary (or the value as it is).
void printDictionary(const char* title, const PropertyValue& value);
// `reload`: how many settings were written, then each.
void printReloaded(const std::vector<std::string>& applied);
// `follow`: each event of the service until it ends, as replay prints it: its jsonl line as the
// service sent it, or its text line with times counted from the first event followed.
void printFollowedEvents(ControlClient& client, bool jsonLines);

}  // namespace ZeltoTouch::Tools
