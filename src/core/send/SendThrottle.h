// The pace the profile allows: messages spread evenly over the minute and
// the hour, so neither limit is ever passed in any window of time.
#pragma once

#include <QtGlobal>

class SendThrottle {
public:
    SendThrottle(int perMinute, int perHour);
    bool Limited() const { return intervalMs_ > 0; }
    qint64 IntervalMs() const { return intervalMs_; }
    // When the next message may go (msecs since the epoch); 0: now.
    qint64 NextAllowed() const;
    void Released(qint64 nowMs) { last_ = nowMs; }

private:
    qint64 intervalMs_ = 0;
    qint64 last_ = -1;
};
