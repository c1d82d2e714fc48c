/*
 * Times one shell command on the steady clock, from just before the spawn set-up until waitpid has
 * reaped the child, whatever its exit status.
 */
#include "bench/floor.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

double velmora_bench_floor_us(const char* command) {
    // Opened once, before the clock starts, so no measurement includes it; dup2 leaves the child's
    // copies without the close-on-exec flag, so they survive the exec.
    static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto begin = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDERR_FILENO);
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    pid_t pid;
    int error = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
}
