#pragma once

#include <cstdint>
#include <vector>

#include "Host/HIDEvent.h"
#include "Tools/Engine/SessionObserver.h"

namespace ZeltoTouch::Tools {

// An event of a session, with the recorded time of the frame that produced it.
struct CollectedEvent {
    HIDEventRef event;
    uint64_t timestampNs = 0;
};

// Keeps every event a session produces, in order.
class EventCollector final : public SessionObserver {
public:
    void frame(const DeliveredFrame& delivered) override {
        for (const HIDEventRef& event : delivered.events) {
            if (event) _events.push_back({event, delivered.frame.timestamp});
        }
    }
    bool eventsOnly() const noexcept override { return true; }

    const std::vector<CollectedEvent>& events() const noexcept { return _events; }

private:
    std::vector<CollectedEvent> _events;
};

}  // namespace ZeltoTouch::Tools
