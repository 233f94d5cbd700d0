/*
 * Saves a file whole and readable only by its owner. It writes to a fresh temporary file beside
 * the target, syncs it, renames it over the target, then syncs the folder. Reading opens without
 * following links and accepts only a regular file before handing the descriptor to QFile. Every
 * failure comes back as translated text that ErrorText builds from an errno code; success is the
 * empty string.
 */
#include "core/base/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Callers pass EIO where errno may still be 0, so the message always names a real error.
QString ErrorText(const QString& path, int error) {
    return QObject::tr("The file %1 could not be saved: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// Loops because write may take fewer bytes than asked. EINTR retries the same call. A zero return
// or any other error stops with false, leaving errno for the caller.
bool WriteAll(int fd, const char* p, qsizetype left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QString WritePrivateFile(const QString& path, QByteArrayView data) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return ErrorText(path, errno != 0 ? errno : EIO);
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    // Up to 100 random names are tried. With O_EXCL, a name that is already taken fails with
    // EEXIST, which is the only error that leads to another try. O_NOFOLLOW refuses a link planted
    // under the temporary name. Example: "a.ini" gives a temporary name such as
    // "a.ini.tmp-3f9c0a12".
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return ErrorText(path, errno);
    // The data is synced before the rename, so the target name never points at bytes not yet on
    // disk.
    bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // close can report a deferred write error; it replaces `error` only when every earlier step
    // succeeded.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename within one folder swaps the target in a single step; a link at the target is
    // replaced, not followed.
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    // Any failure removes the temporary file, so no partial copy is left behind.
    if (!ok) {
        ::unlink(temp.constData());
        return ErrorText(path, error != 0 ? error : EIO);
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    const int dirFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

std::optional<QByteArray> ReadPrivateFile(const QString& path, qint64 maxBytes) {
    int fd;
    // O_NONBLOCK keeps open from hanging on a FIFO, which the S_ISREG check then rejects.
    do
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile, so after this succeeds the descriptor is
    // closed with the QFile and not here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // A file longer than maxBytes is cut short, not rejected.
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
