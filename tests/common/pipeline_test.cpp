// The threading building blocks: the pipeline keeps item order and hands a
// failure over in its place, the step grouping balances the heaviest run,
// and the worker pool and the queue stop cleanly with work still pending.
#include "common/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "common/blocking_queue.h"
#include "common/worker_pool.h"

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
    std::vector<std::vector<Pipeline<Item>::Step>> groups(4);
    for (auto& group : groups) group.push_back([](Item& item) { item.trace += "x"; });
    {
        Pipeline<Item> pipeline(std::move(groups), 1);
        for (int i = 0; i < 3; ++i) pipeline.push(Item());
    }  // destroyed without close or pop: must not hang
    SUCCEED();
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

TEST(WorkerPool, RunsTasksAndReportsTheirExceptions) {
    WorkerPool pool(3);
    std::atomic<int> sum{0};
    std::vector<std::future<void>> results;
    for (int i = 1; i <= 10; ++i) results.push_back(pool.submit([&sum, i] { sum += i; }));
    auto failing = pool.submit([] { throw std::runtime_error("task failed"); });
    for (auto& r : results) r.get();
    EXPECT_EQ(sum, 55);
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(WorkerPool, DestructionDropsPendingTasksAndJoins) {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 50; ++i)
            pool.submit([&] {
                ++started;
                while (!release) std::this_thread::yield();
            });
        while (started < 2) std::this_thread::yield();
        release = true;
    }
    EXPECT_LT(started, 50);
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

TEST(Pipeline, PlansWorkersForManySegmentsAndPipelinesForFew) {
    const std::vector<double> weights = {0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3};
    struct Case {
        int32_t threads, segments, workers, groups;
    };
    for (const Case& c :
         {Case{1, 9, 1, 1}, Case{8, 40, 8, 1}, Case{15, 30, 15, 1}, Case{2, 1, 1, 2},
          Case{15, 5, 5, 3}, Case{4, 2, 2, 2}, Case{15, 9, 9, 4}, Case{13, 9, 9, 3},
          Case{8, 8, 8, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.segments) +
                     " segments");
        const ThreadPlan plan = planThreads(c.threads, c.segments, weights);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.groups, c.groups);
    }
    for (int32_t threads = 1; threads <= 20; ++threads) {
        for (int32_t segments = 1; segments <= 20; ++segments) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(segments) +
                         " segments");
            const ThreadPlan plan = planThreads(threads, segments, weights);
            EXPECT_LE(plan.workers, segments);
            EXPECT_GE(plan.workers, 1);
            EXPECT_LE(plan.groups, threads);
            EXPECT_LE(plan.tailGroups, threads);
            // Full rounds fit the processors; a lone round may crowd them,
            // up to about two threads each.
            if (segments > plan.workers) {
                EXPECT_LE(plan.workers * plan.groups, threads);
            }
            EXPECT_LT(plan.workers * plan.groups, 2 * threads + plan.workers);
            const int32_t tail = segments - plan.tailFrom;
            if (plan.tailFrom > 0) {
                EXPECT_LT(tail * plan.tailGroups, 2 * threads + tail);
            }
        }
    }
    // The last round of 33 segments on 15 workers would leave 12 idle.
    const ThreadPlan tail = planThreads(15, 33, weights);
    EXPECT_EQ(tail.workers, 15);
    EXPECT_EQ(tail.groupsFor(29), 1);
    EXPECT_EQ(tail.tailFrom, 30);
    EXPECT_GE(tail.groupsFor(30), 3);
    EXPECT_LE(tail.tailGroups * 3, 30);
    // 33 segments on 13: the last 7 get pipelines of their own.
    const ThreadPlan seven = planThreads(13, 33, weights);
    EXPECT_EQ(seven.workers, 13);
    EXPECT_EQ(seven.tailFrom, 26);
    EXPECT_GE(seven.tailGroups, 3);
    EXPECT_EQ(planThreads(15, 30, weights).tailFrom, 0);  // two full rounds

    const ThreadPlan one = planThreads(15, 1, weights);
    EXPECT_EQ(one.workers, 1);
    EXPECT_GE(one.groups, 4);
}

// A thread count below the machine's processors is a cap: no plan, crowded
// rounds included, starts more threads than that.
TEST(Pipeline, FewerThreadsThanProcessorsIsAStrictCap) {
    const std::vector<double> weights = {0.05, 0.15, 1, 1, 1, 1, 1, 1, 1, 2.3};
    for (int32_t threads : {2, 3, 4, 8, 13}) {
        for (int32_t segments : {1, 2, 5, 9, 16, 33, 40}) {
            const ThreadPlan plan = planThreads(threads, segments, weights, threads + 2);
            EXPECT_LE(plan.workers * plan.groups, threads) << threads << " " << segments;
            if (plan.tailFrom > 0) {
                EXPECT_LE((segments - plan.tailFrom) * plan.tailGroups, threads)
                    << threads << " " << segments;
            }
        }
    }
    // The same counts on a machine they fill may crowd the last round.
    EXPECT_GE(planThreads(13, 33, weights, 13).tailGroups, 3);
}

}  // namespace
}  // namespace vo
