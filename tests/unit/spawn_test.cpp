#include "core/spawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace velmora::spawn {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct run_files {
    unique_fd out = anonymous_file("/dev/shm", "velmora_test_", "_succ");
    unique_fd err = anonymous_file("/dev/shm", "velmora_test_", "_err");
};

child shell(const std::string& command, const run_files& files) {
    return start({"/bin/sh", "-c", command}, false, files.out.get(), files.err.get());
}

// 'Z' for a zombie, '\0' when no such process is left.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '\0';
    return line[line.rfind(')') + 2];
}

TEST(Spawn, OutputsGoToTheirFilesAndOnlyTheStandardDescriptorsAreInherited) {
    // A descriptor without close-on-exec, as a careless host leaves them.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(leaked, 2);
    run_files files;
    child c = shell("ls /proc/$$/fd; echo oops >&2", files);
    EXPECT_EQ(c.wait(), wake::ended);
    ::close(leaked);
    EXPECT_EQ(read_all(files.out.get()), "0\n1\n2\n");
    EXPECT_EQ(read_all(files.err.get()), "oops\n");
}

TEST(Spawn, AMissingProgramIsAnErrorOfTheStart) {
    run_files files;
    try {
        start({"no such program"}, true, files.out.get(), files.err.get());
        FAIL() << "started";
    } catch (const os_error& e) {
        EXPECT_EQ(e.error, ENOENT);
        EXPECT_EQ(e.path, "no such program");
    }
}

TEST(Spawn, AnonymousFilesLeaveNothingInTheirFolder) {
    char dir[] = "/dev/shm/velmora-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    {
        unique_fd a = anonymous_file(dir, "p_", "_succ");
        unique_fd b = anonymous_file(dir, "p_", "_succ");
        EXPECT_GT(a.get(), 2);
        EXPECT_NE(a.get(), b.get());
        ASSERT_EQ(::write(a.get(), "x", 1), 1);
        EXPECT_EQ(read_all(a.get()), "x");
        EXPECT_EQ(read_all(b.get()), "");
    }
    EXPECT_EQ(::rmdir(dir), 0) << "the folder is not empty";
}

// With a pidfd and with the fallback of short sleeps, a wait ends as soon as
// the child does, and a child still running lets the deadline pass.
TEST(Spawn, AWaitWakesWhenTheChildEnds) {
    for (bool pidfd : {true, false}) {
        SCOPED_TRACE(pidfd ? "pidfd" : "short sleeps");
        run_files files;
        child quick = shell("sleep 0.05", files);
        child slow = shell("sleep 5", files);
        if (!pidfd) {
            quick.drop_pidfd();
            slow.drop_pidfd();
        }
        const auto begin = steady_clock::now();
        EXPECT_EQ(quick.wait_until(begin + std::chrono::seconds(5)), wake::ended);
        const auto took = steady_clock::now() - begin;
        EXPECT_GE(took, milliseconds(40));
        EXPECT_LT(took, milliseconds(1000));
        EXPECT_TRUE(quick.ended());

        EXPECT_EQ(slow.wait_until(steady_clock::now() + milliseconds(20)), wake::time_up);
        EXPECT_FALSE(slow.ended());
        ::kill(slow.pid(), SIGKILL);
        EXPECT_EQ(slow.wait(), wake::ended);
    }
}

TEST(Spawn, AChildLeftRunningIsReapedOnceItHasEnded) {
    reap_abandoned();
    const std::size_t before = abandoned_count();
    pid_t pid;
    {
        run_files files;
        child c = shell("sleep 0.1", files);
        pid = c.pid();
    }
    EXPECT_EQ(abandoned_count(), before + 1);
    reap_abandoned();  // still running: not waited for
    EXPECT_EQ(abandoned_count(), before + 1);
    const auto give_up = steady_clock::now() + std::chrono::seconds(5);
    while (process_state(pid) != 'Z' && steady_clock::now() < give_up) std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(process_state(pid), 'Z');
    reap_abandoned();
    EXPECT_EQ(abandoned_count(), before);
    EXPECT_EQ(process_state(pid), '\0');
}

}  // namespace
}  // namespace velmora::spawn
