// CPU time of the whole process (every thread), for figures that the
// machine's other load disturbs less than wall time.
#pragma once

#include <sys/resource.h>

// User plus system seconds this process has used so far.
inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}
