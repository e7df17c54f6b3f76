// Grouping of pipeline steps.
#include "common/pipeline.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace vo {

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

int32_t hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

ThreadPlan planThreads(int32_t threads, int32_t segments, const std::vector<double>& weights,
                       int32_t processors) {
    ThreadPlan best;
    if (threads <= 1 || segments <= 0 || weights.empty()) return best;
    double total = 0;
    for (double w : weights) total += w;
    // What a pipeline keeps of its ideal gain, as measured when several run
    // at once: hand-overs between threads and processors that slow down as
    // more of them run take the rest. Segments on workers of their own lose
    // far less, so they come first.
    constexpr double pipelineEfficiency = 0.6;
    double bestTime = std::numeric_limits<double>::infinity();
    const int32_t maxGroups = std::min<int32_t>(threads, static_cast<int32_t>(weights.size()));
    for (int32_t groups = 1; groups <= maxGroups; ++groups) {
        double speed = 1.0;
        if (groups > 1) {
            double heaviest = 0;
            size_t at = 0;
            for (size_t size : balancedGroups(weights, static_cast<size_t>(groups))) {
                double run = 0;
                for (size_t i = at; i < at + size; ++i) run += weights[i];
                heaviest = std::max(heaviest, run);
                at += size;
            }
            speed = pipelineEfficiency * total / heaviest;
        }
        // More threads than processors were measured to lose: the extra
        // hand-overs cost more than the crowded processors gain.
        const int32_t workers = std::min(segments, threads / groups);
        if (workers < 1) break;
        const int32_t rounds = (segments + workers - 1) / workers;
        const double time = rounds / speed;
        if (time < bestTime * 0.97) {  // a clear gain only, else fewer threads
            bestTime = time;
            best = ThreadPlan{workers, groups, 0, 1};
        }
    }
    // A last round of fewer segments than processors (the only round, when
    // there are few segments) would leave processors idle. Longer pipelines
    // fill them, and there it pays to start more threads than processors:
    // the pipeline steps are uneven, so each thread of a pipeline idles part
    // of the time, and the spare threads take that time up. Measured on 13
    // processors: 7 tail segments ran 10 % faster with 3 or 4 threads each
    // than alone, 9 segments 25 % faster; about two threads per processor
    // was best, and beyond 4 threads a segment gained nothing more.
    // Only when the run takes every processor: a smaller thread count is a
    // cap that the user set, and the extra threads would spill onto the
    // processors left free.
    constexpr int32_t maxCrowdedGroups = 4;
    const bool mayCrowd = processors <= 0 || threads >= processors;
    const int32_t tail = segments % best.workers;
    const int32_t lastRound = tail > 0 ? tail : best.workers;
    if (lastRound * best.groups < threads) {
        int32_t groups = best.groups;
        if (mayCrowd) {
            groups = std::min({maxCrowdedGroups, threads, maxGroups,
                               (2 * threads + lastRound - 1) / lastRound});
        }
        if (segments > best.workers)
            groups = std::max(groups, planThreads(threads, tail, weights, processors).groups);
        if (groups > best.groups) {
            if (segments > best.workers) {
                best.tailFrom = segments - tail;
                best.tailGroups = groups;
            } else {
                best.groups = groups;
            }
        }
    }
    return best;
}

}  // namespace vo
