// How many processors this process may use: the ones its affinity mask lets
// it run on, lowered to a cgroup CPU quota where one is set. Coding threads
// beyond that only take turns on the same processors.
#pragma once

#include <cstdint>
#include <string>

namespace vo {

// At least 1.
int32_t usableProcessors();

// The processors a cgroup v2 "cpu.max" line allows ("max 100000" is no
// limit, "150000 100000" is two, rounded up): 0 when it sets no limit or
// cannot be read.
int32_t cpuMaxLimit(const std::string& cpuMax);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota
// of -1 is no limit).
int32_t cfsQuotaLimit(int64_t quota, int64_t period);

}  // namespace vo
