// Maildir folders, and the Outbox, a Maildir used as a queue: its file names, the durable
// writing of a queued message, taking one out for delivery, the Failed
// folder, and what a run that was killed left behind.
#include "core/mail/maildir/Maildir.h"

#include "core/mail/Mime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

bool MakeMaildir(const QString& path) {
    QDir d;
    for (const char* sub : {"cur", "new", "tmp"})
        if (!d.mkpath(path + QLatin1Char('/') + QLatin1String(sub)))
            return false;
    return true;
}

bool IsMaildir(const QString& path) {
    return QFileInfo(path + QStringLiteral("/cur")).isDir() &&
           QFileInfo(path + QStringLiteral("/new")).isDir();
}

namespace mailimpl {
namespace {

// Names of the Outbox's files. A queued message is named
// "<time>.P<pid>Q<counter>R<random>.<host>" and written in tmp/ before it
// moves to new/. While it is being delivered it waits in tmp/ as
// "sending.P<pid>.<name>", so that no second delivery can take it and a
// delivered message whose file cannot be removed is never sent again.
const QRegularExpression& QueuedNamePattern() {
    static const QRegularExpression re(QStringLiteral("^\\d+\\.P(\\d+)Q\\d+R[0-9a-f]{8}\\.(.+)$"));
    return re;
}
const QRegularExpression& ClaimNamePattern() {
    static const QRegularExpression re(QStringLiteral("^sending\\.P(\\d+)\\.(.+)$"));
    return re;
}

QString HostPart() {
    return QSysInfo::machineHostName().replace(QLatin1Char('/'), QLatin1Char('_'));
}

// True when the process may still be running (or is this one).
bool ProcessAlive(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Renames without replacing a file of the target's name.
bool RenameNew(const QString& from, const QString& to) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of rename.
    if (QFileInfo::exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(src.constData(), dst.constData()) == 0;
}

} // namespace

QString ErrnoText() {
    return QString::fromLocal8Bit(::strerror(errno));
}

bool RenameFile(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Moves a file of the Outbox's tmp/ into the Failed folder's new/, under
// its Maildir name without flags (with a number added when the name is
// taken). Returns what went wrong, or nothing.
QString MoveToFailed(const QString& file, const QString& name, const QString& failedPath) {
    if (!MakeMaildir(failedPath))
        return QStringLiteral("the folder %1 could not be created").arg(failedPath);
    const QString target =
        failedPath + QStringLiteral("/new/") + name.section(QLatin1Char(':'), 0, 0);
    for (int n = 0; n < 1000; ++n) {
        if (RenameNew(file, n == 0 ? target : target + QStringLiteral(",%1").arg(n)))
            return {};
        if (errno != EEXIST)
            break;
    }
    return QStringLiteral("it could not be moved to %1: %2").arg(failedPath, ErrnoText());
}

bool ReadWholeFile(const QString& path, QByteArray* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// What a run that was killed left in the Outbox's tmp/, for this host and
// by a process that is gone: a queued message that is whole moves on to
// new/ (its delivery had failed; it is queued as it would have been), a
// part of one is removed, and a message taken for delivery goes to the
// Failed folder, since whether the server took it cannot be known. Files
// of other programs and of running processes are left alone.
qsizetype RecoverOutbox(const QString& outboxPath, const QString& failedPath) {
    qsizetype moved = 0;
    const QString tmp = outboxPath + QStringLiteral("/tmp/");
    const QString host = HostPart();
    const QStringList names = QDir(tmp).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (const auto claim = ClaimNamePattern().match(name); claim.hasMatch()) {
            if (!ProcessAlive(claim.captured(1).toLongLong()) &&
                MoveToFailed(tmp + name, claim.captured(2), failedPath).isEmpty())
                ++moved;
            continue;
        }
        const auto queued = QueuedNamePattern().match(name);
        if (!queued.hasMatch() || queued.captured(2) != host ||
            ProcessAlive(queued.captured(1).toLongLong()))
            continue;
        QByteArray bytes;
        if (ReadWholeFile(tmp + name, &bytes) && mailimpl::ReadQueuedFile(bytes))
            RenameFile(tmp + name, outboxPath + QStringLiteral("/new/") + name);
        else
            QFile::remove(tmp + name);
    }
    return moved;
}

bool AddToQueue(const QString& outboxPath, const QByteArray& data) {
    // Write to tmp/, flush to disk, then move into new/: the file is either
    // complete in the queue or not there at all.
    static quint32 counter = 0;
    const QString unique = QStringLiteral("%1.P%2Q%3R%4.%5")
                               .arg(QDateTime::currentSecsSinceEpoch())
                               .arg(::getpid())
                               .arg(++counter)
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                               .arg(HostPart());
    const QString tmp = outboxPath + QStringLiteral("/tmp/") + unique;
    const QString dst = outboxPath + QStringLiteral("/new/") + unique;
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    qsizetype off = 0;
    while (ok && off < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + off, size_t(data.size() - off));
        if (w <= 0)
            ok = false;
        else
            off += w;
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmpName.constData(), QFile::encodeName(dst).constData()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmpName.constData());
        return false;
    }
    const int dfd = ::open(QFile::encodeName(outboxPath + QStringLiteral("/new")).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

QString ClaimPath(const QString& outboxPath, const QString& name) {
    return outboxPath + QStringLiteral("/tmp/sending.P%1.").arg(::getpid()) + name;
}

} // namespace mailimpl
