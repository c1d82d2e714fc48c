#include "core/spawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// Only the raw descriptors are passed, so files keeps ownership and must stay alive through the
// call.
child shell(const std::string& command, const run_files& files) {
    return start({"/bin/sh", "-c", command}, false, files.out.get(), files.err.get());
}

// 'Z' for a zombie, '\0' when no such process is left.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '\0';
    // The command name stands in parentheses and may itself contain a ')', so the last one is
    // searched for. In "42 (sh) Z 1" the state is two characters after it.
    return line[line.rfind(')') + 2];
}

TEST(Spawn, OutputsGoToTheirFilesAndOnlyTheStandardDescriptorsAreInherited) {
    // A descriptor without close-on-exec, as a careless host leaves them.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(leaked, 2);
    run_files files;
    // $$ is the shell's own pid, so ls lists the descriptors of the shell and not its own, which
    // would include the one it opens to read the folder.
    child c = shell("ls /proc/$$/fd; echo oops >&2", files);
    EXPECT_EQ(c.wait(), wake::ended);
    ::close(leaked);
    EXPECT_EQ(read_all(files.out.get()), "0\n1\n2\n");
    EXPECT_EQ(read_all(files.err.get()), "oops\n");
}

// The errno with which `argv` fails to start, 0 if it started.
int start_error(const std::vector<std::string>& argv, bool search_path) {
    run_files files;
    try {
        start(argv, search_path, files.out.get(), files.err.get()).wait();
        return 0;
    } catch (const os_error& e) {
        EXPECT_EQ(e.path, argv[0]);
        return e.error;
    }
}

// PATH for one test, put back at its end.
class path_variable {
public:
    explicit path_variable(const std::string& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~path_variable() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(Spawn, AProgramThatCannotRunIsAnErrorOfTheStart) {
    char dir[] = "/tmp/velmora-spawn-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string denied = std::string(dir) + "/tool";
    std::ofstream(denied) << "#!/bin/sh\n";  // not executable
    ASSERT_EQ(::chmod(denied.c_str(), 0644), 0);

    EXPECT_EQ(start_error({"no such program"}, true), ENOENT);
    EXPECT_EQ(start_error({""}, true), ENOENT);
    EXPECT_EQ(start_error({"/no/such/program"}, false), ENOENT);
    EXPECT_EQ(start_error({denied}, false), EACCES);
    EXPECT_EQ(start_error({dir}, false), EACCES);  // a folder
    EXPECT_EQ(start_error({std::string(NAME_MAX + 1, 'x')}, true), ENAMETOOLONG);
    {
        // The search goes on past a folder where the program is denied, and
        // reports EACCES only when it found none that runs.
        path_variable path(std::string("/no/such/folder:") + dir + ":/bin:/usr/bin");
        EXPECT_EQ(start_error({"tool"}, true), EACCES);
        EXPECT_EQ(start_error({"true"}, true), 0);
        EXPECT_EQ(start_error({"tool"}, false), ENOENT);  // no search: a path from here
    }
    ::unlink(denied.c_str());
    ::rmdir(dir);
}

// The child's signal mask and ignored signals, from its /proc status (grep's
// own: a shell clears its mask when it starts).
std::string signal_lines(const run_files& files) {
    child c = start({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, true, files.out.get(), files.err.get());
    EXPECT_EQ(c.wait(), wake::ended);
    return read_all(files.out.get());
}

std::string signal_set(std::initializer_list<int> signals) {
    unsigned long long bits = 0;
    for (int sig : signals) bits |= 1ULL << (sig - 1);
    std::ostringstream text;
    text.width(16);
    text.fill('0');
    text << std::hex << bits;
    return text.str();
}

void no_op(int) {}

TEST(Spawn, TheChildHasDefaultHandlersAndTheCallersMask) {
    // Handlers give way to the default; ignored signals stay ignored, but for
    // SIGPIPE and SIGXFSZ; the caller's mask is the child's.
    struct sigaction handler {}, ignore {}, saved[4];
    handler.sa_handler = no_op;
    ignore.sa_handler = SIG_IGN;
    const int signals[4] = {SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &saved[0]), 0);
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &saved[1]), 0);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved[2]), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved[3]), 0);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

    run_files files;
    const std::string lines = signal_lines(files);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &saved[i], nullptr);

    EXPECT_EQ(lines, "SigBlk:\t" + signal_set({SIGTERM}) + "\nSigIgn:\t" + signal_set({SIGUSR2}) + "\n");
}

TEST(Spawn, EveryDescriptorAboveTheStandardOnesIsClosed) {
    // Many, spread out, none with close-on-exec: the listing of /proc/self/fd
    // takes more than one read where close_range is missing.
    std::vector<int> opened;
    for (int i = 0; i < 300; ++i) opened.push_back(::open("/dev/null", O_RDONLY));
    opened.push_back(::fcntl(opened.back(), F_DUPFD, 900));
    run_files files;
    child c = shell("ls /proc/$$/fd; true", files);
    EXPECT_EQ(c.wait(), wake::ended);
    for (int fd : opened) ::close(fd);
    EXPECT_EQ(read_all(files.out.get()), "0\n1\n2\n");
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
        // The write left the file offset behind the x, so read_all must deliver the content from
        // the start regardless.
        EXPECT_EQ(read_all(a.get()), "x");
        EXPECT_EQ(read_all(b.get()), "");
    }
    // rmdir refuses a folder that still has entries, so any leftover name shows up here.
    EXPECT_EQ(::rmdir(dir), 0) << "the folder is not empty";
}

// With a pidfd and with the fallback of short sleeps, a wait ends as soon as
// the child does, and a child still running lets the deadline pass.
TEST(Spawn, AWaitWakesWhenTheChildEnds) {
    for (bool pidfd : {true, false}) {
        SCOPED_TRACE(pidfd ? "pidfd" : "short sleeps");
        run_files files;
        // Timed from before the start: the child sleeps its 50 ms after that.
        const auto begin = steady_clock::now();
        child quick = shell("sleep 0.05", files);
        child slow = shell("sleep 5", files);
        if (!pidfd) {
            quick.drop_pidfd();
            slow.drop_pidfd();
        }
        EXPECT_EQ(quick.wait_until(begin + std::chrono::seconds(5)), wake::ended);
        const auto took = steady_clock::now() - begin;
        EXPECT_GE(took, milliseconds(50));
        EXPECT_LT(took, milliseconds(1000));
        EXPECT_TRUE(quick.ended());

        EXPECT_EQ(slow.wait_until(steady_clock::now() + milliseconds(20)), wake::time_up);
        EXPECT_FALSE(slow.ended());
        ::kill(slow.pid(), SIGKILL);
        EXPECT_EQ(slow.wait(), wake::ended);
    }
}

TEST(Spawn, AChildLeftRunningIsReapedOnceItHasEnded) {
    // Clears children that ended in earlier tests, so that the later calls do not lower the count
    // on their account.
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
    // An ended child stays a zombie until its parent waits for it, so this state proves that
    // nothing has reaped it yet.
    ASSERT_EQ(process_state(pid), 'Z');
    reap_abandoned();
    EXPECT_EQ(abandoned_count(), before);
    EXPECT_EQ(process_state(pid), '\0');
}

}  // namespace
}  // namespace velmora::spawn
