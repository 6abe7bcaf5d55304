#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Linux/MediaKeys.h"
#include "Platform/Linux/SignalWatcher.h"
#include "Platform/Linux/UinputKeySender.h"
#include "Shared/Util/Log.h"
#include "Tools/Engine/LiveSession.h"

namespace ZeltoTouch::Tools {

// Gestures to media keys through uinput: the key presses of each event at once, repetitions
// when due. Events arrive on the host's queue, repetitions come from the main loop; one lock
// serialises both.
class MediaKeyOutput final : public LiveObserver {
public:
    using Clock = Platform::KeyRepeatSchedule::Clock;

    // mainLoop is woken when a new repetition changes how long it may wait.
    MediaKeyOutput(unsigned holdKey, std::chrono::milliseconds repeatInterval, const std::string& uinputPath,
                   Platform::SignalWatcher& mainLoop);

    // Stamps each key an event sends into the session's latency.
    void started(const LiveStart& start) override;
    void event(const HIDEvent& event) override;
    // A hold that an unplugged sensor cut short must not go on repeating.
    void finished() override;

    void sendDue();
    // Milliseconds until the next repetition is due, -1 when none is: how long the main loop may wait.
    int millisecondsUntilDue() const;

private:
    void send(unsigned key);

    const unsigned _holdKey;
    Platform::UinputKeySender _sender;
    Platform::KeyRepeatSchedule _schedule;
    Platform::SignalWatcher& _mainLoop;
    mutable std::mutex _lock;
    LiveLatency* _latency = nullptr;  // the running session's; null between sessions
    Log _log{"MediaKeys"};
};

}  // namespace ZeltoTouch::Tools
