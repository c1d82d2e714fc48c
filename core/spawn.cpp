#include "core/spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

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

    // Whatever the error (EISDIR from a kernel before 3.11, EOPNOTSUPP from a
    // file system without O_TMPFILE): a fresh name, removed at once.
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
    int pidfd;  // -1: waited for by its pid
};

// Children whose caller stopped waiting for them. Only the first few keep
// their pidfd: each is a descriptor of the host, and a host whose commands
// keep timing out (df on a dead NFS server) would run out of them. The rest
// are waited for by pid, which stays theirs until they are reaped.
constexpr std::size_t pidfds_kept = 16;

struct left_running {
    std::vector<abandoned> children;
    std::size_t pidfds = 0;  // how many of them hold one
};

std::mutex abandoned_lock;
left_running& abandoned_children() {
    static auto* left = new left_running;  // never freed: used until the process ends
    return *left;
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
    left_running& left = abandoned_children();
    auto gone = std::remove_if(left.children.begin(), left.children.end(), [&left](const abandoned& c) {
        if (wait_for(c.pid, c.pidfd, WNOHANG) != 1) return false;  // running, or asked again next time
        if (c.pidfd >= 0) {
            ::close(c.pidfd);
            --left.pidfds;
        }
        return true;
    });
    left.children.erase(gone, left.children.end());
}

std::size_t abandoned_count() {
    std::lock_guard<std::mutex> lock(abandoned_lock);
    return abandoned_children().children.size();
}

// --- A child

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), reaped_(other.reaped_) {}

child::~child() {
    if (pid_ < 0) return;
    if (!reaped_) {
        try {
            std::lock_guard<std::mutex> lock(abandoned_lock);
            left_running& left = abandoned_children();
            left.children.push_back({pid_, pidfd_});
            if (pidfd_ >= 0 && left.pidfds == pidfds_kept) {
                ::close(pidfd_);
                left.children.back().pidfd = -1;
            } else if (pidfd_ >= 0) {
                ++left.pidfds;
            }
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

// Everything the child needs, made by the parent before the clone: until it
// runs its program the child shares the parent's memory, so it allocates
// nothing and makes only async-signal-safe calls.
struct launch {
    char* const* argv;
    char* const* envp;
    const char* const* programs;  // the paths to try in turn, null-terminated
    int out;
    int err;
    int fd_bound;    // above every descriptor, for a system without /proc
    sigset_t mask;   // the caller's signal mask, the child's once it is set up
    int error;       // set by the child when it ends without running a program
};

constexpr std::size_t child_stack_size = 64 * 1024;

// The descriptor a /proc/self/fd entry names, or -1 ("." and "..").
int fd_named(const char* name) {
    if (*name == '\0') return -1;
    int fd = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || fd > 100000000) return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd;
}

// Closes every descriptor above 2 by listing /proc/self/fd, for kernels
// before 5.9 that lack close_range. getdents64 as the raw system call: glibc
// has its wrapper only since 2.30, and readdir allocates.
void close_listed(int fd_bound) {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        for (int fd = STDERR_FILENO + 1; fd < fd_bound; ++fd) ::close(fd);  // no /proc: each one there may be
        return;
    }
    alignas(struct dirent64) char entries[2048];
    for (;;) {
        const long size = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (size <= 0) break;
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const int fd = fd_named(entry->d_name);
            if (fd > STDERR_FILENO && fd != dir) ::close(fd);
        }
    }
    ::close(dir);
}

// Handlers of the parent must not run in the child while it shares the
// parent's memory: each signal that has one is set to its default (exec would
// do so anyway). SIGPIPE and SIGXFSZ, which the interpreter ignores, get their
// default too: ignored, a pipeline whose reader ends would fail with EPIPE
// instead of ending quietly. The interpreter's own subprocess restores them too.
void reset_signal_handlers() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction now;
        if (::sigaction(sig, nullptr, &now) != 0) continue;  // glibc's own signals answer EINVAL
        if (!(now.sa_flags & SA_SIGINFO)) {
            if (now.sa_handler == SIG_DFL) continue;
            if (now.sa_handler == SIG_IGN && sig != SIGPIPE && sig != SIGXFSZ) continue;
        }
        ::sigaction(sig, &standard, nullptr);
    }
}

[[noreturn]] void child_failed(launch& plan, int error) {
    plan.error = error;  // the parent reads it once this process has ended
    ::_exit(127);
}

// The child, from the clone to its program.
int child_main(void* arg) {
    launch& plan = *static_cast<launch*>(arg);
    if (::dup2(plan.out, STDOUT_FILENO) < 0 || ::dup2(plan.err, STDERR_FILENO) < 0) child_failed(plan, errno);
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0)  // Linux 5.9 and later
#endif
        close_listed(plan.fd_bound);
    reset_signal_handlers();
    ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);

    // execvp's rule: go on past a folder where the program is missing or
    // denied; when none ran, EACCES if one was denied, else the last error.
    int error = ENOENT;
    bool denied = false;
    for (const char* const* program = plan.programs; *program != nullptr; ++program) {
        ::execve(*program, plan.argv, plan.envp);
        error = errno;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            child_failed(plan, error);  // found, but it cannot run
    }
    child_failed(plan, denied ? EACCES : error);
}

// Where to look for the program `name`, as execvp does: the name itself when
// it holds a '/' or no search is asked for; else in each folder of PATH
// ("/bin:/usr/bin" when unset), an empty folder meaning the working directory.
std::vector<std::string> program_paths(const std::string& name, bool search_path) {
    if (!search_path || name.find('/') != std::string::npos) return {name};
    if (name.empty()) return {};
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> paths;
    for (;;) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        paths.push_back(folder.empty() ? name : std::string(folder) + "/" + name);
        if (colon == std::string_view::npos) return paths;
        folders.remove_prefix(colon + 1);
    }
}

// Above every descriptor that can be open.
int descriptor_bound() {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20))
        return 1 << 20;  // the kernel's own ceiling by default
    return static_cast<int>(limit.rlim_cur);
}

int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
    // Close-on-exec from the start; -1 on kernels before 5.3 (ENOSYS), or on any other error.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    static_cast<void>(pid);
    return -1;
#endif
}

}  // namespace

child start(const std::vector<std::string>& argv, bool search_path, int out, int err) {
    // Everything is made here, before the clone: the child only uses it.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> paths = program_paths(argv[0], search_path);
    std::vector<const char*> programs;
    for (const std::string& p : paths) programs.push_back(p.c_str());
    programs.push_back(nullptr);
    launch plan{args.data(), environ, programs.data(), out, err, descriptor_bound(), {}, 0};
    std::unique_ptr<char[]> stack(new char[child_stack_size]);

    // Every signal stays blocked until the child has reset its handlers. The
    // parent goes on once the child runs its program or has ended.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &plan.mask);
    const pid_t pid = ::clone(child_main, stack.get() + child_stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int clone_error = errno;
    ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
    if (pid < 0) throw os_error(clone_error, argv[0]);

    if (plan.error != 0) {
        // Ended without running a program (a missing one, say): reaped at once.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw os_error(plan.error, argv[0]);
    }
    return child(pid, pidfd_of(pid));
}

}  // namespace velmora::spawn
