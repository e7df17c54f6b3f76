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
// A grid's frames may also come one by one, as a stream (StepStream): a
// stream of one segment that runs for hours keeps only a few frames in
// flight, and its frames are taken out in order as they finish.
//
// When a task throws, the frames before its frame still finish; no task of a
// later frame starts. Destroying the pool drops the tasks not yet started,
// waits for the running ones and joins every thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vo {

// The work of one segment. run is called for every step and frame, from any
// worker thread but never twice at once for the same step, and for the same
// frame only in step order. A stream's grid is not asked for frameCount.
class StepGrid {
  public:
    virtual ~StepGrid() = default;
    virtual size_t stepCount() const = 0;
    virtual size_t frameCount() const = 0;
    virtual void run(size_t step, size_t frame) = 0;
};

// A grid of plain steps, each a function of the frame index, of which runs
// of consecutive ones make one task.
class JoinedStepGrid : public StepGrid {
  public:
    size_t stepCount() const override { return runs_.size(); }
    void run(size_t step, size_t frame) override;

  protected:
    using Step = std::function<void(size_t frame)>;
    // sizes: the number of steps in each run, as joinLightSteps or
    // balancedGroups give them.
    void setSteps(std::vector<Step> steps, const std::vector<size_t>& sizes);

  private:
    std::vector<Step> steps_;
    std::vector<std::pair<size_t, size_t>> runs_;  // [first, last + 1) of each task's steps
};

// Joins each step lighter than `light` onto the next heavier one (the last
// light ones onto the one before them), so that no task is too short to be
// worth a hand-over. Returns the number of steps in each run.
std::vector<size_t> joinLightSteps(const std::vector<double>& weights, double light);

// Splits steps of the given weights into at most `groups` runs of
// consecutive steps so that the heaviest run is as light as it can be.
// Returns the number of steps in each run (none empty).
std::vector<size_t> balancedGroups(const std::vector<double>& weights, size_t groups);

// Into how many runs (balancedGroups) a stream of frames over steps of the
// given weights is best split for `threads` workers: as many as still give a
// clear gain, given that the heaviest run sets the pace. A stream of one
// segment gains nothing from finer tasks, and each hand-over of a frame to
// another worker costs its data's trip between caches.
int32_t streamGroups(int32_t threads, const std::vector<double>& weights);

struct StepGridResult {
    size_t framesDone = 0;     // the leading frames that went through every step
    std::exception_ptr error;  // from the earliest frame that failed, if one did
};

class StepStream;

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
    friend class StepStream;
    static constexpr size_t never = std::numeric_limits<size_t>::max();

    struct Active {
        StepGrid* grid = nullptr;
        size_t steps = 0;
        size_t frames = 0;         // whose input is in place: all, or a stream's added ones
        size_t stop = never;       // no task of frame >= stop starts (a failure, an end)
        bool open = false;         // a stream that may still get frames
        std::vector<size_t> done;  // per step: frames finished
        std::vector<char> busy;    // per step: a task is running
        size_t running = 0;
        std::exception_ptr error;  // of the task at frame `stop`, once one failed
        std::promise<StepGridResult> result;
    };
    struct Task {
        std::list<Active>::iterator grid;
        size_t step = 0;
    };

    static bool ready(const Active& a, size_t s) {
        return !a.busy[s] && a.done[s] < std::min(a.frames, a.stop) &&
               (s == 0 || a.done[s - 1] > a.done[s]);
    }
    // Frames that went through every step.
    static size_t finished(const Active& a) {
        return a.steps > 0 ? a.done[a.steps - 1] : std::min(a.frames, a.stop);
    }
    std::list<Active>::iterator add(StepGrid& grid, bool open, std::future<StepGridResult>& result);
    bool pick(Task& task);
    void finishIfIdle(std::list<Active>::iterator grid);
    void run();
    void stop() noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;  // a stream's frame came out, or failed
    std::list<Active> grids_;           // in submission order
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A grid on a pool whose frames are added one by one, each once its input is
// in place, and taken out in order with wait; the caller bounds how many are
// in flight. The grid, and the stream, must be gone before the pool is.
class StepStream {
  public:
    StepStream(StepPool& pool, StepGrid& grid);
    // Ends a stream that finish did not: its frames not yet started are
    // dropped, and the running ones are waited for.
    ~StepStream();
    StepStream(const StepStream&) = delete;
    StepStream& operator=(const StepStream&) = delete;

    // The next frame (the number added so far) may start.
    void add();
    // Blocks until frame `frame` has gone through every step (true) or never
    // will (false: it, or an earlier frame, failed, or it was not added).
    bool wait(size_t frame);
    // The leading frames that went through every step so far.
    size_t finished();
    // No more frames: waits for the ones added to end (or to stop at a
    // failure) and gives the result. Call it once.
    StepGridResult finish();

  private:
    StepPool& pool_;
    std::list<StepPool::Active>::iterator grid_;
    std::future<StepGridResult> result_;
    bool finished_ = false;
};

}  // namespace vo
