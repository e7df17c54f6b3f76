// The processor count for the default thread count: the cgroup quota lines
// as the kernel writes them, and the count itself against the affinity mask.
#include "common/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace vo {
namespace {

TEST(Processors, CgroupQuotaLines) {
    struct Case {
        const char* line;
        int32_t limit;  // 0: no limit
    };
    for (const Case& c : {Case{"max 100000", 0}, Case{"200000 100000", 2}, Case{"150000 100000", 2},
                          Case{"50000 100000", 1}, Case{"1 100000", 1}, Case{"", 0}, Case{"max", 0},
                          Case{"abc 100000", 0}, Case{"100000 0", 0}, Case{"-1 100000", 0},
                          Case{"400000x 100000", 0}}) {
        EXPECT_EQ(cpuMaxLimit(c.line), c.limit) << '"' << c.line << '"';
    }
    EXPECT_EQ(cfsQuotaLimit(-1, 100000), 0);
    EXPECT_EQ(cfsQuotaLimit(250000, 100000), 3);
    EXPECT_EQ(cfsQuotaLimit(100000, 0), 0);
}

TEST(Processors, NeverMoreThanTheAffinityMaskAllows) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int32_t n = usableProcessors();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, CPU_COUNT(&set));
}

}  // namespace
}  // namespace vo
