// A fixed set of worker threads that run submitted tasks in submission order
// of starting. Each task's result (or exception) is collected through the
// future submit returns. Destroying the pool drops the tasks not yet started,
// waits for the running ones and joins every thread, so no thread outlives
// it; tasks that run long should watch a cancel flag of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vo {

class WorkerPool {
  public:
    // Throws Error when the threads cannot be started (none is left running).
    explicit WorkerPool(int32_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::future<void> submit(std::function<void()> task);
    int32_t size() const { return static_cast<int32_t>(threads_.size()); }

  private:
    void run();
    void stop() noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vo
