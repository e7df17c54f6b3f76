// A fixed set of worker threads that code several segments at once, each
// segment a grid of tasks: step s of frame f may run once step s-1 has
// finished frame f (it needs that frame's data) and step s has finished
// frame f-1 (it carries state from frame to frame). Any idle worker takes
// any task that is ready, so one segment spreads over several workers as a
// wavefront (step s on frame f while step s+1 is on frame f-1), and many
// segments spread one or two workers each, with no thread tied to a step.
//
// Among the segments with a ready task a worker takes the one with the
// fewest tasks running (the oldest of those), so that segments progress
// evenly; within it, the latest step, which carries a frame on towards its
// end while the frame is still in the worker's cache.
//
// When a task throws, the frames before its frame still finish; no task of a
// later frame starts. Destroying the pool drops the tasks not yet started,
// waits for the running ones and joins every thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vo {

// The work of one segment. run is called for every step and frame, from any
// worker thread but never twice at once for the same step, and for the same
// frame only in step order.
class StepGrid {
  public:
    virtual ~StepGrid() = default;
    virtual size_t stepCount() const = 0;
    virtual size_t frameCount() const = 0;
    virtual void run(size_t step, size_t frame) = 0;
};

// A grid of plain steps, each a function of the frame index, of which runs
// of consecutive ones make one task, as joinLightSteps groups them.
class JoinedStepGrid : public StepGrid {
  public:
    size_t stepCount() const override { return runs_.size(); }
    void run(size_t step, size_t frame) override;

  protected:
    using Step = std::function<void(size_t frame)>;
    // One weight per step.
    void setSteps(std::vector<Step> steps, const std::vector<double>& weights, double light);

  private:
    std::vector<Step> steps_;
    std::vector<std::pair<size_t, size_t>> runs_;  // [first, last + 1) of each task's steps
};

// Joins each step lighter than `light` onto the next heavier one (the last
// light ones onto the one before them), so that no task is too short to be
// worth a hand-over. Returns the number of steps in each run.
std::vector<size_t> joinLightSteps(const std::vector<double>& weights, double light);

struct StepGridResult {
    size_t framesDone = 0;     // the leading frames that went through every step
    std::exception_ptr error;  // from the earliest frame that failed, if one did
};

class StepPool {
  public:
    // Throws Error when the threads cannot be started (none is left running).
    explicit StepPool(int32_t threads);
    ~StepPool();
    StepPool(const StepPool&) = delete;
    StepPool& operator=(const StepPool&) = delete;

    // grid must stay alive until the future is ready (or the pool is gone).
    std::future<StepGridResult> submit(StepGrid& grid);
    int32_t size() const { return static_cast<int32_t>(threads_.size()); }

  private:
    struct Active {
        StepGrid* grid = nullptr;
        size_t steps = 0;
        size_t frames = 0;         // no task of frame >= frames starts (lowered by a failure)
        std::vector<size_t> done;  // per step: frames finished
        std::vector<char> busy;    // per step: a task is running
        size_t running = 0;
        std::exception_ptr error;  // of the task at frame `frames`, once one failed
        std::promise<StepGridResult> result;
    };
    struct Task {
        std::list<Active>::iterator grid;
        size_t step = 0;
    };

    bool ready(const Active& a, size_t s) const {
        return !a.busy[s] && a.done[s] < a.frames && (s == 0 || a.done[s - 1] > a.done[s]);
    }
    bool pick(Task& task);
    void finishIfIdle(std::list<Active>::iterator grid);
    void run();
    void stop() noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Active> grids_;  // in submission order
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vo
