// The df parse of the core alone, without the interpreter, on listings of 10,
// 1,000 and 100,000 lines; each benchmark reports its mean time per listing in
// microseconds as `listing_us`, for bench/disk_mounts_bench.py to print.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/df_output.hpp"

namespace {

// The lines of the benchmark listing: df's heading, then NFS mounts.
std::string listing(long lines) {
    std::string text = "Filesystem              Type         1-blocks        Used   Available Capacity Mounted on\n";
    char line[160];
    for (long n = 1; n < lines; ++n) {
        std::snprintf(line, sizeof line, "127.0.0.1:/srv/export-%06ld nfs4 1099511627776 %ld 1099511623680 1%% /mnt/nfs-%06ld\n",
                      n, 4096 * n, n);
        text += line;
    }
    return text;
}

void core_df_parse(benchmark::State& state) {
    const std::string text = listing(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::parse_df(text));
    state.counters["listing_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(core_df_parse)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
