// The runner's own core (output files, start, wait, read back) without the
// interpreter, against the floor of a bare posix_spawn + waitpid. Each
// iteration runs the floor and then the core, so that the machine's load hits
// both alike; the benchmark reports the median of each, in microseconds, as
// `median_us` (the core) and `floor_us`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/floor.hpp"
#include "core/spawn.hpp"

namespace {

const char* const commands[] = {"true", "df -B 1 -PT"};

double median(std::vector<double>& took) {
    std::nth_element(took.begin(), took.begin() + took.size() / 2, took.end());
    return took[took.size() / 2];
}

void run_core(const char* command) {
    using namespace velmora;
    using namespace velmora::spawn;
    unique_fd out = anonymous_file("/dev/shm", "bench_", "_succ");
    unique_fd err = anonymous_file("/dev/shm", "bench_", "_err");
    child c = start({"/bin/sh", "-c", command}, false, out.get(), err.get());
    c.wait();
    const std::size_t out_size = file_size(out.get());
    const std::size_t err_size = file_size(err.get());
    benchmark::DoNotOptimize(read_prefix(out.get(), out_size));
    benchmark::DoNotOptimize(read_prefix(err.get(), err_size));
}

void runner_core(benchmark::State& state) {
    const char* command = commands[state.range(0)];
    std::vector<double> floor, core;
    for (auto _ : state) {
        const double floor_us = velmora_bench_floor_us(command);
        if (floor_us < 0) std::abort();
        floor.push_back(floor_us);
        auto begin = std::chrono::steady_clock::now();
        run_core(command);
        core.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["median_us"] = median(core);
    state.counters["floor_us"] = median(floor);
    state.SetLabel(command);
}

}  // namespace

BENCHMARK(runner_core)->DenseRange(0, 1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
