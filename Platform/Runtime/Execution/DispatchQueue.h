#pragma once

#include <asio/bind_allocator.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Host/HIDServicePlugIn.h"

namespace ZeltoTouch::Platform {

// A serial queue: tasks submitted with async run one after another, in submission order, on
// the queue's own thread. Shared by reference count; the last holder's release lets the tasks
// already submitted run and then ends the thread: joining it, or, when the last reference goes
// away inside one of the queue's own tasks, letting it finish on its own.
// A task that throws is logged at error level and the queue goes on with the next one.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Task = std::function<void()>;

    // Room for one submitted task, made beforehand by whoever submits into it, so that a
    // submission allocates nothing: for a real-time thread that hands work over. It holds one
    // pending task at a time and must outlive it; the task's memory is given back as the task
    // starts, so the task itself may hand the storage on to the next submission.
    class TaskStorage {
    public:
        static constexpr size_t kSize = 192;

    private:
        friend class DispatchQueue;
        alignas(std::max_align_t) std::byte _bytes[kSize];
    };

    static std::shared_ptr<DispatchQueue> create(std::string label);
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const noexcept { return _worker->label; }

    void async(Task task);
    // As async, in the order of every other submission, with the task kept in `storage` instead
    // of the heap (a task too large for it is allocated as async's are).
    template <typename Function>
    void asyncInPlace(TaskStorage& storage, Function task) {
        asio::post(_worker->io, asio::bind_allocator(InPlaceAllocator<void>(storage),
                                                     [worker = _worker.get(), task = std::move(task)]() mutable {
                                                         worker->runTask(task);
                                                     }));
    }
    // Runs task on the queue after everything submitted before it and waits for it; on the
    // queue's own thread it runs task at once.
    void sync(const Task& task);
    // Waits until every task submitted before has run.
    void barrier() { sync([] {}); }
    bool isCurrent() const noexcept { return std::this_thread::get_id() == _thread.get_id(); }

    // The opaque host-boundary handle for this queue, and back. fromHandle returns a new owning
    // reference; the handle is valid while some owner keeps the queue alive.
    ZeltoDispatchQueue* handle() noexcept { return reinterpret_cast<ZeltoDispatchQueue*>(this); }
    static std::shared_ptr<DispatchQueue> fromHandle(ZeltoDispatchQueue* handle);

private:
    // What the thread needs; the thread holds it too, so it may outlive the queue object.
    struct Worker {
        explicit Worker(std::string label) : label(std::move(label)) {}
        const std::string label;
        asio::io_context io;

        // Runs a task; one that throws is logged and the queue goes on.
        template <typename Function>
        void runTask(Function& task) const noexcept {
            try {
                task();
            } catch (const std::exception& error) {
                taskThrew(error.what());
            } catch (...) {
                taskThrew(nullptr);
            }
        }
        void taskThrew(const char* what) const noexcept;
    };

    // Hands out a TaskStorage's bytes to the one allocation asio makes for a submission.
    template <typename T>
    struct InPlaceAllocator {
        using value_type = T;
        explicit InPlaceAllocator(TaskStorage& storage) noexcept : storage(&storage) {}
        template <typename U>
        InPlaceAllocator(const InPlaceAllocator<U>& other) noexcept : storage(other.storage) {}

        T* allocate(size_t count) {
            if (count * sizeof(T) <= TaskStorage::kSize && alignof(T) <= alignof(std::max_align_t)) {
                return reinterpret_cast<T*>(storage->_bytes);
            }
            return std::allocator<T>().allocate(count);
        }
        void deallocate(T* block, size_t count) noexcept {
            if (static_cast<void*>(block) != storage->_bytes) std::allocator<T>().deallocate(block, count);
        }
        template <typename U>
        bool operator==(const InPlaceAllocator<U>& other) const noexcept { return storage == other.storage; }

        TaskStorage* storage;
    };

    explicit DispatchQueue(std::string label);

    std::shared_ptr<Worker> _worker;
    asio::executor_work_guard<asio::io_context::executor_type> _work;
    std::thread _thread;
};

}  // namespace ZeltoTouch::Platform
