// The wall clock as the interpreter reads it.
#pragma once

#include <time.h>

namespace velmora {

// int(time.time()): whole seconds of CLOCK_REALTIME. Not time(): glibc reads
// a coarse clock there, which lags a few milliseconds behind and so, near a
// second boundary, gives the second before the interpreter's.
inline long long unix_time() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec);
}

}  // namespace velmora
