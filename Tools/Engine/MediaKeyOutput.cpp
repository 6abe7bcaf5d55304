/*
 * Turns the plug-in's events into media key taps through uinput. event() runs on the host's queue,
 * while sendDue() and millisecondsUntilDue() run on the main loop. One mutex guards the repeat
 * schedule and the latency pointer between them. The sender is set up for play/pause, volume down,
 * volume up and the hold key.
 */
#include "Tools/Engine/MediaKeyOutput.h"

#include <algorithm>
#include <linux/input.h>
#include <vector>

namespace ZeltoTouch::Tools {

using namespace Platform;

MediaKeyOutput::MediaKeyOutput(unsigned holdKey, std::chrono::milliseconds repeatInterval,
                               const std::string& uinputPath, SignalWatcher& mainLoop)
    : _holdKey(holdKey),
      _sender(std::vector<unsigned>{KEY_PLAYPAUSE, KEY_VOLUMEDOWN, KEY_VOLUMEUP, holdKey}, uinputPath),
      _schedule(repeatInterval),
      _mainLoop(mainLoop) {}

void MediaKeyOutput::started(const LiveStart& start) {
    std::lock_guard lock(_lock);
    _latency = &start.latency;
}

void MediaKeyOutput::event(const HIDEvent& event) {
    const KeyCommand command = keyCommandForEvent(event, _holdKey);
    std::lock_guard lock(_lock);
    // apply() returns the keys due at once. Each one is stamped as written only while a session's
    // latency is attached.
    for (unsigned key : _schedule.apply(command, Clock::now())) {
        send(key);
        if (_latency) _latency->keyWritten();
    }
    // A new repetition shortens the wait, so the main loop is woken to ask millisecondsUntilDue()
    // again.
    if (command.action == KeyAction::PressAndRepeat) _mainLoop.wake();  // the main loop's timeout changed
}

void MediaKeyOutput::sendDue() {
    std::lock_guard lock(_lock);
    if (const auto key = _schedule.keyDue(Clock::now())) send(*key);
}

int MediaKeyOutput::millisecondsUntilDue() const {
    std::lock_guard lock(_lock);
    const auto due = _schedule.nextDue();
    if (!due) return -1;
    // Rounding up keeps the loop from waking before the key is due. For example, 2.3 ms left gives
    // 3, and an overdue key gives a negative wait that is clamped to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return static_cast<int>(std::max<int64_t>(wait.count(), 0));
}

void MediaKeyOutput::finished() {
    std::lock_guard lock(_lock);
    _schedule.apply({KeyAction::StopRepeating, 0}, Clock::now());
    // Clearing the pointer stops later keys from stamping into a session that has ended.
    _latency = nullptr;
}

void MediaKeyOutput::send(unsigned key) {
    if (!_sender.tap(key)) _log.error("Could not send %s through uinput", keyName(key));
}

}  // namespace ZeltoTouch::Tools
