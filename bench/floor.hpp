// The floor of running one command: a bare posix_spawn of /bin/sh -c and
// waitpid, outputs to /dev/null. Plain C linkage so that the Python driver can
// call it through ctypes, in the same process and the same minutes as the
// runner it is compared with.
#pragma once

extern "C" {
// Runs `/bin/sh -c command` to its end; the microseconds it took, or -1.
double velmora_bench_floor_us(const char* command);
}
