#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "Platform/Linux/SignalWatcher.h"

namespace ZeltoTouch::Platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool blockedNow(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Blocked while a watcher lives, a signal waits for it instead of ending the test process.
TEST(SignalWatcher, BlocksTheWatchedSignalsWhileItLivesAndTakesThemInTurn) {
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) {
        ASSERT_FALSE(blockedNow(signal)) << signal;
        {
            SignalWatcher watcher;
            EXPECT_TRUE(blockedNow(signal)) << signal;
            EXPECT_FALSE(blockedNow(SIGUSR2));
            ASSERT_EQ(::raise(signal), 0);
            watcher.wait(-1);
            EXPECT_EQ(watcher.takeSignal(), signal);
            EXPECT_EQ(watcher.takeSignal(), 0);
        }
        EXPECT_FALSE(blockedNow(signal)) << signal;
    }
}

// Wake-ups do not pile up: two before a wait are both spent by it, so the next runs to its timeout.
TEST(SignalWatcher, AWakeUpFromAnotherThreadEndsOneWaitWithoutASignal) {
    SignalWatcher watcher;
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        watcher.wake();
    });
    watcher.wait(-1);
    waker.join();
    EXPECT_EQ(watcher.takeSignal(), 0);

    watcher.wake();
    watcher.wake();
    watcher.wait(-1);
    const auto start = Clock::now();
    watcher.wait(30);
    EXPECT_GE(Clock::now() - start, 25ms);
}

}  // namespace
}  // namespace ZeltoTouch::Platform
