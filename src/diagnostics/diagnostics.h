// Process-wide named statistics and timers, the per-stage checksums, the debug
// report and the internal assertion check. Every function is safe to call from
// several threads at once; the tables are never cleared during a run except by
// resetDiagnostics (tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/frame.h"

namespace vo {

// Milliseconds since the process started.
int32_t clockMs();

void startTimer(const std::string& name);
void stopTimer(const std::string& name);   // adds now - start to the name's total
void addStatistic(const std::string& name, double amount);

// Folds the sum of samples into "Layer <stage> budget-crc" (modulo 32733).
void recordLayerChecksum(int32_t stage, const Frame& samples);

// Writes the statistics and the timer totals, each in key order. A file that
// cannot be written is skipped silently.
void writeDebugReport(const std::string& fileName);

// Under debugMode a false condition prints "\nAssert Failed! - <message>\n";
// it never stops the program.
void assertCheck(bool condition, const char* message);

// Test access.
double statistic(const std::string& name);          // 0 when absent (does not create)
bool hasStatistic(const std::string& name);
int32_t timerTotal(const std::string& name);        // 0 when absent
std::map<std::string, double> statisticsSnapshot();
std::map<std::string, int32_t> timerTotalsSnapshot();
void resetDiagnostics();
// Replaces the millisecond clock (nullptr restores the real one).
void setClockForTesting(int32_t (*clock)());

// RAII form of startTimer/stopTimer.
class ScopedTimer {
public:
    explicit ScopedTimer(std::string name) : name_(std::move(name)) { startTimer(name_); }
    ~ScopedTimer() { stopTimer(name_); }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    std::string name_;
};

}  // namespace vo
