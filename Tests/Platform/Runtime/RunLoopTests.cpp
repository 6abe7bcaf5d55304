// Run loops with their sources, dispatch queues and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <numeric>
#include <thread>

#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Runtime/Execution/Thread.h"
#include "Platform/Runtime/Execution/TimerSource.h"

namespace ZeltoTouch::Platform {
namespace {

using namespace std::chrono_literals;
// Every task and source uses this mode unless a test uses "other".
const std::string kMode = "kHandleInputReportsRunLoopMode";

TEST(RunLoop, AStopCalledOrQueuedBeforeTheLoopRunsIsHonoured) {
    auto runLoop = RunLoop::current();
    // This covers both ways of stopping early: a stop queued as a task, and a stop called before
    // runInMode.
    for (const bool queued : {true, false}) {
        if (queued) {
            runLoop->perform(kMode, [&] { runLoop->stop(); });
        } else {
            runLoop->stop();
        }
        bool timedOut = false;
        // If the early stop were lost, the loop would run until this 2 s timer stops it and flags
        // the timeout.
        TimerSource watchdog(2s, [&] {
            timedOut = true;
            runLoop->stop();
        });
        watchdog.attach(runLoop, kMode);
        runLoop->runInMode(kMode);
        EXPECT_FALSE(timedOut) << (queued ? "queued" : "called");
    }
}

// The loop runs on a thread of its own, the way the service's input thread does.
TEST(RunLoop, TasksFromAnotherThreadRunInOrderOnTheLoopsThreadWhichAWakeUpKeepsRunning) {
    // The loop thread writes this before signalling published; the main thread reads it only after
    // waiting on published.
    std::shared_ptr<RunLoop> runLoop;
    Semaphore published, finished, done;
    std::thread thread([&] {
        runLoop = RunLoop::current();
        published.signal();
        RunLoop::current()->runInMode(kMode);
        finished.signal();
    });
    published.wait();
    std::vector<int> order;
    std::thread::id taskThread;
    // Five tasks are queued from this thread; they must run in submission order on the loop's
    // thread.
    for (int i = 0; i < 5; ++i) runLoop->perform(kMode, [&, i] { order.push_back(i); });
    runLoop->perform(kMode, [&] {
        taskThread = std::this_thread::get_id();
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(2s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(taskThread, thread.get_id());

    // A bare wake-up does not end runInMode, so the loop is still in kMode afterwards.
    runLoop->wakeUp();
    EXPECT_EQ(runLoop->currentMode(), kMode);
    // The loop ends only through a stop that runs as a task on its own thread.
    runLoop->perform(kMode, [] { RunLoop::current()->stop(); });
    runLoop->wakeUp();
    EXPECT_TRUE(finished.waitFor(2s));
    thread.join();
    // Once runInMode has returned, currentMode is empty.
    EXPECT_EQ(runLoop->currentMode(), "");
}

TEST(RunLoop, TasksAndTimersForAnotherModeWaitUntilTheLoopRunsInItAndTimersRepeatUntilDetached) {
    auto runLoop = RunLoop::current();
    std::vector<std::string> ran;
    int fired = 0;
    // The timer fires every 2 ms while the loop runs in "other", and its third firing stops that
    // loop.
    TimerSource timer(2ms, [&] {
        if (++fired == 3) runLoop->stop();
    });
    timer.attach(runLoop, "other");
    runLoop->perform("other", [&] { ran.push_back("other"); });
    // The stop in this task ends the loop before the next kMode task, so "after stop" stays
    // queued.
    runLoop->perform(kMode, [&] {
        ran.push_back(kMode);
        runLoop->stop();
    });
    runLoop->perform(kMode, [&] { ran.push_back("after stop"); });
    runLoop->runInMode(kMode);
    // Only kMode work has run; the "other" task and the timer are still waiting.
    EXPECT_EQ(ran, std::vector<std::string>{kMode});
    // In "other", the queued task runs and the timer fires three times before stopping the loop.
    runLoop->runInMode("other");
    EXPECT_EQ(ran, (std::vector<std::string>{kMode, "other"}));
    EXPECT_EQ(fired, 3);

    // After detach the timer no longer fires, even once it would be due.
    timer.detach();
    std::this_thread::sleep_for(5ms);  // the timer would be due now
    runLoop->perform("other", [&] { runLoop->stop(); });
    runLoop->runInMode("other");
    EXPECT_EQ(fired, 3);
    runLoop->perform(kMode, [&] { runLoop->stop(); });
    runLoop->runInMode(kMode);  // the task queued behind the first stop was kept, not lost
    EXPECT_EQ(ran, (std::vector<std::string>{kMode, "other", "after stop"}));
}

// The callback resets the only owner, destroying the timer while it runs; the loop must carry on
// to the stop without touching it again.
TEST(RunLoop, ASourceMayDestroyItselfInItsCallback) {
    auto runLoop = RunLoop::current();
    std::unique_ptr<TimerSource> timer;
    timer = std::make_unique<TimerSource>(1ms, [&] {
        timer.reset();
        runLoop->stop();
    });
    timer->attach(runLoop, kMode);
    runLoop->runInMode(kMode);
    EXPECT_EQ(timer, nullptr);
}

TEST(DispatchQueue, RunsTasksInSubmissionOrderOnItsOwnThreadPastOneThatThrowsAndDrainsWhenDestroyed) {
    auto queue = DispatchQueue::create("test.order");
    std::vector<int> order;
    std::atomic<bool> onQueueThread{true};
    // Each task records its index and checks that it runs on the queue's thread. Task 50 throws,
    // and every task after it must still run.
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            order.push_back(i);
            if (!queue->isCurrent()) onQueueThread = false;
            if (i == 50) throw std::runtime_error("boom");
        });
    }
    // barrier returns after every earlier task has finished, so order can be read without a race.
    queue->barrier();
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(onQueueThread);

    bool ran = false;
    queue->sync([&] { queue->sync([&] { ran = true; }); });  // sync on the queue itself runs at once
    EXPECT_TRUE(ran);
    // fromHandle maps a handle back to the same queue, and a null handle gives null.
    EXPECT_EQ(DispatchQueue::fromHandle(queue->handle()), queue);
    EXPECT_EQ(DispatchQueue::fromHandle(nullptr), nullptr);

    std::atomic<int> drained{0};  // destruction runs every submitted task
    for (int i = 0; i < 50; ++i) queue->async([&] { ++drained; });
    // Dropping the last reference runs all 50 pending tasks before returning.
    queue.reset();
    EXPECT_EQ(drained, 50);
}

TEST(DispatchQueue, TheLastReferenceMayGoAwayInsideItsOwnTask) {
    Semaphore done;
    auto queue = DispatchQueue::create("test.self");
    // The task captures its own copy of the queue. After the outer reset it holds the last
    // reference and drops it while running on that queue.
    queue->async([queue, &done]() mutable {
        queue.reset();
        done.signal();
    });
    queue.reset();  // the task now holds the last reference
    EXPECT_TRUE(done.waitFor(2s));
}

TEST(Thread, ADetachedThreadSignalsAcrossAndReportsTheSystemsRealtimeAnswer) {
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.waitFor(1ms));
    std::atomic<int> result{-1}, refused{-1};
    // The thread is never joined, so the semaphore is the only way to learn it has finished.
    startDetachedThread([&] {
        // The call returns 0 on success or an errno value.
        result = setRealtimeRoundRobin(63);
        refused = setRealtimeRoundRobin(1000);  // beyond every priority range
        semaphore.signal();
        semaphore.signal();
    }, "test.realtime");
    // The first wait takes one signal and the 2 s wait takes the second, so the final wait finds
    // the count at zero.
    semaphore.wait();
    EXPECT_TRUE(semaphore.waitFor(2s));  // the semaphore counts both signals
    EXPECT_FALSE(semaphore.waitFor(1ms));
    EXPECT_TRUE(result == 0 || result == EPERM) << result;  // granted as root, refused otherwise
    EXPECT_NE(refused, 0);
}

}  // namespace
}  // namespace ZeltoTouch::Platform
