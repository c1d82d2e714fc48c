// The runner's own core (output files, start, wait, read back) without the
// interpreter, against the floor of a bare posix_spawn + waitpid. Each
// benchmark reports the median of single runs, in microseconds, as `median_us`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/floor.hpp"
#include "core/spawn.hpp"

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
    median_of_runs(state, [](const char* command) {
        if (velmora_bench_floor_us(command) < 0) std::abort();
    });
}

void runner_core(benchmark::State& state) {
    using namespace velmora;
    using namespace velmora::spawn;
    median_of_runs(state, [](const char* command) {
        unique_fd out = anonymous_file("/dev/shm", "bench_", "_succ");
        unique_fd err = anonymous_file("/dev/shm", "bench_", "_err");
        child c = start({"/bin/sh", "-c", command}, false, out.get(), err.get());
        c.wait();
        const std::size_t out_size = file_size(out.get());
        const std::size_t err_size = file_size(err.get());
        benchmark::DoNotOptimize(read_prefix(out.get(), out_size));
        benchmark::DoNotOptimize(read_prefix(err.get(), err_size));
    });
}

}  // namespace

BENCHMARK(floor_posix_spawn)->DenseRange(0, 1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(runner_core)->DenseRange(0, 1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
