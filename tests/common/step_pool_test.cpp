// The step pool: every task runs once after the tasks it depends on, a
// failure stops its grid at the earliest failing frame, one grid spreads over
// several workers, streams of frames added one by one keep the same order and
// end cleanly when abandoned, and the step grouping balances the heaviest run.
#include "common/step_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vo {
namespace {

TEST(StepPool, GroupsBalanceTheHeaviestRun) {
    struct Case {
        std::vector<double> weights;
        size_t groups;
        size_t runs;      // expected number of runs
        double heaviest;  // the best possible heaviest run
    };
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, 2, 2, 2.0},
        {{1, 1, 1, 1}, 9, 4, 1.0},  // never more runs than steps
        {{0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3}, 4, 4, 3.0},
        {{0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3}, 2, 2, 5.2},
        {{2.3, 1, 1, 1, 1, 1, 1, 1, 0.15, 0.05, 0}, 11, 11, 2.3},
        {{5, 1, 1}, 1, 1, 7.0},
        {{1, 5, 1}, 2, 2, 6.0},
    };
    for (const Case& c : cases) {
        const std::vector<size_t> sizes = balancedGroups(c.weights, c.groups);
        ASSERT_EQ(sizes.size(), c.runs);
        size_t at = 0;
        double heaviest = 0;
        for (size_t size : sizes) {
            EXPECT_GT(size, 0u);
            double run = 0;
            for (size_t i = at; i < at + size; ++i) run += c.weights[i];
            heaviest = std::max(heaviest, run);
            at += size;
        }
        EXPECT_EQ(at, c.weights.size());
        EXPECT_NEAR(heaviest, c.heaviest, 1e-9);
    }
}

// A grid that checks, as each task starts, that the tasks it depends on have
// finished and that its step is not running elsewhere, and that can be told
// to fail at given (step, frame) places.
class CheckedGrid final : public StepGrid {
  public:
    CheckedGrid(size_t steps, size_t frames)
        : steps_(steps), frames_(frames), ran_(steps * frames), busy_(steps) {}

    size_t stepCount() const override { return steps_; }
    size_t frameCount() const override { return frames_; }
    void run(size_t step, size_t frame) override {
        EXPECT_FALSE(busy_[step].exchange(true)) << "step " << step << " ran twice at once";
        if (step > 0) {
            EXPECT_EQ(ran_[at(step - 1, frame)].load(), 1) << step << "," << frame;
        }
        if (frame > 0) {
            EXPECT_EQ(ran_[at(step, frame - 1)].load(), 1) << step << "," << frame;
        }
        busy_[step] = false;
        for (const auto& place : failAt)
            if (place.first == step && place.second == frame)
                throw std::runtime_error("frame " + std::to_string(frame));
        ++ran_[at(step, frame)];
    }
    int ran(size_t step, size_t frame) const { return ran_[at(step, frame)]; }

    std::vector<std::pair<size_t, size_t>> failAt;

  private:
    size_t at(size_t step, size_t frame) const { return frame * steps_ + step; }
    size_t steps_, frames_;
    std::vector<std::atomic<int>> ran_;
    std::vector<std::atomic<bool>> busy_;
};

TEST(StepPool, RunsEveryTaskOnceAfterTheTasksItDependsOn) {
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {1, 1}, {3, 16}, {8, 17}, {1, 40}, {5, 0}};
    for (int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        StepPool pool(threads);
        std::vector<std::unique_ptr<CheckedGrid>> grids;
        std::vector<std::future<StepGridResult>> results;
        for (int copy = 0; copy < 3; ++copy) {
            for (const auto& shape : shapes) {
                grids.push_back(std::make_unique<CheckedGrid>(shape.first, shape.second));
                results.push_back(pool.submit(*grids.back()));
            }
        }
        for (size_t g = 0; g < grids.size(); ++g) {
            const StepGridResult result = results[g].get();
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.framesDone, grids[g]->frameCount());
            for (size_t f = 0; f < grids[g]->frameCount(); ++f)
                for (size_t s = 0; s < grids[g]->stepCount(); ++s)
                    EXPECT_EQ(grids[g]->ran(s, f), 1) << g << ": " << s << "," << f;
        }
    }
}

// A grid of 6 steps and 16 frames that failed at (2, 7) and (4, 3).
void expectStoppedAtFrame3(const StepGridResult& result, const CheckedGrid& grid) {
    EXPECT_EQ(result.framesDone, 3u);
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "frame 3");
    }
    // The frames before the failure went through every step; no step after
    // the failing one touched its frame or a later one.
    for (size_t f = 0; f < 3; ++f)
        for (size_t s = 0; s < 6; ++s) EXPECT_EQ(grid.ran(s, f), 1);
    for (size_t f = 3; f < 16; ++f) EXPECT_EQ(grid.ran(5, f), 0) << f;
}

TEST(StepPool, AFailureStopsItsGridAtTheEarliestFailingFrame) {
    for (int32_t threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        StepPool pool(threads);
        CheckedGrid failing(6, 16);
        failing.failAt = {{2, 7}, {4, 3}};
        CheckedGrid healthy(6, 16);
        auto failed = pool.submit(failing);
        auto fine = pool.submit(healthy);
        expectStoppedAtFrame3(failed.get(), failing);
        EXPECT_EQ(fine.get().framesDone, 16u);  // other grids go on
    }
}

// Step 1 of frame 0 waits until step 0 of frame 1 has started: only a pool
// that spreads one grid over several workers gets past it.
TEST(StepPool, SpreadsOneGridOverSeveralWorkers) {
    class WaitingGrid final : public StepGrid {
      public:
        size_t stepCount() const override { return 2; }
        size_t frameCount() const override { return 4; }
        void run(size_t step, size_t frame) override {
            std::unique_lock<std::mutex> lock(mutex_);
            if (step == 0 && frame == 1) {
                secondStarted_ = true;
                changed_.notify_all();
            }
            if (step == 1 && frame == 0) {
                overlapped = changed_.wait_for(lock, std::chrono::seconds(20),
                                               [this] { return secondStarted_; });
            }
        }
        bool overlapped = false;

      private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool secondStarted_ = false;
    };
    StepPool pool(2);
    WaitingGrid grid;
    EXPECT_EQ(pool.submit(grid).get().framesDone, 4u);
    EXPECT_TRUE(grid.overlapped);
}

TEST(StepPool, DestructionDropsPendingTasksAndJoins) {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    class SlowGrid final : public StepGrid {
      public:
        SlowGrid(std::atomic<int>& started, std::atomic<bool>& release)
            : started_(started), release_(release) {}
        size_t stepCount() const override { return 1; }
        // Far more frames than the workers can run between the release and
        // the destructor's stop, however the threads are scheduled.
        size_t frameCount() const override { return 1000000; }
        void run(size_t, size_t) override {
            ++started_;
            while (!release_) std::this_thread::yield();
        }

      private:
        std::atomic<int>& started_;
        std::atomic<bool>& release_;
    };
    SlowGrid a(started, release), b(started, release);
    {
        StepPool pool(2);
        pool.submit(a);
        pool.submit(b);
        while (started < 2) std::this_thread::yield();
        release = true;
    }
    EXPECT_LT(started, 2000000);
}

// A stream as the codecs drive it: frames added one by one while at most
// `window` are in flight, each waited for in order, beside whole grids on
// the same pool.
TEST(StepStream, RunsFramesInOrderAsTheyAreAdded) {
    for (int32_t threads : {1, 2, 3, 8}) {
        for (size_t steps : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(steps) + " steps");
            StepPool pool(threads);
            CheckedGrid whole(steps, 30);
            auto wholeDone = pool.submit(whole);
            const size_t frames = 40, window = steps + 2;
            CheckedGrid grid(steps, frames);
            StepStream stream(pool, grid);
            size_t added = 0;
            for (size_t f = 0; f < frames; ++f) {
                for (; added < frames && added < f + window; ++added) stream.add();
                ASSERT_TRUE(stream.wait(f));
                EXPECT_GT(stream.finished(), f);
                // Nothing beyond the window ever started.
                if (f + window < frames) {
                    for (size_t s = 0; s < steps; ++s) EXPECT_EQ(grid.ran(s, f + window), 0);
                }
            }
            EXPECT_FALSE(stream.wait(frames)) << "a frame never added";
            const StepGridResult result = stream.finish();
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.framesDone, frames);
            for (size_t f = 0; f < frames; ++f)
                for (size_t s = 0; s < steps; ++s) EXPECT_EQ(grid.ran(s, f), 1) << s << "," << f;
            EXPECT_EQ(wholeDone.get().framesDone, 30u);
        }
    }
    // A stream with no frame at all ends at once.
    StepPool pool(2);
    CheckedGrid empty(3, 0);
    StepStream stream(pool, empty);
    EXPECT_EQ(stream.finish().framesDone, 0u);
}

TEST(StepStream, AFailureEndsItAtTheEarliestFailingFrame) {
    for (int32_t threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        StepPool pool(threads);
        CheckedGrid grid(6, 16);
        grid.failAt = {{2, 7}, {4, 3}};
        StepStream stream(pool, grid);
        for (int i = 0; i < 16; ++i) stream.add();
        for (size_t f = 0; f < 3; ++f) EXPECT_TRUE(stream.wait(f)) << f;
        EXPECT_FALSE(stream.wait(3));
        EXPECT_FALSE(stream.wait(9));
        expectStoppedAtFrame3(stream.finish(), grid);
    }
}

// A stream left without finish (its owner threw) stops: what has not
// started never does, the running tasks are waited for, and the pool goes on
// with other grids.
TEST(StepStream, AbandonedStreamStopsAndThePoolGoesOn) {
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    class SlowGrid final : public StepGrid {
      public:
        SlowGrid(std::atomic<int>& started, std::atomic<int>& running, std::atomic<bool>& release)
            : started_(started), running_(running), release_(release) {}
        size_t stepCount() const override { return 2; }
        size_t frameCount() const override { return 0; }
        void run(size_t, size_t) override {
            ++started_;
            ++running_;
            while (!release_) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running_;
        }

      private:
        std::atomic<int>& started_;
        std::atomic<int>& running_;
        std::atomic<bool>& release_;
    };
    StepPool pool(4);
    SlowGrid slow(started, running, release);
    {
        StepStream stream(pool, slow);
        for (int i = 0; i < 1000; ++i) stream.add();
        while (started < 1) std::this_thread::yield();
        release = true;
    }  // must not hang
    EXPECT_EQ(running, 0) << "a task still ran after the stream was destroyed";
    const int after = started;
    EXPECT_LT(after, 2000);
    CheckedGrid next(3, 10);
    EXPECT_EQ(pool.submit(next).get().framesDone, 10u);
    EXPECT_EQ(started, after);
}

}  // namespace
}  // namespace vo

namespace vo {
namespace {

TEST(StepPool, StreamsUseWorkersWhileTheyStillGiveAClearGain) {
    const std::vector<double> weights = {0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3};
    struct Case {
        int32_t threads, groups;
    };
    // Five runs leave the coder alone as the heaviest; more gain nothing.
    for (const Case& c :
         {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{8, 5}, Case{15, 5}}) {
        EXPECT_EQ(streamGroups(c.threads, weights), c.groups) << c.threads << " threads";
    }
    EXPECT_EQ(streamGroups(8, {1.0}), 1);
}

TEST(StepPool, LightStepsJoinTheirNeighbours) {
    struct Case {
        std::vector<double> weights;
        std::vector<size_t> sizes;
    };
    const std::vector<Case> cases = {
        {{0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3}, {3, 1, 1, 1, 1, 1, 1, 1}},
        {{2.3, 1, 1, 1, 1, 1, 1, 1, 0.15, 0.05, 0}, {1, 1, 1, 1, 1, 1, 1, 4}},
        {{0.1, 0.1}, {2}},
        {{1}, {1}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(joinLightSteps(c.weights, 0.5), c.sizes);
}

}  // namespace
}  // namespace vo
