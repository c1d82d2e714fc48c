// Running a child process: its output files, its start, the wait for its end
// and the reaping of children left running. Plain system calls, no Python.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/files.hpp"

namespace velmora::spawn {

// A file for one output of a child: read-write, in `dir`, made without a name
// where the kernel and the file system allow it, else named `prefix` + a
// random part + `suffix` and unlinked at once. Never one of the standard
// descriptors 0 to 2.
unique_fd anonymous_file(const std::string& dir, const std::string& prefix, const std::string& suffix);

// How a wait ended.
enum class wake { ended, time_up, signal };

// A started child. Destroyed before it was seen to end, it is handed to the
// reaper (see reap_abandoned) so that it never stays a zombie.
class child {
public:
    child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    child(child&& other) noexcept;
    child& operator=(child&&) = delete;
    child(const child&) = delete;
    ~child();

    pid_t pid() const { return pid_; }
    // A pidfd where the kernel has one, else -1; then waits fall back to short sleeps.
    int pidfd() const { return pidfd_; }
    void drop_pidfd();

    // Whether it has ended; reaps it if so. Never blocks.
    bool ended();
    // Waits until it ends, `deadline` passes, or a signal arrives.
    wake wait_until(std::chrono::steady_clock::time_point deadline);
    // Waits until it ends or a signal arrives.
    wake wait();

private:
    bool reap(int flags);

    pid_t pid_;
    int pidfd_;
    bool reaped_ = false;
};

// Starts argv[0] with its arguments: found on PATH when `search_path` and the
// name has no '/'. Its standard output and error output go to `out` and `err`;
// it inherits standard input, environment, working directory and signal mask,
// every other descriptor is closed in it, and its signals have their default
// handling (those ignored here stay ignored, but for SIGPIPE and SIGXFSZ).
// A program that cannot be run throws with its errno. Safe in a
// multi-threaded process.
child start(const std::vector<std::string>& argv, bool search_path, int out, int err);

// Reaps the children left running by earlier calls that have ended since;
// never waits for one. What is kept for those still running is bounded: a
// pidfd for the first few, the pid alone for the rest.
void reap_abandoned();

// How many children left running are still waiting to be reaped.
std::size_t abandoned_count();

}  // namespace velmora::spawn
