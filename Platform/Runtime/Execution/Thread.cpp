/*
 * Wraps pthread calls for the calling thread: naming it, starting detached named threads, and
 * switching it to SCHED_RR.
 */
#include "Platform/Runtime/Execution/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace ZeltoTouch::Platform {

void setCurrentThreadName(const std::string& name) noexcept {
    if (name.empty()) return;
    // Linux caps thread names at 16 bytes including the terminator and refuses longer ones, so the
    // name is cut to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void startDetachedThread(std::function<void()> body, const std::string& name) {
    std::thread([body = std::move(body), name] {
        // The name is set before body runs, so the whole body runs under it.
        setCurrentThreadName(name);
        body();
    }).detach();
}

int setRealtimeRoundRobin(int priority) noexcept {
    sched_param parameters{};
    parameters.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

}  // namespace ZeltoTouch::Platform
