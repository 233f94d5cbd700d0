#include "core/base/NetworkWait.h"

#include "core/base/Locking.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace netwait {
namespace {

Limits gLimits;
std::atomic<bool> gCancelled{false};

// The sockets a Cancel shuts down: those being waited on, those watched.
struct Watched {
    Mutex mutex;
    std::vector<int> fds GUARDED_BY(mutex);
};

Watched& Sockets() {
    static Watched w;
    return w;
}

// Registers `fd`; false (and the socket shut down) when a Cancel is in force.
bool Watch(int fd) {
    Watched& w = Sockets();
    MutexLock lock(w.mutex);
    if (gCancelled.load()) {
        ::shutdown(fd, SHUT_RDWR);
        return false;
    }
    w.fds.push_back(fd);
    return true;
}

void Unwatch(int fd) {
    Watched& w = Sockets();
    MutexLock lock(w.mutex);
    const auto it = std::find(w.fds.begin(), w.fds.end(), fd);
    if (it != w.fds.end())
        w.fds.erase(it);
}

} // namespace

Limits CurrentLimits() {
    return gLimits;
}

void SetLimits(const Limits& limits) {
    gLimits = limits;
}

void CancelWaits() {
    Watched& w = Sockets();
    MutexLock lock(w.mutex);
    gCancelled = true;
    // Shutting down (never closing) is safe while another thread polls the
    // socket: the poll wakes, and the socket's number stays its owner's.
    for (int fd : w.fds)
        ::shutdown(fd, SHUT_RDWR);
}

void ResetCancel() {
    gCancelled = false;
}

bool WaitsCancelled() {
    return gCancelled.load();
}

ReplyDeadline::ReplyDeadline() : timer_(gLimits.replyMs) {}

void ReplyDeadline::Arrived(qint64 bytes) {
    sinceRenewal_ += bytes;
    if (sinceRenewal_ >= gLimits.renewBytes) {
        sinceRenewal_ = 0;
        timer_.setRemainingTime(gLimits.replyMs);
    }
}

CancelWatch::~CancelWatch() {
    for (int fd : fds_)
        Unwatch(fd);
}

void CancelWatch::Add(int fd) {
    if (fd >= 0 && Watch(fd))
        fds_.push_back(fd);
}

void CancelWatch::Remove(int fd) {
    const auto it = std::find(fds_.begin(), fds_.end(), fd);
    if (it == fds_.end())
        return;
    fds_.erase(it);
    Unwatch(fd);
}

Wait WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    if (!Watch(fd))
        return Wait::Cancelled;
    pollfd p{fd, events, 0};
    int r;
    do {
        const qint64 left = deadline.remainingTime();
        r = left == 0 ? 0 : ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
    } while (r < 0 && errno == EINTR);
    Unwatch(fd);
    if (gCancelled.load())
        return Wait::Cancelled;
    if (r == 0)
        return Wait::TimedOut;
    return r > 0 ? Wait::Ready : Wait::Failed;
}

} // namespace netwait
