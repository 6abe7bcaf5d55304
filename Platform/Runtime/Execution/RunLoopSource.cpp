/*
 * Ties a source's asio wait to a run loop and mode, turning each firing into one queued run-loop
 * task that calls the callback and re-arms.
 */
#include "Platform/Runtime/Execution/RunLoopSource.h"

namespace ZeltoTouch::Platform {

void RunLoopSource::attach(std::shared_ptr<RunLoop> runLoop, std::string mode) {
    // Re-attaching first drops the old wait and token.
    detach();
    _runLoop = std::move(runLoop);
    _mode = std::move(mode);
    // A fresh token means completions from an earlier attachment stay ignored.
    _alive = std::make_shared<char>();
    _callbackPending = false;
    startWaiting(_runLoop->ioContext());
}

void RunLoopSource::detach() {
    if (!_runLoop) return;
    _alive.reset();
    stopWaiting();
    _runLoop.reset();
}

void RunLoopSource::fired() {
    if (rearmsBeforeCallback()) rearm();
    // While a callback is queued, further firings add nothing.
    if (_callbackPending) return;
    _callbackPending = true;
    _runLoop->perform(_mode, [this, alive = std::weak_ptr<void>(_alive)] {
        if (alive.expired()) return;
        _callbackPending = false;
        // A copy keeps the function alive if the callback destroys this source.
        const auto callback = _callback;  // the callback may destroy this source
        callback();
        // Re-arms only if the callback left the source attached.
        if (!alive.expired() && !rearmsBeforeCallback()) rearm();
    });
}

}  // namespace ZeltoTouch::Platform
