// The threading building blocks: the pipeline keeps item order and hands a
// failure over in its place, the step grouping balances the heaviest run,
// the step pool keeps every task's order and stops a grid at its earliest
// failure, and the pool and the queue stop cleanly with work still pending.
#include "common/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/blocking_queue.h"
#include "common/step_pool.h"

namespace vo {
namespace {

struct Item {
    int value = 0;
    std::string trace;
    std::exception_ptr error;
};

TEST(Pipeline, ItemsKeepTheirOrderAndAFailureArrivesInItsPlace) {
    using Step = Pipeline<Item>::Step;
    std::vector<std::vector<Step>> groups(3);
    groups[0].push_back([](Item& item) { item.trace += "a"; });
    groups[1].push_back([](Item& item) {
        if (item.value == 7) throw std::runtime_error("seven");
        item.trace += "b";
    });
    groups[1].push_back([](Item& item) { item.trace += "c"; });
    groups[2].push_back([](Item& item) { item.trace += "d"; });
    Pipeline<Item> pipeline(std::move(groups), 2);
    std::vector<Item> out;
    Item item;
    for (int i = 0; i < 20; ++i) {
        Item in;
        in.value = i;
        ASSERT_TRUE(pipeline.push(std::move(in)));
        while (pipeline.tryPop(item)) out.push_back(std::move(item));
    }
    pipeline.close();
    while (pipeline.pop(item)) out.push_back(std::move(item));
    ASSERT_EQ(out.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(out[static_cast<size_t>(i)].value, i);
        // The failing item skips the steps after the failure.
        EXPECT_EQ(out[static_cast<size_t>(i)].trace, i == 7 ? "a" : "abcd");
        EXPECT_EQ(out[static_cast<size_t>(i)].error != nullptr, i == 7);
    }
}

TEST(Pipeline, StopsWithItemsStillInside) {
    // Every item holds a copy of token; the first step of one of them waits
    // until the pipeline is being destroyed, so items are certainly inside.
    auto token = std::make_shared<int>(0);
    std::atomic<int> stepsRun{0};
    std::atomic<bool> destroying{false};
    struct Tracked {
        std::shared_ptr<int> token;
        int value = 0;
        std::exception_ptr error;
    };
    std::vector<std::vector<Pipeline<Tracked>::Step>> groups(4);
    groups[0].push_back([&](Tracked& item) {
        if (item.value == 0)
            while (!destroying) std::this_thread::yield();
        ++stepsRun;
    });
    for (size_t g = 1; g < groups.size(); ++g) groups[g].push_back([&](Tracked&) { ++stepsRun; });
    {
        Pipeline<Tracked> pipeline(std::move(groups), 3);  // room for every item
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(pipeline.push(Tracked{token, i, nullptr}));
        destroying = true;
    }  // destroyed without close or pop: must not hang
    // Every thread has stopped and let go of every item it held or queued.
    EXPECT_EQ(token.use_count(), 1);
    const int after = stepsRun;
    EXPECT_LE(after, 3 * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stepsRun, after) << "a step ran after the pipeline was destroyed";
}

TEST(Pipeline, GroupsBalanceTheHeaviestRun) {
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

TEST(StepPool, AFailureStopsItsGridAtTheEarliestFailingFrame) {
    for (int32_t threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        StepPool pool(threads);
        CheckedGrid failing(6, 16);
        failing.failAt = {{2, 7}, {4, 3}};
        CheckedGrid healthy(6, 16);
        auto failed = pool.submit(failing);
        auto fine = pool.submit(healthy);
        const StepGridResult result = failed.get();
        EXPECT_EQ(result.framesDone, 3u);
        ASSERT_TRUE(result.error);
        try {
            std::rethrow_exception(result.error);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "frame 3");
        }
        // The frames before the failure went through every step; no step
        // after the failing one touched its frame or a later one.
        for (size_t f = 0; f < 3; ++f)
            for (size_t s = 0; s < 6; ++s) EXPECT_EQ(failing.ran(s, f), 1);
        for (size_t f = 3; f < 16; ++f) EXPECT_EQ(failing.ran(5, f), 0) << f;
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

TEST(BlockingQueue, CloseDrainsAndCancelStopsBothSides) {
    BlockingQueue<int> queue(2);
    EXPECT_TRUE(queue.push(1));
    EXPECT_TRUE(queue.push(2));
    queue.close();
    EXPECT_FALSE(queue.push(3));
    int value = 0;
    EXPECT_TRUE(queue.pop(value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(queue.pop(value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(queue.pop(value));

    BlockingQueue<int> full(1);
    full.push(1);
    std::thread blocked([&] { EXPECT_FALSE(full.push(2)); });
    full.cancel();
    blocked.join();
    EXPECT_FALSE(full.tryPop(value));
}

}  // namespace
}  // namespace vo

namespace vo {
namespace {

TEST(Pipeline, UsesThreadsWhileTheyStillGiveAClearGain) {
    const std::vector<double> weights = {0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3};
    struct Case {
        int32_t threads, groups;
    };
    // Five runs leave the coder alone as the heaviest; more gain nothing.
    for (const Case& c :
         {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{8, 5}, Case{15, 5}}) {
        EXPECT_EQ(pipelineGroups(c.threads, weights), c.groups) << c.threads << " threads";
    }
    EXPECT_EQ(pipelineGroups(8, {1.0}), 1);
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
