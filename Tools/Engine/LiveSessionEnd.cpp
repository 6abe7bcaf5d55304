/*
 * Loops on the signal watcher. It checks for the source's end before each wait and ticks after
 * each wake-up. It then drains the pending signals, saving on SIGUSR1 and returning on any other
 * signal.
 */
#include "Tools/Engine/LiveSessionEnd.h"

#include <csignal>

namespace ZeltoTouch::Tools {

SessionEnd waitForEnd(Platform::SignalWatcher& signals, const SessionWatch& watch) {
    for (;;) {
        if (watch.sourceEnded()) return {};
        signals.wait(watch.timeoutMs());
        watch.tick();
        while (const int signal = signals.takeSignal()) {
            if (signal != SIGUSR1) return {signal};
            if (watch.saveNow) watch.saveNow();
        }
    }
}

}  // namespace ZeltoTouch::Tools
