// Processor count for the default number of coding threads. On Linux the
// affinity mask (taskset, cpusets) and the cgroup CPU quota (containers) both
// matter; the machine's total would start threads that can never all run.
#include "common/processors.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "common/windows_api.h"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace vo {

namespace {

// hardware_concurrency may return 0 when the count is unknown, which becomes 1 here.
int32_t machineThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

// Rounds up and clamps to 1..2^20 before narrowing, so a huge quotient still fits int32_t. 150000
// over 100000 gives 249999 / 100000 = 2. Callers rule out b <= 0 first.
int32_t ceilDiv(int64_t a, int64_t b) {
    const int64_t q = (a + b - 1) / b;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(q, 1), 1 << 20));
}

#ifdef __linux__
// Returns 0 when the mask cannot be read, and usableProcessors then keeps the machine's count.
int32_t affinityCount() {
    // Masks of machines with more than 1024 processors need a larger set.
    for (size_t cpus = 1024; cpus <= (size_t{1} << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count;
        }
        CPU_FREE(set);
        // EINVAL means that the set was too small for the kernel's mask, so the next size is
        // tried; a larger set would not cure other errors.
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// A file that cannot be opened gives an empty string, which the callers take as no limit.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The tightest quota on the way from the process's cgroup up to the root.
int32_t cgroupLimit() {
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    int32_t limit = 0;
    // 0 stands for "no limit" on both sides, so a plain minimum would let an unlimited level win
    // over a real quota.
    auto tighter = [&limit](int32_t n) {
        if (n > 0 && (limit == 0 || n < limit)) limit = n;
    };
    while (std::getline(self, line)) {
        // "hierarchy:controllers:path"
        const size_t a = line.find(':');
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        // An empty controller list marks the cgroup v2 line. A parent's quota binds its children
        // too, so "/a/b" is read at "/a/b", then "/a", then the root.
        if (controllers.empty()) {
            for (;;) {
                tighter(cpuMaxLimit(firstLine("/sys/fs/cgroup" + path + "/cpu.max")));
                if (path.empty() || path == "/") break;
                path = path.substr(0, path.find_last_of('/'));
            }
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            // For v1 the first root with both files readable decides. The commas put around the
            // list above keep "cpuset" or "cpuacct" from matching "cpu".
            for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                const std::string dir = std::string(root) + (path == "/" ? "" : path);
                const std::string quota = firstLine(dir + "/cpu.cfs_quota_us");
                const std::string period = firstLine(dir + "/cpu.cfs_period_us");
                if (quota.empty() || period.empty()) continue;
                try {
                    tighter(cfsQuotaLimit(std::stoll(quota), std::stoll(period)));
                } catch (const std::exception&) {
                }
                break;
            }
        }
    }
    return limit;
}
#endif

}  // namespace

int32_t cpuMaxLimit(const std::string& cpuMax) {
    std::istringstream in(cpuMax);
    std::string quota;
    int64_t period = 0;
    // The quota is read as text because it may be the word "max".
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
    try {
        size_t used = 0;
        const int64_t q = std::stoll(quota, &used);
        // stoll stops quietly at the first non-digit, so a quota such as "150x" is rejected by its
        // unread tail.
        if (used != quota.size() || q <= 0) return 0;
        return ceilDiv(q, period);
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t cfsQuotaLimit(int64_t quota, int64_t period) {
    // Must come before ceilDiv, whose lower bound of 1 would turn a quota of -1 into one
    // processor.
    if (quota <= 0 || period <= 0) return 0;
    return ceilDiv(quota, period);
}

int32_t usableProcessors() {
    int32_t n = machineThreads();
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t bits = 0;
        // Each m &= m - 1 clears the lowest set bit: 1011, 1010, 1000, 0 counts three.
        for (DWORD_PTR m = process; m; m &= m - 1) ++bits;
        n = bits;
    }
#elif defined(__linux__)
    const int32_t affinity = affinityCount();
    if (affinity > 0) n = affinity;
    const int32_t quota = cgroupLimit();
    // The quota can only lower the count: with 8 processors in the mask, a quota of 2 gives 2 and
    // one of 16 leaves 8.
    if (quota > 0) n = std::min(n, quota);
#endif
    return std::max<int32_t>(n, 1);
}

}  // namespace vo
