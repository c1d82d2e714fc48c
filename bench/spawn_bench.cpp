// The cost of running one command: a bare posix_spawn of /bin/sh -c and
// waitpid (the floor that no runner can beat), and the runner's own core
// (output files, start, wait, read back) without the interpreter. Each
// benchmark reports the median of single runs, in microseconds, as
// `median_us`; bench/shell_bench.py compares them with the plug-in's method.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/spawn.hpp"

extern char** environ;

namespace {

const char* const commands[] = {"true", "df -B 1 -PT"};

template <class Run>
void median_of_runs(benchmark::State& state, Run run) {
    std::vector<double> took;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        run(commands[state.range(0)]);
        took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(took.begin(), took.begin() + took.size() / 2, took.end());
    state.counters["median_us"] = took[took.size() / 2];
    state.SetLabel(commands[state.range(0)]);
}

void floor_posix_spawn(benchmark::State& state) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDERR_FILENO);
    median_of_runs(state, [&](const char* command) {
        std::string line = command;
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), line.data(), nullptr};
        pid_t pid;
        if (::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) != 0) std::abort();
        int status;
        ::waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
}

void runner_core(benchmark::State& state) {
    using namespace velmora::spawn;
    median_of_runs(state, [](const char* command) {
        unique_fd out = anonymous_file("/dev/shm", "bench_", "_succ");
        unique_fd err = anonymous_file("/dev/shm", "bench_", "_err");
        child c = start({"/bin/sh", "-c", command}, false, out.get(), err.get());
        c.wait();
        benchmark::DoNotOptimize(read_all(out.get()));
        benchmark::DoNotOptimize(read_all(err.get()));
    });
}

}  // namespace

BENCHMARK(floor_posix_spawn)->DenseRange(0, 1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(runner_core)->DenseRange(0, 1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
