#pragma once
// The CPU this process has used so far (user and system, every thread), in seconds.

#include <sys/resource.h>

namespace tpx::bench {

inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tpx::bench
