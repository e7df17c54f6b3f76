// Worker threads over the ready tasks of several segments' step grids.
#include "common/step_pool.h"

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

void JoinedStepGrid::setSteps(std::vector<Step> steps, const std::vector<double>& weights,
                              double light) {
    steps_ = std::move(steps);
    runs_.clear();
    size_t at = 0;
    for (size_t size : joinLightSteps(weights, light)) {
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
        throw Error(ErrorKind::io, std::string("Error - cannot start worker threads: ") + e.what());
    }
}

StepPool::~StepPool() { stop(); }

void StepPool::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Active& a : grids_) a.frames = 0;  // nothing more starts
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    // Nobody waits for what is left: its futures report a broken promise.
    grids_.clear();
}

std::future<StepGridResult> StepPool::submit(StepGrid& grid) {
    std::future<StepGridResult> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Active a;
        a.grid = &grid;
        a.steps = grid.stepCount();
        a.frames = grid.frameCount();
        a.done.assign(a.steps, 0);
        a.busy.assign(a.steps, 0);
        result = a.result.get_future();
        grids_.push_back(std::move(a));
        finishIfIdle(std::prev(grids_.end()));  // an empty grid is done at once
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
    if (a.running > 0) return;
    for (size_t s = 0; s < a.steps; ++s)
        if (ready(a, s)) return;
    // Nothing runs and nothing can start: every frame below the limit went
    // through every step (a step can always go on until the limit).
    StepGridResult result;
    result.framesDone = a.steps > 0 ? a.done[a.steps - 1] : a.frames;
    result.error = a.error;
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
        if (error) {
            // Frames before this one go on; this one and later ones stop.
            // An earlier frame's failure found later takes the place.
            if (frame < a.frames) {
                a.frames = frame;
                a.error = error;
            }
        } else {
            ++a.done[task.step];
        }
        finishIfIdle(task.grid);
    }
}

}  // namespace vo
