// A bounded first-in first-out queue between threads. push blocks while the
// queue is full, pop while it is empty; close ends the stream of items (pop
// gives the ones left, then reports the end) and cancel ends it at once for
// both sides, which is how a failing or abandoned run stops its threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace vo {

template <typename T>
class BlockingQueue {
  public:
    // capacity 0 means unbounded.
    explicit BlockingQueue(size_t capacity) : capacity_(capacity) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // False, without taking item, when the queue was cancelled or closed.
    bool push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] {
            return cancelled_ || closed_ || capacity_ == 0 || items_.size() < capacity_;
        });
        if (cancelled_ || closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // False at the end: closed and drained, or cancelled.
    bool pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return cancelled_ || closed_ || !items_.empty(); });
        return takeLocked(item);
    }

    // As pop, but false at once when no item is waiting.
    bool tryPop(T& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeLocked(item);
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        items_.clear();
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

  private:
    bool takeLocked(T& item) {
        if (cancelled_ || items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace vo
