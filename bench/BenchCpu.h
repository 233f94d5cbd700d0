// CPU time of the whole process (every thread), for figures that the
// machine's other load disturbs less than wall time.
#pragma once

#include <sys/resource.h>

struct CpuSeconds {
    double user = 0;
    double system = 0;
    double Total() const { return user + system; }
    CpuSeconds operator-(const CpuSeconds& o) const { return {user - o.user, system - o.system}; }
};

// The CPU seconds this process has used so far.
inline CpuSeconds ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return {seconds(u.ru_utime), seconds(u.ru_stime)};
}
