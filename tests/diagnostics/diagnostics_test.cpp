// Statistics, timers, per-stage checksums, the debug report and the assertion
// check, with a hand-driven clock so timer totals are exact.
#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "support/test_files.h"

namespace vo {
namespace {

// The tests drive a Diagnostics object through a clock they set by hand: fakeClock returns
// whatever was last stored in fakeNow, so a start and a stop with stores between them give an
// exact total. The fixture owns the object under test and forwards to it, while the last two tests
// build their own Diagnostics or read the real clock. The time is one value shared by all threads
// of a test, hence the atomic, and a store made in one thread moves the clock for the others too.
std::atomic<int32_t> fakeNow{0};
int32_t fakeClock() { return fakeNow.load(); }

class DiagnosticsTest : public ::testing::Test {
  protected:
    // The clock is a global that outlives the fixture, so a time left by an earlier test must be
    // cleared here.
    void SetUp() override { fakeNow = 0; }
    // Adds to - from to the named total; the clock is left at the end time, not put back.
    void timeSpan(const std::string& name, int32_t from, int32_t to) {
        fakeNow = from;
        d.startTimer(name);
        fakeNow = to;
        d.stopTimer(name);
    }
    void startTimer(const std::string& name) { d.startTimer(name); }
    void stopTimer(const std::string& name) { d.stopTimer(name); }
    void addStatistic(const std::string& name, double amount) { d.addStatistic(name, amount); }
    void recordLayerChecksum(int32_t stage, const Frame& samples) {
        d.recordLayerChecksum(stage, samples);
    }
    double statistic(const std::string& name) const { return d.statistic(name); }
    int32_t timerTotal(const std::string& name) const { return d.timerTotal(name); }
    void writeDebugReport(const std::string& name) const { EXPECT_EQ(d.writeReport(name), ""); }

    // GoogleTest builds a new fixture for each test, so totals and statistics start empty every
    // time.
    Diagnostics d{nullptr, fakeClock};
};

TEST_F(DiagnosticsTest, LayerChecksumExamples) {
    recordLayerChecksum(0, Frame{30000, 30000, 10000});
    EXPECT_EQ(statistic("Layer 0 budget-crc"), 4534);  // 70000 - 2 * 32733
    recordLayerChecksum(1, Frame{-20000, -20000});
    EXPECT_EQ(statistic("Layer 1 budget-crc"), -7267);  // keeps the sign of -40000
    // The second frame of a stage continues from the stored remainder: 4534 + 30000 = 34534, which
    // leaves 1801. Stage 1, recorded in between, has its own sum.
    recordLayerChecksum(0, Frame{30000});
    EXPECT_EQ(statistic("Layer 0 budget-crc"), (4534 + 30000) % 32733);
    recordLayerChecksum(1, Frame{});
    EXPECT_EQ(statistic("Layer 1 budget-crc"), -7267);
}

TEST_F(DiagnosticsTest, LayerChecksumSumsInThirtyTwoBits) {
    // 70000 full-scale samples: the sum wraps past 2^31 as the format's
    // 32-bit arithmetic does.
    const Frame loud(70000, 32767);
    recordLayerChecksum(5, loud);
    const int64_t exact = int64_t{70000} * 32767;
    // The exact sum 2293690000 becomes -2001277296 here, so the expected remainder is -14409; a
    // 64-bit sum would give 23224. Going through uint32_t makes the wrap a well-defined reduction
    // modulo 2^32.
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(exact));
    EXPECT_EQ(statistic("Layer 5 budget-crc"), wrapped % 32733);
}

TEST_F(DiagnosticsTest, TimersAccumulate) {
    timeSpan("everything", 100, 250);
    timeSpan("everything", 300, 310);
    EXPECT_EQ(timerTotal("everything"), 160);

    fakeNow = 1000;
    stopTimer("never started");  // adds the whole clock value
    EXPECT_EQ(timerTotal("never started"), 1000);

    fakeNow = 2000;
    startTimer("open");  // a start without a stop changes no total
    EXPECT_EQ(timerTotal("open"), 0);
    // Asking for the total of an unfinished timer must not create an entry, or it would turn up in
    // the table.
    EXPECT_EQ(d.timerTotals().count("open"), 0u);
}

// A stop forgets its start, so a long run that times on ever new threads
// (a player making one per playback) keeps only the timers still running.
TEST_F(DiagnosticsTest, StartsAreForgottenWhenStopped) {
    // Each thread is joined before the next is made, so the spans never compete for the shared
    // clock; 50 spans of 2 give 100.
    for (int t = 0; t < 50; ++t) std::thread([this] { timeSpan("stage3", 10, 12); }).join();
    EXPECT_EQ(timerTotal("stage3"), 100);
    EXPECT_EQ(d.runningTimers(), 0u);
    startTimer("open");
    EXPECT_EQ(d.runningTimers(), 1u);
    stopTimer("open");
    EXPECT_EQ(d.runningTimers(), 0u);
}

TEST_F(DiagnosticsTest, OverlappingTimersOfOneNameInTwoThreadsEachCount) {
    // The spans are 100 to 200 here and 150 to 250 in the other thread. With starts kept by name
    // alone, the inner start would replace the outer one, and the last stop would find none and
    // add the whole 200.
    fakeNow = 100;
    startTimer("stage0");
    std::thread other([this] {
        fakeNow = 150;
        startTimer("stage0");
        fakeNow = 250;
        stopTimer("stage0");
    });
    other.join();
    fakeNow = 200;
    stopTimer("stage0");
    EXPECT_EQ(timerTotal("stage0"), 100 + 100);
}

TEST_F(DiagnosticsTest, StatisticsAreSafeAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                addStatistic("Entropy Encoder overflow", 1.0);
                // Starts and stops a timer in each pass, so timer updates run at the same time as
                // the statistic updates; only the statistic is checked, where a lost update would
                // leave less than 8 * 2000.
                ScopedTimer timer(&d, "stage1");
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(statistic("Entropy Encoder overflow"), 16000.0);
}

TEST_F(DiagnosticsTest, ReportListsBothTablesInByteOrder) {
    addStatistic("Entropy Encoder overflow", 3);
    recordLayerChecksum(10, Frame{5});
    recordLayerChecksum(2, Frame{-7});
    addStatistic("big", 1234567.0);
    addStatistic("half", 2.5);
    // Deliberately unsorted, with stage10 and stage2 to tell byte order from numeric order: '1'
    // sorts before '2', and capitals before small letters.
    const char* timers[] = {
        "stage2",         "everything", "stage10", "entiretransforms", "Loading data from wav",
        "Entropy Coding", "stage0"};
    int32_t t = 0;
    for (const char* name : timers) {
        timeSpan(name, t, t + 7);
        t += 100;
    }
    test::TempDir dir;
    const std::string report = dir.file("debugenc.txt");
    writeDebugReport(report);
    EXPECT_EQ(test::readFile(report),
              "Debug information ...\n\n"
              "Entropy Encoder overflow: 3\n"
              "Layer 10 budget-crc: 5\n"
              "Layer 2 budget-crc: -7\n"
              "big: 1.23457e+06\n"
              "half: 2.5\n"
              "\nProfiling information ...\n\n"
              "Entropy Coding: 7\n"
              "Loading data from wav: 7\n"
              "entiretransforms: 7\n"
              "everything: 7\n"
              "stage0: 7\n"
              "stage10: 7\n"
              "stage2: 7\n"
              "\n");

    // A later report replaces the file and shows the sums so far.
    timeSpan("everything", 5000, 5010);
    writeDebugReport(report);
    // 7 from the first report plus 10 now. The leading newline ties the match to the start of a
    // line.
    EXPECT_NE(test::readFile(report).find("\neverything: 17\n"), std::string::npos);
}

TEST_F(DiagnosticsTest, EmptyReportAndUnwritableReport) {
    test::TempDir dir;
    // With nothing recorded, both headings are still written.
    writeDebugReport(dir.file("debugdec.txt"));
    EXPECT_EQ(test::readFile(dir.file("debugdec.txt")),
              "Debug information ...\n\n\nProfiling information ...\n\n\n");
    // A report that cannot be written says so, with the system's reason.
    const std::string name = dir.file("missing/debugdec.txt");
    // The directory "missing" was never created, so opening the file fails; the failure comes back
    // as text, where success gives an empty string.
    EXPECT_EQ(d.writeReport(name),
              "Warning: cannot write the debug report " + name + " (No such file or directory).\n");
    EXPECT_FALSE(test::fileExists(name));
}

TEST_F(DiagnosticsTest, AssertCheckPrintsOnlyFailuresUnderDebug) {
    struct Case {
        bool debug;
        bool condition;
        std::string printed;
    };
    const Case cases[] = {
        {false, false, ""},
        {true, true, ""},
        {true, false, "\nAssert Failed! - BitstreamFast::readBuffer()\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        Diagnostics debug(&out);
        // A null pointer stands for debug being off, so even a failed condition prints nothing.
        assertCheck(c.debug ? &debug : nullptr, c.condition, "BitstreamFast::readBuffer()");
        EXPECT_EQ(out.str(), c.printed) << c.debug << c.condition;
    }
}

TEST(DiagnosticsClock, CountsMillisecondsFromStart) {
    const int32_t a = clockMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int32_t b = clockMs();
    EXPECT_GE(a, 0);
    // The sleep lasts at least 20 ms, and one is allowed for slack; there is no upper bound
    // because a busy machine may wake the thread late.
    EXPECT_GE(b - a, 19);
}

}  // namespace
}  // namespace vo
