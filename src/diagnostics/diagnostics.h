// The statistics, timers and per-stage checksums of one -debug run, its debug
// report and the internal assertion check. A run that is not under -debug has
// no Diagnostics at all: the codec is handed a null pointer and then builds no
// names, takes no lock and keeps no table. One object may be used from several
// threads at once; it lives as long as the run that made it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/frame.h"

namespace vo {

// Milliseconds since the process started.
int32_t clockMs();

class Diagnostics {
  public:
    // Failed assertions are printed to console (nullptr: nowhere). clock
    // replaces the millisecond clock (tests); nullptr is clockMs.
    explicit Diagnostics(std::ostream* console = nullptr, int32_t (*clock)() = nullptr);
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    void startTimer(const std::string& name);
    void stopTimer(const std::string& name);  // adds now - start to the name's total
    void addStatistic(const std::string& name, double amount);

    // Folds the sum of samples into "Layer <stage> budget-crc" (modulo 32733).
    void recordLayerChecksum(int32_t stage, const Frame& samples);

    // Prints "\nAssert Failed! - <message>\n"; it never stops the program.
    void assertFailed(const char* message);

    // Writes the statistics and the timer totals, each in key order. Returns
    // "" or, for a file that cannot be written, the warning to show (the
    // report is a side product: it fails no conversion).
    std::string writeReport(const std::string& fileName) const;

    double statistic(const std::string& name) const;  // 0 when absent
    bool hasStatistic(const std::string& name) const;
    int32_t timerTotal(const std::string& name) const;  // 0 when absent
    std::map<std::string, double> statistics() const;
    std::map<std::string, int32_t> timerTotals() const;
    // Timers started and not yet stopped, all threads counted.
    size_t runningTimers() const;

  private:
    int32_t now() const;

    std::ostream* console_;
    int32_t (*clock_)();
    // std::map keyed by std::string orders keys by unsigned byte value, which
    // is the order the report prints them in.
    mutable std::mutex mutex_;
    std::map<std::string, double> statistics_;
    // Starts are kept per thread, so threads that time the same name at once
    // each add their own running time to the shared total; a stop removes
    // its start, so the table holds only the timers that are running.
    std::map<std::pair<std::thread::id, std::string>, int32_t> timerStarts_;
    std::map<std::string, int32_t> timerTotals_;
};

// A false condition is reported through diagnostics; without diagnostics
// (not under -debug) nothing happens.
inline void assertCheck(Diagnostics* diagnostics, bool condition, const char* message) {
    if (!condition && diagnostics) diagnostics->assertFailed(message);
}

// Times its scope under name; with null diagnostics it does nothing (and
// builds no string).
class ScopedTimer {
  public:
    ScopedTimer(Diagnostics* diagnostics, const char* name) : diagnostics_(diagnostics) {
        if (diagnostics_) {
            name_ = name;
            diagnostics_->startTimer(name_);
        }
    }
    ~ScopedTimer() {
        if (diagnostics_) diagnostics_->stopTimer(name_);
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

  private:
    Diagnostics* diagnostics_;
    std::string name_;
};

}  // namespace vo
