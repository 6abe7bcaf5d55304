#pragma once

#include "Tools/Control/ControlClient.h"
#include "Tools/Inspect/ListeningSocket.h"
#include "Tools/Inspect/ServeOption.h"

namespace ZeltoTouch::Tools {

// `ctl serve`: the live page of a running service, as `demo --serve` shows it, fed by following
// the service (its events and image reports) over the bus; the page's own replay starts from the
// settings in force when it begins. Serves until the service ends; throws std::runtime_error as
// the client does.
void serveFollowedService(ControlClient& client, ListeningSocket socket, const ServeOptions& options);

}  // namespace ZeltoTouch::Tools
