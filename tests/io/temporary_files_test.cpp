// The table of temporary files against an interrupt that comes while a file
// is being made: whatever exists when the handler runs goes, and nothing is
// made after it. Each case runs in a child process, since the handler's
// removal closes the table for good, as the end of the process would.
#include "io/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "support/test_files.h"

namespace vo {
namespace {

using test::TempDir;

// Runs body in a child process; its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool makeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(TemporaryFiles, AFileMadeWhenTheHandlerRunsOnAnotherThreadIsRemoved) {
    TempDir dir;
    const std::string path = dir.file(".vo-making");
    const int status = inChild([&] {
        std::atomic<bool> made{false};
        // The file exists and its maker is held up before the table has it,
        // as a thread preempted on a busy machine would be.
        std::thread maker([&] {
            int slot = -1;
            createTemporaryFile(
                [&] {
                    const bool ok = makeFile(path);
                    made = true;
                    pause(200);
                    return ok;
                },
                path, slot);
        });
        maker.detach();
        while (!made) pause(1);
        removeTemporaryFiles();
        return test::fileExists(path) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "the file outlived the handler";
}

TEST(TemporaryFiles, NoFileIsMadeOnceTheHandlerHasRun) {
    TempDir dir;
    const std::string path = dir.file(".vo-late");
    const int status = inChild([&] {
        removeTemporaryFiles();
        std::atomic<bool> called{false};
        std::thread maker([&] {
            int slot = -1;
            createTemporaryFile(
                [&] {
                    called = true;
                    return makeFile(path);
                },
                path, slot);
        });
        maker.detach();
        pause(100);  // the process ends next, as after the handler
        return called || test::fileExists(path) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "a file was made after the handler";
}

// The path for the handler below (a handler is handed nothing).
char handlerPath[4096];

void removeAndReport(int) {
    removeTemporaryFiles();
    _exit(access(handlerPath, F_OK) == 0 ? 1 : 2);
}

TEST(TemporaryFiles, ASignalToTheMakingThreadWaitsUntilTheTableHasTheFile) {
    TempDir dir;
    const std::string path = dir.file(".vo-signalled");
    ASSERT_LT(path.size(), sizeof handlerPath);
    std::strcpy(handlerPath, path.c_str());
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        const int status = inChild([&] {
            std::signal(number, removeAndReport);
            int slot = -1;
            createTemporaryFile(
                [&] {
                    const bool ok = makeFile(path);
                    raise(number);  // between the file's creation and its entry
                    return ok;
                },
                path, slot);
            return 3;  // the handler never ran
        });
        EXPECT_EQ(status, 2) << (status == 1 ? "the file outlived the handler" : "");
    }
}

}  // namespace
}  // namespace vo
