// Worker threads over the ready tasks of several segments' step grids.
#include "common/step_pool.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "common/error.h"

namespace vo {

std::vector<size_t> joinLightSteps(const std::vector<double>& weights, double light) {
    std::vector<size_t> sizes;
    size_t pending = 0;  // light steps waiting for a heavy one
    for (double w : weights) {
        ++pending;
        if (w >= light) {
            sizes.push_back(pending);
            pending = 0;
        }
    }
    if (pending > 0) {
        if (sizes.empty()) {
            sizes.push_back(pending);
        } else {
            sizes.back() += pending;
        }
    }
    return sizes;
}

std::vector<size_t> balancedGroups(const std::vector<double>& weights, size_t groups) {
    const size_t n = weights.size();
    groups = std::max<size_t>(1, std::min(groups, n));
    if (n == 0) return {};
    // best[g][i]: the lightest heaviest run for the first i steps in g runs.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + weights[i];
    std::vector<std::vector<double>> best(groups + 1, std::vector<double>(n + 1, inf));
    std::vector<std::vector<size_t>> cut(groups + 1, std::vector<size_t>(n + 1, 0));
    best[0][0] = 0.0;
    for (size_t g = 1; g <= groups; ++g) {
        for (size_t i = g; i <= n; ++i) {
            for (size_t j = g - 1; j < i; ++j) {
                const double cost = std::max(best[g - 1][j], prefix[i] - prefix[j]);
                if (cost < best[g][i]) {
                    best[g][i] = cost;
                    cut[g][i] = j;
                }
            }
        }
    }
    std::vector<size_t> sizes(groups);
    for (size_t g = groups, i = n; g > 0; --g) {
        sizes[g - 1] = i - cut[g][i];
        i = cut[g][i];
    }
    return sizes;
}

int32_t streamGroups(int32_t threads, const std::vector<double>& weights) {
    if (threads <= 1 || weights.empty()) return 1;
    double total = 0;
    for (double w : weights) total += w;
    // What a stream keeps of its ideal gain, as measured: hand-overs
    // between workers take the rest.
    constexpr double streamEfficiency = 0.6;
    int32_t best = 1;
    double bestSpeed = 1.0;
    const int32_t maxGroups = std::min<int32_t>(threads, static_cast<int32_t>(weights.size()));
    for (int32_t groups = 2; groups <= maxGroups; ++groups) {
        double heaviest = 0;
        size_t at = 0;
        for (size_t size : balancedGroups(weights, static_cast<size_t>(groups))) {
            double run = 0;
            for (size_t i = at; i < at + size; ++i) run += weights[i];
            heaviest = std::max(heaviest, run);
            at += size;
        }
        const double speed = streamEfficiency * total / heaviest;
        if (speed > bestSpeed * 1.03) {  // a clear gain only, else fewer threads
            bestSpeed = speed;
            best = groups;
        }
    }
    return best;
}

void JoinedStepGrid::setSteps(std::vector<Step> steps, const std::vector<size_t>& sizes) {
    steps_ = std::move(steps);
    runs_.clear();
    size_t at = 0;
    for (size_t size : sizes) {
        runs_.emplace_back(at, at + size);
        at += size;
    }
}

void JoinedStepGrid::run(size_t step, size_t frame) {
    for (size_t i = runs_[step].first; i < runs_[step].second; ++i) steps_[i](frame);
}

StepPool::StepPool(int32_t threads) {
    try {
        threads_.reserve(static_cast<size_t>(threads));
        for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error& e) {
        stop();
        throw Error(ErrorKind::io, std::string("Error - cannot start worker threads: ") + e.what(),
                    false);
    }
}

StepPool::~StepPool() { stop(); }

void StepPool::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Active& a : grids_) a.stop = 0;  // nothing more starts
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    // Nobody waits for what is left: its futures report a broken promise.
    grids_.clear();
}

std::list<StepPool::Active>::iterator StepPool::add(StepGrid& grid, bool open,
                                                    std::future<StepGridResult>& result) {
    Active a;
    a.grid = &grid;
    a.steps = grid.stepCount();
    a.frames = open ? 0 : grid.frameCount();
    a.open = open;
    a.done.assign(a.steps, 0);
    a.busy.assign(a.steps, 0);
    result = a.result.get_future();
    grids_.push_back(std::move(a));
    return std::prev(grids_.end());
}

std::future<StepGridResult> StepPool::submit(StepGrid& grid) {
    std::future<StepGridResult> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishIfIdle(add(grid, false, result));  // an empty grid is done at once
    }
    wake_.notify_one();
    return result;
}

bool StepPool::pick(Task& task) {
    bool found = false;
    size_t fewest = 0;
    for (auto it = grids_.begin(); it != grids_.end(); ++it) {
        if (found && it->running >= fewest) continue;
        for (size_t s = it->steps; s-- > 0;) {
            if (ready(*it, s)) {
                task = Task{it, s};
                fewest = it->running;
                found = true;
                break;
            }
        }
        if (found && fewest == 0) break;  // no grid can do better
    }
    return found;
}

void StepPool::finishIfIdle(std::list<Active>::iterator grid) {
    Active& a = *grid;
    if (a.running > 0 || a.open) return;
    for (size_t s = 0; s < a.steps; ++s)
        if (ready(a, s)) return;
    // Nothing runs and nothing can start: every frame below the limit went
    // through every step (a step can always go on until the limit).
    StepGridResult result;
    result.framesDone = finished(a);
    // Handed over, not shared: the exception is then released by whoever
    // takes the result, never by this worker while that thread still reads it.
    result.error = std::move(a.error);
    a.result.set_value(std::move(result));
    grids_.erase(grid);
}

void StepPool::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Task task;
        if (!pick(task)) {
            if (stopping_) return;
            wake_.wait(lock);
            continue;
        }
        Active& a = *task.grid;
        const size_t frame = a.done[task.step];
        a.busy[task.step] = 1;
        ++a.running;
        // Another task may be ready too (a finished task can enable two).
        Task other;
        if (pick(other)) wake_.notify_one();
        StepGrid* grid = a.grid;
        lock.unlock();
        std::exception_ptr error;
        try {
            grid->run(task.step, frame);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        a.busy[task.step] = 0;
        --a.running;
        const bool failed = error != nullptr;
        if (failed) {
            // Frames before this one go on; this one and later ones stop.
            // An earlier frame's failure found later takes the place.
            if (frame < a.stop) {
                a.stop = frame;
                a.error = std::move(error);  // this worker keeps no share of it
            }
        } else {
            ++a.done[task.step];
        }
        // A stream's owner waits for its frames to come out of the last step.
        if (a.open && (failed || task.step + 1 == a.steps)) progress_.notify_all();
        finishIfIdle(task.grid);
    }
}

StepStream::StepStream(StepPool& pool, StepGrid& grid) : pool_(pool) {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    grid_ = pool_.add(grid, true, result_);
}

StepStream::~StepStream() {
    if (finished_) return;
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        grid_->stop = 0;
        grid_->open = false;
        pool_.finishIfIdle(grid_);
    }
    result_.wait();  // the last running task ends it
}

void StepStream::add() {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        ++grid_->frames;
        if (!StepPool::ready(*grid_, 0)) return;
    }
    pool_.wake_.notify_one();
}

bool StepStream::wait(size_t frame) {
    std::unique_lock<std::mutex> lock(pool_.mutex_);
    const StepPool::Active& a = *grid_;
    pool_.progress_.wait(
        lock, [&] { return StepPool::finished(a) > frame || frame >= std::min(a.frames, a.stop); });
    return StepPool::finished(a) > frame;
}

size_t StepStream::finished() {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    return StepPool::finished(*grid_);
}

StepGridResult StepStream::finish() {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        grid_->open = false;
        pool_.finishIfIdle(grid_);
    }
    finished_ = true;
    return result_.get();
}

}  // namespace vo
