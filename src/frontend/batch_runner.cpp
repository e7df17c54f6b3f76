// The batch scheduler. The calling thread starts files while threads are
// free and joins them as they end; each file runs on a thread of its own,
// which codes the file itself when its share is one thread and otherwise
// feeds the file's own workers.
#include "frontend/batch_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "frontend/ordered_console.h"

namespace vo {

namespace {

// A runner that throws after all (it must not) still fails its file with a
// message, and the batch goes on.
bool runGuarded(const JobRunner& run, const JobContext& context, const std::string& input) {
    std::exception_ptr failure;
    try {
        return run(context);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        std::string reason = "unknown failure";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        context.err << "\nError - " << (input.empty() ? "standard input" : input) << ": " << reason
                    << '\n';
        context.err.flush();
    } catch (...) {
        // Nothing more can be told.
    }
    return false;
}

bool runInOrder(const std::vector<BatchJob>& jobs, int32_t threads, std::ostream& out,
                std::ostream& err, const JobRunner& run) {
    bool all = true;
    for (size_t job = 0; job < jobs.size(); ++job)
        all &= runGuarded(run, {job, threads, out, err}, jobs[job].input);
    return all;
}

}  // namespace

bool runBatch(const std::vector<BatchJob>& jobs, int32_t threads, std::ostream& out,
              std::ostream& err, const JobRunner& run) {
    if (threads <= 1 || jobs.size() <= 1) return runInOrder(jobs, threads, out, err, run);

    OrderedConsole console(out, err, jobs.size());
    std::mutex mutex;
    std::condition_variable ended;
    int32_t free = threads;
    std::vector<int32_t> share(jobs.size(), 0);
    std::vector<char> active(jobs.size(), 0);
    std::deque<size_t> finished;
    std::vector<std::thread> workers(jobs.size());
    bool all = true;

    auto runJob = [&](size_t job) {
        const bool ok =
            runGuarded(run, {job, share[job], console.out(job), console.err(job)}, jobs[job].input);
        console.finish(job);
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok) all = false;
        free += share[job];
        active[job] = 0;
        finished.push_back(job);
        ended.notify_one();
    };
    // A file waits while an earlier one in flight has its input or output.
    // An empty name is no file (-test writes nothing), so it meets nothing.
    auto same = [](const std::string& a, const std::string& b) { return !a.empty() && a == b; };
    auto blocked = [&](size_t job) {
        for (size_t other = 0; other < job; ++other) {
            if (!active[other]) continue;
            const BatchJob& a = jobs[other];
            const BatchJob& b = jobs[job];
            if (same(a.input, b.input) || same(a.output, b.output) || same(a.output, b.input) ||
                same(a.input, b.output))
                return true;
        }
        return false;
    };

    size_t next = 0;
    size_t running = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (next < jobs.size() || running > 0) {
        while (next < jobs.size() && free > 0 && !blocked(next)) {
            const int32_t waiting = static_cast<int32_t>(
                std::min<size_t>(jobs.size() - next, static_cast<size_t>(threads)));
            const size_t job = next++;
            share[job] = std::max<int32_t>(1, free / waiting);
            free -= share[job];
            active[job] = 1;
            ++running;
            try {
                workers[job] = std::thread(runJob, job);
            } catch (const std::system_error&) {
                // No thread to be had: this file runs here, on its share.
                lock.unlock();
                runJob(job);
                lock.lock();
            }
        }
        ended.wait(lock, [&] { return !finished.empty(); });
        while (!finished.empty()) {
            const size_t job = finished.front();
            finished.pop_front();
            --running;
            if (workers[job].joinable()) {
                lock.unlock();
                workers[job].join();
                lock.lock();
            }
        }
    }
    return all;
}

}  // namespace vo
