/*
 * Runs the serial queue on an asio io_context driven by one dedicated thread. The work guard keeps
 * run() going while the queue object exists. The thread holds its own reference to the Worker, so
 * the context and label stay valid if the thread is detached and outlives the queue.
 */
#include "Platform/Runtime/Execution/DispatchQueue.h"

#include <exception>

#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Runtime/Execution/Thread.h"
#include "Shared/Util/Log.h"

namespace ZeltoTouch::Platform {

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label)));
}

DispatchQueue::DispatchQueue(std::string label)
    : _worker(std::make_shared<Worker>(std::move(label))),
      _work(asio::make_work_guard(_worker->io)),
      _thread([worker = _worker] {
          setCurrentThreadName(worker->label);
          worker->io.run();
      }) {}

DispatchQueue::~DispatchQueue() {
    _work.reset();  // run() returns once the submitted tasks are done
    // A thread cannot join itself. When the last reference drops inside one of the queue's tasks,
    // the thread is detached and finishes the remaining tasks on its own Worker.
    if (isCurrent()) {
        _thread.detach();
    } else {
        _thread.join();
    }
}

void DispatchQueue::async(Task task) {
    asio::post(_worker->io, [worker = _worker.get(), task = std::move(task)] { worker->runTask(task); });
}

void DispatchQueue::sync(const Task& task) {
    if (isCurrent()) {
        _worker->runTask(task);
        return;
    }
    // The semaphore and the referenced task live in this frame, and waiting until the task signals
    // keeps both valid for the whole run.
    Semaphore done;
    async([&] {
        _worker->runTask(task);
        done.signal();
    });
    done.wait();
}

std::shared_ptr<DispatchQueue> DispatchQueue::fromHandle(ZeltoDispatchQueue* handle) {
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<DispatchQueue*>(handle)->shared_from_this();
}

void DispatchQueue::Worker::taskThrew(const char* what) const noexcept {
    try {
        if (what != nullptr) {
            Log("DispatchQueue").error("Task on queue %s threw: %s", label, what);
        } else {
            Log("DispatchQueue").error("Task on queue %s threw a non-standard exception", label);
        }
    } catch (...) {
        // The log could not take the line; the queue goes on all the same.
    }
}

}  // namespace ZeltoTouch::Platform
