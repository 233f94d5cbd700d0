// Waits for a mail server that end in time and at Cancel. Every wait of a
// connection has a deadline for the whole reply it waits for (not only for
// each byte), and the operation's Cancel ends it at once: the window's
// thread shuts down the sockets being waited on, so the wait wakes and the
// connection is lost. A Cancel stays in force for the waits that begin
// after it until the operation goes on uncancelled (OperationScope does
// both: see RunAside).
#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>
#include <vector>

namespace netwait {

// How long a server may take and how much one reply may hold.
struct Limits {
    int connectMs = 15000; // reaching the server, its TLS handshake
    int replyMs = 60000;   // one reply, from its first byte awaited to its last
    // Each this many bytes of a reply give it another replyMs: a large
    // answer that flows is not cut, one that trickles is.
    qint64 renewBytes = qint64(1) << 20;
    // What one command's answer may hold, in bytes and in lines.
    qint64 answerBytes = qint64(64) << 20;
    qint64 answerLines = 1000000;
};

Limits CurrentLimits();
// Tests only: shorter limits (set while no connection waits).
void SetLimits(const Limits& limits);

// Ends every wait now in progress and fails each one that begins until
// ResetCancel. Called from any thread.
void CancelWaits();
void ResetCancel();
bool WaitsCancelled();

// The deadline of one reply: replyMs from now, renewed as renewBytes of it
// arrive.
class ReplyDeadline {
public:
    ReplyDeadline();
    // Counts bytes that arrived (or went out).
    void Arrived(qint64 bytes);
    const QDeadlineTimer& Timer() const { return timer_; }
    bool Expired() const { return timer_.hasExpired(); }

private:
    QDeadlineTimer timer_;
    qint64 sinceRenewal_ = 0;
};

// While alive, a Cancel shuts down the sockets added (a connection being
// opened by a library that waits on its own, say).
class CancelWatch {
public:
    CancelWatch() = default;
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
    // A socket already cancelled is shut down at once.
    void Add(int fd);
    void Remove(int fd);

private:
    std::vector<int> fds_;
};

enum class Wait { Ready, TimedOut, Cancelled, Failed };
// Waits for `events` (POLLIN, POLLOUT) on `fd` until `deadline`.
Wait WaitFor(int fd, short events, const QDeadlineTimer& deadline);

} // namespace netwait
