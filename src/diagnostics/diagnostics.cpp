// Statistics and timer tables. std::map keyed by std::string orders keys by
// unsigned byte value, which is the order the report prints them in. One lock
// guards all three tables; timer starts are kept per thread, so threads that
// time the same name at once (segments coded in parallel) each add their own
// running time to the shared total.
#include "diagnostics/diagnostics.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "io/native_file.h"
#include "vo/settings.h"

namespace vo {

namespace {

struct Tables {
    std::mutex mutex;
    std::map<std::string, double> statistics;
    std::map<std::pair<std::thread::id, std::string>, int32_t> timerStarts;
    std::map<std::string, int32_t> timerTotals;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

std::atomic<int32_t (*)()> testClock{nullptr};

}  // namespace

void setClockForTesting(int32_t (*clock)()) { testClock.store(clock); }

int32_t clockMs() {
    if (int32_t(*clock)() = testClock.load()) return clock();
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void startTimer(const std::string& name) {
    const int32_t now = clockMs();
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.timerStarts[{std::this_thread::get_id(), name}] = now;
}

void stopTimer(const std::string& name) {
    const int32_t now = clockMs();
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A timer stopped without a start adds the whole clock value.
    const int32_t start = t.timerStarts[{std::this_thread::get_id(), name}];
    int32_t& total = t.timerTotals[name];
    total = static_cast<int32_t>(static_cast<uint32_t>(total) +
                                 (static_cast<uint32_t>(now) - static_cast<uint32_t>(start)));
}

void addStatistic(const std::string& name, double amount) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.statistics[name] += amount;
}

void recordLayerChecksum(int32_t stage, const Frame& samples) {
    uint32_t sum = 0;
    for (int16_t s : samples) sum += static_cast<uint32_t>(static_cast<int32_t>(s));
    const std::string name = "Layer " + std::to_string(stage) + " budget-crc";
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    double& entry = t.statistics[name];
    const int32_t v =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(entry)) + sum);
    entry = static_cast<double>(v % 32733);
}

void writeDebugReport(const std::string& fileName) {
    std::map<std::string, double> statistics;
    std::map<std::string, int32_t> totals;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> lock(t.mutex);
        statistics = t.statistics;
        totals = t.timerTotals;
    }
    std::ofstream file;
    native::openReport(file, fileName);
    if (!file) return;
    file << "Debug information ...\n\n" << std::flush;
    for (const auto& [name, value] : statistics)
        file << name << ": " << value << '\n' << std::flush;
    file << "\nProfiling information ...\n\n" << std::flush;
    for (const auto& [name, total] : totals) file << name << ": " << total << '\n' << std::flush;
    file << '\n' << std::flush;
}

void assertCheck(bool condition, const char* message) {
    if (condition || !settings().debugMode) return;
    std::ostream& out = consoleOut();
    out << "\nAssert Failed! - " << message << '\n';
    out.flush();
}

double statistic(const std::string& name) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.statistics.find(name);
    return it == t.statistics.end() ? 0.0 : it->second;
}

bool hasStatistic(const std::string& name) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.statistics.count(name) != 0;
}

int32_t timerTotal(const std::string& name) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.timerTotals.find(name);
    return it == t.timerTotals.end() ? 0 : it->second;
}

std::map<std::string, double> statisticsSnapshot() {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.statistics;
}

std::map<std::string, int32_t> timerTotalsSnapshot() {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.timerTotals;
}

void resetDiagnostics() {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.statistics.clear();
    t.timerStarts.clear();
    t.timerTotals.clear();
}

}  // namespace vo
