// The report scanners of the core, timed in C++: plain C linkage so that the
// Python driver can call them through ctypes, in the same process and the same
// minutes as the interpreter's `re` doing the same work on the same text.
#pragma once

#include <cstddef>

extern "C" {
// Scans `text` (one byte per character, as a 3.x str of ASCII or a 2.7 str)
// `repeat` times; the best microseconds of one scan. `found` receives the
// number of counters or mounts found, so that nothing is optimised away.
double velmora_bench_nfsstat_us(const char* text, std::size_t size, int repeat, std::size_t* found);
double velmora_bench_nfsiostat_us(const char* text, std::size_t size, int repeat, std::size_t* found);
}
