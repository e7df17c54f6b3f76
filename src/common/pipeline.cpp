// Grouping of pipeline steps.
#include "common/pipeline.h"

#include <algorithm>
#include <limits>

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

}  // namespace vo
