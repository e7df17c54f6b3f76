// The batch console: files that finish out of order still read in order,
// with each file's standard output and error interleaved as written.
#include "frontend/ordered_console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace vo {
namespace {

TEST(OrderedConsole, LaterFilesAreHeldAndReplayedInOrder) {
    std::ostringstream out, err;
    OrderedConsole console(out, err, 3);
    console.out(2) << "c1 ";
    console.err(1) << "B! ";
    console.out(1) << "b1 ";
    console.out(0) << "a1 ";  // the first file goes straight out
    EXPECT_EQ(out.str(), "a1 ");
    console.finish(2);  // finished early: held
    console.err(1) << "B2 ";
    EXPECT_EQ(err.str(), "");
    console.finish(0);  // file 1 comes to the front: its text so far, then live
    EXPECT_EQ(out.str(), "a1 b1 ");
    EXPECT_EQ(err.str(), "B! B2 ");
    console.out(1) << "b2 ";
    EXPECT_EQ(out.str(), "a1 b1 b2 ");
    console.finish(1);  // and file 2, already finished, follows at once
    EXPECT_EQ(out.str(), "a1 b1 b2 c1 ");
}

TEST(OrderedConsole, TheInterleavingOfOutAndErrIsKept) {
    // Both streams into one, to see the order of replay.
    std::ostringstream both;
    OrderedConsole console(both, both, 2);
    console.out(1) << "1";
    console.err(1) << "2";
    console.out(1) << "3";
    console.finish(0);
    EXPECT_EQ(both.str(), "123");
}

TEST(OrderedConsole, ManyWritersFromManyThreads) {
    std::ostringstream out, err;
    constexpr size_t files = 16;
    OrderedConsole console(out, err, files);
    std::vector<std::thread> threads;
    for (size_t job = files; job-- > 0;) {
        threads.emplace_back([&console, job] {
            for (int line = 0; line < 50; ++line)
                console.out(job) << "file " << job << " line " << line << '\n';
            console.finish(job);
        });
    }
    for (std::thread& t : threads) t.join();
    std::ostringstream expected;
    for (size_t job = 0; job < files; ++job)
        for (int line = 0; line < 50; ++line)
            expected << "file " << job << " line " << line << '\n';
    EXPECT_EQ(out.str(), expected.str());
}

}  // namespace
}  // namespace vo
