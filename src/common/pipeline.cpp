// Grouping of pipeline steps.
#include "common/pipeline.h"

#include <algorithm>
#include <limits>

#include "common/processors.h"

namespace vo {

// Splits the steps into consecutive runs so that the heaviest run is as light as possible, and
// returns the run lengths. Weights 3, 1, 2, 4 in two groups give lengths 2 and 2, with loads 4 and
// 6.
std::vector<size_t> balancedGroups(const std::vector<double>& weights, size_t groups) {
    const size_t n = weights.size();
    // No more groups than steps, so that no run is empty.
    groups = std::max<size_t>(1, std::min(groups, n));
    if (n == 0) return {};
    // best[g][i]: the lightest heaviest run for the first i steps in g runs.
    const double inf = std::numeric_limits<double>::infinity();
    // prefix[i] - prefix[j] is the weight of steps j to i - 1.
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + weights[i];
    std::vector<std::vector<double>> best(groups + 1, std::vector<double>(n + 1, inf));
    std::vector<std::vector<size_t>> cut(groups + 1, std::vector<size_t>(n + 1, 0));
    best[0][0] = 0.0;
    for (size_t g = 1; g <= groups; ++g) {
        for (size_t i = g; i <= n; ++i) {
            // The last run starts at step j; j begins at g - 1 to leave one step for each earlier
            // run.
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
    // Walks back from the end: cut[g][i] is where run g starts and so where run g - 1 ends.
    for (size_t g = groups, i = n; g > 0; --g) {
        sizes[g - 1] = i - cut[g][i];
        i = cut[g][i];
    }
    return sizes;
}

int32_t hardwareThreads() { return usableProcessors(); }

// Estimates the speed-up over one thread for each group count. Two equal weights give 0.6 * 2 / 1
// = 1.2, so 2 groups; weights 3 and 1 give 0.8, so 1.
int32_t pipelineGroups(int32_t threads, const std::vector<double>& weights) {
    if (threads <= 1 || weights.empty()) return 1;
    double total = 0;
    for (double w : weights) total += w;
    // What a pipeline keeps of its ideal gain, as measured: hand-overs
    // between threads take the rest.
    constexpr double pipelineEfficiency = 0.6;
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
        const double speed = pipelineEfficiency * total / heaviest;
        // With all weights zero the speed is NaN, the comparison fails and the answer stays 1.
        if (speed > bestSpeed * 1.03) {  // a clear gain only, else fewer threads
            bestSpeed = speed;
            best = groups;
        }
    }
    return best;
}

}  // namespace vo
