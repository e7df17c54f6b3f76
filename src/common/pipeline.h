// A pipeline of steps over a stream of items, one thread per group of
// consecutive steps, with a short bounded queue between groups: while group
// g works on item i, group g+1 works on item i-1. Items keep their order.
//
// An item that a step fails on carries the exception onwards (later steps
// skip it), so the consumer meets the failure in item order, after every
// item before it. Destroying the pipeline cancels the queues and joins its
// threads, also while items are still inside.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/blocking_queue.h"

namespace vo {

// Splits steps of the given weights into at most `groups` runs of
// consecutive steps so that the heaviest run is as light as it can be.
// Returns the number of steps in each run (none empty).
std::vector<size_t> balancedGroups(const std::vector<double>& weights, size_t groups);

// How many threads a pipeline over steps of the given weights should use,
// at most `threads`: as many as still give a clear gain, given that the
// heaviest run of steps sets the pace.
int32_t pipelineGroups(int32_t threads, const std::vector<double>& weights);

// The processors this process may run on (at least 1): its affinity mask,
// lowered to a cgroup CPU quota where one is set.
int32_t hardwareThreads();

// Item needs a member `std::exception_ptr error`.
template <typename Item>
class Pipeline {
  public:
    using Step = std::function<void(Item&)>;

    // Each entry of groups is run, in order, by one thread. Throws
    // std::system_error when a thread cannot be started (after stopping the
    // ones that were).
    Pipeline(std::vector<std::vector<Step>> groups, size_t queueCapacity) {
        queues_.push_back(std::make_unique<BlockingQueue<Item>>(queueCapacity));
        for (size_t g = 0; g < groups.size(); ++g) {
            // The last queue, read by the consumer, is unbounded: the
            // producer and the consumer are the same thread, which must never
            // block on a full output while it pushes.
            const size_t capacity = g + 1 == groups.size() ? 0 : queueCapacity;
            queues_.push_back(std::make_unique<BlockingQueue<Item>>(capacity));
        }
        try {
            for (size_t g = 0; g < groups.size(); ++g)
                threads_.emplace_back(&Pipeline::run, this, std::move(groups[g]), g);
        } catch (...) {
            stop();
            throw;
        }
    }

    ~Pipeline() { stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Blocks while the first queue is full. False when the pipeline stopped.
    bool push(Item&& item) { return queues_.front()->push(std::move(item)); }
    // No more items will be pushed.
    void close() { queues_.front()->close(); }
    // The next item in order; false once every item is out.
    bool pop(Item& item) { return queues_.back()->pop(item); }
    bool tryPop(Item& item) { return queues_.back()->tryPop(item); }

  private:
    void run(std::vector<Step> steps, size_t g) {
        BlockingQueue<Item>& in = *queues_[g];
        BlockingQueue<Item>& out = *queues_[g + 1];
        Item item;
        while (in.pop(item)) {
            for (const Step& step : steps) {
                if (item.error) break;
                try {
                    step(item);
                } catch (...) {
                    item.error = std::current_exception();
                }
            }
            if (!out.push(std::move(item))) return;
        }
        out.close();
    }

    void stop() noexcept {
        for (auto& queue : queues_) queue->cancel();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
    }

    std::vector<std::unique_ptr<BlockingQueue<Item>>> queues_;
    std::vector<std::thread> threads_;
};

}  // namespace vo
