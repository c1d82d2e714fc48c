#include "core/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 34)
#error "closing the child's descriptors needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34)"
#endif

extern char** environ;

namespace velmora::spawn {

namespace {

// A host whose standard descriptors are closed hands out 0 to 2 again; the
// child's dup2 onto 1 and 2 would then overwrite one output with the other.
unique_fd above_standard(int fd) {
    if (fd > STDERR_FILENO) return unique_fd(fd);
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int error = errno;
    ::close(fd);
    if (moved < 0) throw os_error(error, "");
    return unique_fd(moved);
}

}  // namespace

unique_fd anonymous_file(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return above_standard(fd);

    // File systems without O_TMPFILE: a fresh name, removed before anyone else needs it.
    std::string name = dir + "/" + prefix + "XXXXXX" + suffix;
    fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) throw os_error(errno, name);
    ::unlink(name.c_str());
    return above_standard(fd);
}

// --- Children left running

namespace {

struct abandoned {
    pid_t pid;
    int pidfd;
};

std::mutex abandoned_lock;
std::vector<abandoned>& abandoned_children() {
    static auto* children = new std::vector<abandoned>;  // never freed: used until the process ends
    return *children;
}

// One non-blocking or blocking waitid for `pid`, by its pidfd where there is
// one, so that a pid reused after someone else reaped it is never waited for.
// 1: reaped (or not ours to reap any more), 0: still running, -1: errno.
int wait_for(pid_t pid, int pidfd, int flags) {
    siginfo_t info;
    info.si_pid = 0;
    int rc = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | flags) : -1;
    if (pidfd < 0 || (rc < 0 && errno == EINVAL))  // no pidfd, or a kernel whose waitid lacks P_PIDFD
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | flags);
    // ECHILD: reaped already, by a host that ignores SIGCHLD or waits for any child.
    if (rc < 0) return errno == ECHILD ? 1 : -1;
    return info.si_pid != 0 ? 1 : 0;
}

}  // namespace

void reap_abandoned() {
    std::lock_guard<std::mutex> lock(abandoned_lock);
    auto& children = abandoned_children();
    auto gone = std::remove_if(children.begin(), children.end(), [](const abandoned& c) {
        if (wait_for(c.pid, c.pidfd, WNOHANG) != 1) return false;  // running, or asked again next time
        if (c.pidfd >= 0) ::close(c.pidfd);
        return true;
    });
    children.erase(gone, children.end());
}

std::size_t abandoned_count() {
    std::lock_guard<std::mutex> lock(abandoned_lock);
    return abandoned_children().size();
}

// --- A child

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), reaped_(other.reaped_) {}

child::~child() {
    if (pid_ < 0) return;
    if (!reaped_) {
        try {
            std::lock_guard<std::mutex> lock(abandoned_lock);
            abandoned_children().push_back({pid_, pidfd_});
            return;
        } catch (const std::bad_alloc&) {
            // Out of memory: it stays a zombie rather than block here.
        }
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

void child::drop_pidfd() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

bool child::reap(int flags) {
    if (reaped_) return true;
    int rc = wait_for(pid_, pidfd_, flags);
    if (rc < 0) throw os_error(errno, "");
    reaped_ = rc == 1;
    return reaped_;
}

bool child::ended() { return reap(WNOHANG); }

wake child::wait_until(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        if (pidfd_ < 0 && ended()) return wake::ended;
        auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return wake::time_up;
        if (pidfd_ < 0) left = std::min<steady_clock::duration>(left, milliseconds(1));
        auto ns = duration_cast<nanoseconds>(left).count();
        timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};

        if (pidfd_ < 0) {
            // No pidfd to watch: short sleeps, asking in between.
            if (::nanosleep(&span, nullptr) != 0 && errno == EINTR) return wake::signal;
            continue;
        }
        pollfd watch{pidfd_, POLLIN, 0};
        int rc = ::ppoll(&watch, 1, &span, nullptr);
        if (rc < 0 && errno == EINTR) return wake::signal;
        if (rc < 0) throw os_error(errno, "");
        if (rc > 0) return wake::ended;  // readable once the process has ended
    }
}

wake child::wait() {
    if (reaped_) return wake::ended;
    int rc = wait_for(pid_, pidfd_, 0);
    if (rc < 0 && errno == EINTR) return wake::signal;
    if (rc < 0) throw os_error(errno, "");
    reaped_ = true;
    return wake::ended;
}

// --- Starting one

namespace {

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    spawn_setup(int out, int err) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        check(posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO));
        check(posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO));
        check(posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1));
        // Signals the interpreter ignores would stay ignored in the child (a
        // pipeline whose reader ends would then fail with EPIPE instead of
        // ending quietly); the interpreter's own subprocess restores them too.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        check(posix_spawnattr_setsigdefault(&attributes, &defaults));
        check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF));
    }
    ~spawn_setup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;

    static void check(int error) {
        if (error != 0) throw os_error(error, "");
    }
};

int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
    // Close-on-exec from the start; -1 (ENOSYS) on kernels before 5.3.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    static_cast<void>(pid);
    return -1;
#endif
}

}  // namespace

child start(const std::vector<std::string>& argv, bool search_path, int out, int err) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    spawn_setup setup(out, err);
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (a missing program) as its result.
    int error = (search_path ? ::posix_spawnp : ::posix_spawn)(&pid, args[0], &setup.actions, &setup.attributes,
                                                                args.data(), environ);
    if (error != 0) throw os_error(error, argv[0]);
    return child(pid, pidfd_of(pid));
}

}  // namespace velmora::spawn
