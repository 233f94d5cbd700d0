/*
 * Turns the two limits into one gap between messages, the larger of the two, which counts from the
 * last release.
 */
#include "core/send/SendThrottle.h"

#include <algorithm>

SendThrottle::SendThrottle(int perMinute, int perHour) {
    if (perMinute > 0)
        intervalMs_ = std::max(intervalMs_, (60'000 + perMinute - 1) / qint64(perMinute));
    if (perHour > 0)
        intervalMs_ = std::max(intervalMs_, (3'600'000 + perHour - 1) / qint64(perHour));
}

qint64 SendThrottle::NextAllowed() const {
    if (intervalMs_ <= 0 || last_ < 0)
        return 0;
    return last_ + intervalMs_;
}
