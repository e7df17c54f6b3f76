// Worker threads over one task queue.
#include "common/worker_pool.h"

#include <system_error>

#include "vo/error.h"

namespace vo {

// Runs submitted functions on a fixed group of threads. submit queues a wrapped task under mutex_
// and wakes one worker; the workers loop in run, taking tasks from the front and running them with
// the lock released. stop ends the loops and joins the threads.
WorkerPool::WorkerPool(int32_t threads) {
    try {
        threads_.reserve(static_cast<size_t>(threads));
        for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error& e) {
        // The destructor does not run after a throwing constructor, and destroying a joinable
        // thread would terminate the program.
        stop();
        throw Error(std::string("Error - cannot start worker threads: ") + e.what());
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();  // their futures report a broken promise, and nobody waits for them
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

std::future<void> WorkerPool::submit(std::function<void()> task) {
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> result = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return result;
}

void WorkerPool::run() {
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Testing the state under the lock catches a notify sent before this wait began and
            // ignores spurious wake-ups.
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();  // an exception is stored in the task's future
    }
}

}  // namespace vo
