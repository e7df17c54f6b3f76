// Statistics and timer tables of one run, behind one lock.
#include "diagnostics/diagnostics.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <ostream>

#include "io/native_file.h"

namespace vo {

namespace {

// Set during static initialization, so clockMs counts from program start; steady_clock is not
// moved by changes to the system time.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

}  // namespace

int32_t clockMs() {
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    // Milliseconds pass the int32_t range after about 24.8 days; stopTimer subtracts unsigned so
    // that a difference across that point still comes out right.
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Diagnostics::Diagnostics(std::ostream* console, int32_t (*clock)())
    : console_(console), clock_(clock ? clock : clockMs) {}

int32_t Diagnostics::now() const { return clock_(); }

void Diagnostics::startTimer(const std::string& name) {
    // Read before the lock is taken, so a wait for the mutex counts as part of the timed stretch;
    // stopTimer also reads first, which leaves its own wait out.
    const int32_t start = now();
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start of the same name on the same thread overwrites the first, so one name does
    // not nest within a thread.
    timerStarts_[{std::this_thread::get_id(), name}] = start;
}

void Diagnostics::stopTimer(const std::string& name) {
    const int32_t stop = now();
    std::lock_guard<std::mutex> lock(mutex_);
    // A timer stopped without a start adds the whole clock value.
    int32_t start = 0;
    const auto it = timerStarts_.find({std::this_thread::get_id(), name});
    if (it != timerStarts_.end()) {
        start = it->second;
        timerStarts_.erase(it);
    }
    int32_t& total = timerTotals_[name];
    // Unsigned arithmetic wraps where signed would be undefined: start 2147483600 and stop
    // -2147483600 give 96.
    total = static_cast<int32_t>(static_cast<uint32_t>(total) +
                                 (static_cast<uint32_t>(stop) - static_cast<uint32_t>(start)));
}

void Diagnostics::addStatistic(const std::string& name, double amount) {
    std::lock_guard<std::mutex> lock(mutex_);
    statistics_[name] += amount;
}

void Diagnostics::recordLayerChecksum(int32_t stage, const Frame& samples) {
    uint32_t sum = 0;
    // Sign extension makes a sample of -1 add 0xFFFFFFFF, which takes 1 off the sum modulo 2^32.
    for (int16_t s : samples) sum += static_cast<uint32_t>(static_cast<int32_t>(s));
    const std::string name = "Layer " + std::to_string(stage) + " budget-crc";
    std::lock_guard<std::mutex> lock(mutex_);
    double& entry = statistics_[name];
    const int32_t v =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(entry)) + sum);
    // The remainder keeps the sign of v, so the entry stays within -32732 to 32732, which a double
    // holds exactly. An entry of 32000 and a sum of 1000 give 33000, stored as 267.
    entry = static_cast<double>(v % 32733);
}

void Diagnostics::assertFailed(const char* message) {
    if (!console_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    *console_ << "\nAssert Failed! - " << message << '\n';
    console_->flush();
}

std::string Diagnostics::writeReport(const std::string& fileName) const {
    // Both tables are copied through getters that lock for themselves, so the mutex must not be
    // held here, and other threads can go on recording while the file is written.
    const std::map<std::string, double> statistics = this->statistics();
    const std::map<std::string, int32_t> totals = timerTotals();
    std::ofstream file;
    // Cleared so that a failure is not explained by an error left from an earlier call; failed
    // reads errno when it is called.
    errno = 0;
    native::openReport(file, fileName);
    const auto failed = [&fileName] {
        return "Warning: cannot write the debug report " + fileName + " (" +
               native::reasonFor(errno) + ").\n";
    };
    if (!file) return failed();
    file << "Debug information ...\n\n" << std::flush;
    for (const auto& [name, value] : statistics)
        file << name << ": " << value << '\n' << std::flush;
    file << "\nProfiling information ...\n\n" << std::flush;
    for (const auto& [name, total] : totals) file << name << ": " << total << '\n' << std::flush;
    file << '\n' << std::flush;
    // Closing writes out what is still buffered, so the stream is tested only afterwards.
    file.close();
    return file ? std::string() : failed();
}

double Diagnostics::statistic(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = statistics_.find(name);
    return it == statistics_.end() ? 0.0 : it->second;
}

bool Diagnostics::hasStatistic(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statistics_.count(name) != 0;
}

int32_t Diagnostics::timerTotal(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = timerTotals_.find(name);
    return it == timerTotals_.end() ? 0 : it->second;
}

std::map<std::string, double> Diagnostics::statistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statistics_;
}

std::map<std::string, int32_t> Diagnostics::timerTotals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timerTotals_;
}

size_t Diagnostics::runningTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timerStarts_.size();
}

}  // namespace vo
