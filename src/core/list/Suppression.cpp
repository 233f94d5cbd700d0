/*
 * Keeps the set of removed addresses for one list file, read from a file beside the list and from
 * a file in the user's data folder named after the list's absolute path. Lines and given addresses
 * are brought to one normal form (trimmed and lowercased) before they are stored or looked up.
 * Attach resets the state, and Count, Contains, Add and the renaming path of SavedAs load both
 * files on first use. New entries go into both set_ and unwritten_; WriteOut appends them durably,
 * and unwritten_ is cleared only when a write succeeds, so a later Add or SavedAs tries them
 * again.
 */
#include "core/list/Suppression.h"

#include "core/base/MessageBox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAsciiBytes(QByteArrayView b) {
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The normal form of one line of the file (or of an address given).
QByteArray NormalLine(QByteArrayView line) {
    while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
        line = line.sliced(1);
    while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.chop(1);
    // Pure ASCII is lowered byte by byte; other text goes through QString's Unicode lowering,
    // which gives the same result for ASCII bytes.
    if (IsAsciiBytes(line)) {
        QByteArray out = line.toByteArray();
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(line).toLower().toUtf8();
}

void ReadInto(const QString& path, QSet<QByteArray>& set) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // The line count is an upper bound on new entries; repeated lines collapse in the set.
    set.reserve(set.size() + bytes.count('\n') + 1);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', pos);
        // A last line without a line end is still read.
        if (nl < 0)
            nl = bytes.size();
        QByteArray entry = NormalLine(QByteArrayView(bytes).sliced(pos, nl - pos));
        // Blank lines are skipped; a file that cannot be opened leaves the set as it was.
        if (!entry.isEmpty())
            set.insert(std::move(entry));
        pos = nl + 1;
    }
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Appends `bytes` to the file at `path` (made when missing), synced to disk
// before it returns; returns 0 or the errno of the failure.
int AppendSynced(const QString& path, QByteArray bytes) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // The user's alone, and never written through a link in its place.
        fd = ::open(name.constData(),
                    O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When errno is 0, which can happen for a file that exists but is not regular, EINVAL is
        // returned.
        const int error = errno ? errno : EINVAL;
        ::close(fd);
        return error;
    }
    // A file whose last line has no line end (edited by hand) gets one first.
    if (st.st_size > 0) {
        char last = '\n';
        // If the last byte cannot be read, nothing is prepended.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            bytes.prepend('\n');
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // Short writes continue from where they stopped; EINTR retries the same call.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0)
        return errno;
    // A size of 0 at open covers both a new file and an existing empty one; the folder is synced
    // in both cases, and a failure there is not reported.
    if (st.st_size == 0) {
        // A new file: its name is made lasting too.
        const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
        const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    return 0;
}

} // namespace

QByteArray SuppressionForm(const QString& address) {
    return NormalLine(address.trimmed().toUtf8());
}

QString SuppressionList::BesidePath(const QString& listPath) {
    return listPath + QStringLiteral(".suppressed");
}

QString SuppressionList::DataFolderPath(const QString& listPath) {
    // 32 hex digits are the first 128 bits of SHA-256 over the absolute path, so different
    // relative spellings of one list share a file.
    const QByteArray key = QCryptographicHash::hash(QFileInfo(listPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(32);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rostrel/Suppressed/") + QString::fromLatin1(key) +
           QStringLiteral(".txt");
}

void SuppressionList::Attach(const QString& listPath) {
    // Attaching the same path again keeps both the loaded set and any entries still unwritten.
    if (listPath == listPath_)
        return;
    listPath_ = listPath;
    loaded_ = false;
    set_.clear();
    unwritten_.clear();
}

void SuppressionList::Load() {
    if (loaded_)
        return;
    // Set before reading, so a missing path or missing files are not read again on each call.
    loaded_ = true;
    if (listPath_.isEmpty())
        return;
    ReadInto(BesidePath(listPath_), set_);
    ReadInto(DataFolderPath(listPath_), set_);
}

qsizetype SuppressionList::Count() {
    Load();
    return set_.size();
}

bool SuppressionList::Contains(const QString& address) {
    Load();
    return set_.contains(SuppressionForm(address));
}

QString SuppressionList::WriteOut(const QString& listPath, const std::vector<QByteArray>& entries) {
    if (entries.empty())
        return {};
    QByteArray bytes;
    for (const QByteArray& e : entries) {
        bytes += e;
        bytes += '\n';
    }
    // Beside the list when its folder can be written, else in the data
    // folder.
    int error = AppendSynced(BesidePath(listPath), bytes);
    if (error == 0)
        return {};
    const QString fallback = DataFolderPath(listPath);
    QDir().mkpath(QFileInfo(fallback).absolutePath());
    const int second = AppendSynced(fallback, bytes);
    if (second == 0)
        return {};
    return QObject::tr("The removed addresses could not be written to %1: %2")
        .arg(BesidePath(listPath), ErrorText(error));
}

QString SuppressionList::Add(const std::vector<QString>& addresses) {
    Load();
    for (const QString& a : addresses) {
        QByteArray entry = SuppressionForm(a);
        // An address repeated within one call is skipped after its first copy, because that copy
        // is already in set_.
        if (entry.isEmpty() || set_.contains(entry))
            continue;
        set_.insert(entry);
        unwritten_.push_back(std::move(entry));
    }
    // Without a list path, new entries wait in unwritten_ until SavedAs supplies one.
    if (listPath_.isEmpty() || unwritten_.empty())
        return {};
    const QString error = WriteOut(listPath_, unwritten_);
    if (error.isEmpty())
        unwritten_.clear();
    return error;
}

QString SuppressionList::SavedAs(const QString& listPath) {
    if (listPath == listPath_) {
        if (unwritten_.empty())
            return {};
        const QString error = WriteOut(listPath_, unwritten_);
        if (error.isEmpty())
            unwritten_.clear();
        return error;
    }
    // Saved under another name (or for the first time): the new list keeps
    // every entry of the old one.
    Load();
    // The new path's existing entries are read so that only the missing ones are appended. set_
    // becomes the union of old and new, and entries still unwritten for the old path are in set_,
    // so they are included as well.
    QSet<QByteArray> there;
    ReadInto(BesidePath(listPath), there);
    ReadInto(DataFolderPath(listPath), there);
    std::vector<QByteArray> missing;
    for (const QByteArray& e : set_)
        if (!there.contains(e))
            missing.push_back(e);
    // Sorted so the appended lines come in a fixed order rather than QSet's hash order.
    std::sort(missing.begin(), missing.end());
    listPath_ = listPath;
    for (const QByteArray& e : there)
        set_.insert(e);
    unwritten_ = std::move(missing);
    const QString error = WriteOut(listPath_, unwritten_);
    if (error.isEmpty())
        unwritten_.clear();
    return error;
}

void SuppressionList::Partition(const EntryStore& entries, EntryStore& kept,
                                EntryStore& suppressed) const {
    kept.Clear();
    suppressed.Clear();
    const qsizetype n = entries.Count();
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArrayView e = entries.Utf8At(i);
        (ContainsNormal(e) ? suppressed : kept).Append(e);
    }
}

void SuppressionList::Partition(std::vector<QString>& entries,
                                std::vector<QString>& suppressed) const {
    suppressed.clear();
    // With no entries loaded, every entry is kept and entries is left as it is.
    if (set_.isEmpty())
        return;
    std::vector<QString> kept;
    kept.reserve(entries.size());
    for (QString& e : entries)
        (set_.contains(e.toUtf8()) ? suppressed : kept).push_back(std::move(e));
    entries = std::move(kept);
}

SuppressionList& ListSuppression() {
    // Created on first call; the same instance is shared by every caller in the process.
    static SuppressionList list;
    return list;
}

bool AskToAddSuppressed(qsizetype distinctCount) {
    const QString text = QString::number(distinctCount) +
                         QObject::tr(" of the addresses are on the removed list. Add them anyway?");
    return ShowMessageBox(text, MsgStyle::YesNo | MsgStyle::Question | MsgStyle::DefaultButton2) ==
           MsgResult::Yes;
}
