// The batch scheduler with stand-in runs: the thread budget holds, files
// sharing a name never overlap, a failure stays with its file, and the
// console reads in command-line order whatever order the files end in.
#include "frontend/batch_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vo {
namespace {

// Each job gets its own input and output, such as in0.wav and in0.vo, so no two jobs share a name
// and only the thread budget limits how many run at once.
std::vector<BatchJob> jobsNamed(size_t n) {
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < n; ++i)
        jobs.push_back({"in" + std::to_string(i) + ".wav", "in" + std::to_string(i) + ".vo"});
    return jobs;
}

TEST(BatchRunner, SharesNeverExceedTheBudgetAndShortBatchesUseItAll) {
    struct Case {
        size_t files;
        int32_t threads;
        std::vector<int32_t> shares;  // of the files in order, when they start at once
    };
    // The expected shares follow free threads divided by files left, rounded down: 15 threads for
    // 2 files give 15/2 = 7, then 8/1 = 8; 4 for 3 give 4/3 = 1, 3/2 = 1, then 2.
    for (const Case& c : {Case{30, 4, {1, 1, 1, 1}}, Case{2, 15, {7, 8}}, Case{3, 4, {1, 1, 2}},
                          Case{1, 8, {8}}, Case{5, 1, {1, 1, 1, 1, 1}}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files on " + std::to_string(c.threads));
        std::mutex mutex;
        std::vector<int32_t> shares(c.files, 0);
        int32_t inUse = 0, most = 0;
        std::ostringstream out, err;
        const bool all =
            runBatch(jobsNamed(c.files), c.threads, out, err, [&](const JobContext& j) {
                {
                    // The inner scope drops the lock before the sleep. Held across it, the lock
                    // would keep the runs apart, and the peak in `most` would say nothing about
                    // the budget.
                    std::lock_guard<std::mutex> lock(mutex);
                    shares[j.job] = j.threads;
                    inUse += j.threads;
                    most = std::max(most, inUse);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard<std::mutex> lock(mutex);
                inUse -= j.threads;
                return true;
            });
        EXPECT_TRUE(all);
        EXPECT_LE(most, c.threads);
        // Only the listed shares are compared. With 30 files on 4 threads, the files after the
        // fourth start as others end, so their shares are left open.
        for (size_t i = 0; i < c.shares.size(); ++i) EXPECT_EQ(shares[i], c.shares[i]) << i;
    }
}

TEST(BatchRunner, FilesSharingANameNeverOverlap) {
    // Jobs 0 and 1 write the same a.vo, and jobs 0 and 3 read the same a.wav. The check in the
    // runner compares exact text, so a.WAV beside a.wav does not count as an overlap here.
    std::vector<BatchJob> jobs = {
        {"a.wav", "a.vo"}, {"a.WAV", "a.vo"}, {"b.wav", "b.vo"}, {"a.wav", "x.vo"}};
    std::mutex mutex;
    std::vector<std::string> running;
    bool overlapped = false;
    std::ostringstream out, err;
    runBatch(jobs, 4, out, err, [&](const JobContext& j) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const std::string& other : running)
                if (other == jobs[j.job].output || other == jobs[j.job].input) overlapped = true;
            running.push_back(jobs[j.job].input);
            running.push_back(jobs[j.job].output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::lock_guard<std::mutex> lock(mutex);
        // This erases one entry, not every equal one, so a name that another run had also listed
        // would stay. The search always finds something because this run added both names itself.
        running.erase(std::find(running.begin(), running.end(), jobs[j.job].input));
        running.erase(std::find(running.begin(), running.end(), jobs[j.job].output));
        return true;
    });
    EXPECT_FALSE(overlapped);
}

// -test names no output: its files must still run side by side.
TEST(BatchRunner, FilesWithoutOutputRunAtOnce) {
    const std::vector<BatchJob> jobs = {{"a.vo", ""}, {"b.vo", ""}, {"c.vo", ""}, {"d.vo", ""}};
    std::mutex mutex;
    std::condition_variable started;
    size_t inFlight = 0, most = 0;
    std::ostringstream out, err;
    runBatch(jobs, 4, out, err, [&](const JobContext&) {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait below tests `most`, which only rises, instead of `inFlight`: a run that wakes
        // after another has left still sees that four were reached. The one-second limit turns a
        // one-by-one schedule into a failed check instead of a hang.
        most = std::max(most, ++inFlight);
        started.notify_all();
        // Each waits for all four to be in flight; in order they never are.
        started.wait_for(lock, std::chrono::seconds(1), [&] { return most == jobs.size(); });
        --inFlight;
        return true;
    });
    EXPECT_EQ(most, jobs.size());
}

TEST(BatchRunner, ConsoleInOrderAndFailuresStayWithTheirFile) {
    // One thread runs the files in turn, three overlap some of them, and eight exceed the six
    // files.
    for (int32_t threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::ostringstream out, err;
        std::atomic<int> calls{0};
        const bool all = runBatch(jobsNamed(6), threads, out, err, [&](const JobContext& j) {
            ++calls;
            // Later files end first.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - j.job)));
            j.out << "start " << j.job << '\n';
            // Job 2 has already written its start line, so the expected output keeps "start 2"
            // with no "end 2" after it.
            if (j.job == 2) {
                j.err << "error " << j.job << '\n';
                return false;
            }
            j.out << "end " << j.job << '\n';
            return true;
        });
        EXPECT_FALSE(all);
        EXPECT_EQ(calls.load(), 6);
        EXPECT_EQ(out.str(),
                  "start 0\nend 0\nstart 1\nend 1\nstart 2\nstart 3\nend 3\nstart 4\nend 4\n"
                  "start 5\nend 5\n");
        EXPECT_EQ(err.str(), "error 2\n");
    }
}

TEST(BatchRunner, ARunnerThatThrowsFailsItsFileWithAMessage) {
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::ostringstream out, err;
        const bool all = runBatch(jobsNamed(3), threads, out, err, [&](const JobContext& j) {
            if (j.job == 1) throw std::runtime_error("boom");
            // An int is no std::exception and has no text to quote, hence "unknown failure" in the
            // expected message.
            if (j.job == 2) throw 42;
            return true;
        });
        EXPECT_FALSE(all);
        EXPECT_EQ(err.str(), "\nError - in1.wav: boom\n\nError - in2.wav: unknown failure\n");
    }
}

}  // namespace
}  // namespace vo
