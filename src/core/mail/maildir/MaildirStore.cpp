// Maildir stores: new/cur/tmp folders, flags in the file name after ":2,",
// Maildir++ subfolders as dot-named folders beside the inbox, and plain
// subfolders that are Maildirs themselves.
#include "core/mail/maildir/MaildirStore.h"

#include "core/mail/Backend.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/maildir/Maildir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mailimpl {
namespace {

QStringList SortedDirs(const QString& path) {
    QStringList l = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return l;
}

bool IsSpecialDir(const QString& n) {
    return n == QLatin1String("cur") || n == QLatin1String("new") || n == QLatin1String("tmp");
}

// A message file that could not be opened or read: closes `fd` (when open)
// and reports the system's reason, read before the close can change it.
[[noreturn]] void ThrowUnreadable(const QString& file, int fd = -1) {
    const QString why = ErrnoText();
    if (fd >= 0)
        ::close(fd);
    throw MailError(MailErr::DiskError,
                    QStringLiteral("The message file %1 could not be read: %2").arg(file, why));
}

// The offset just after the empty line that ends the header block in
// buf[0, size), looking from `from` on; -1 when it is not there yet. Lines
// end at LF; an empty line is LF or CR LF. A lone CR ends no line.
qsizetype HeaderEnd(const char* buf, size_t from, size_t size) {
    const char* p = buf + from;
    const char* const end = buf + size;
    // A file that starts with an empty line has no header fields at all.
    if (from == 0 && size > 0 && buf[0] == '\n')
        return 1;
    if (from == 0 && size > 1 && buf[0] == '\r' && buf[1] == '\n')
        return 2;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl || nl + 1 >= end)
            return -1;
        if (nl[1] == '\n')
            return nl + 2 - buf;
        if (nl[1] == '\r' && nl + 2 < end && nl[2] == '\n')
            return nl + 3 - buf;
        p = nl + 1;
    }
    return -1;
}

// Reads the header block of a message file: up to the first empty line.
// The block is read in pieces into a buffer kept by the thread, and only
// the block itself is copied out, so a folder's headers take what they
// need and no more.
bool IsAscii(const QByteArray& bytes) {
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// A message's id is its file's path in UTF-8; the name of the file on disk,
// for the common all-ASCII path without a round trip through QString.
QByteArray FileNameOf(const QByteArray& id) {
    return IsAscii(id) ? id : QFile::encodeName(QString::fromUtf8(id));
}

// The id of the file at `path` (a name on disk).
QByteArray IdOf(const QByteArray& path) {
    return IsAscii(path) ? path : QFile::decodeName(path).toUtf8();
}

QByteArray ReadHeaderBlock(const QByteArray& id) {
    const int fd = ::open(FileNameOf(id).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowUnreadable(QString::fromUtf8(id));
    thread_local std::vector<char> buf;
    constexpr size_t kPiece = 8192;
    size_t have = 0;
    qsizetype end = -1;
    for (;;) {
        if (buf.size() < have + kPiece)
            buf.resize(have + kPiece);
        const ssize_t got = ::read(fd, buf.data() + have, kPiece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowUnreadable(QString::fromUtf8(id), fd);
        const size_t from = have > 3 ? have - 3 : 0;
        have += size_t(got);
        end = HeaderEnd(buf.data(), from, have);
        if (end >= 0 || got == 0)
            break;
    }
    ::close(fd);
    return QByteArray(buf.data(), end >= 0 ? end : qsizetype(have));
}

class MaildirFolder : public FolderBackend {
public:
    // kind: 0 the store's root (holds the folders), 1 a Maildir folder
    MaildirFolder(QString name, QString path, QString storeRoot, QString plusName, int kind)
        : name_(std::move(name)), path_(std::move(path)), storeRoot_(std::move(storeRoot)),
          plusName_(std::move(plusName)), kind_(kind) {}

    QString Name() const override { return name_; }

    std::vector<std::shared_ptr<FolderBackend>> Children() override {
        std::vector<std::shared_ptr<FolderBackend>> out;
        if (kind_ == 0) {
            if (IsMaildir(storeRoot_))
                out.push_back(std::make_shared<MaildirFolder>(QStringLiteral("Inbox"), storeRoot_,
                                                              storeRoot_, QString(), 1));
            // Maildir++ top-level folders: ".Name" with no further dot
            for (const QString& d : SortedDirs(storeRoot_)) {
                if (d.startsWith(QLatin1Char('.')) && d.size() > 1 &&
                    d.indexOf(QLatin1Char('.'), 1) < 0 &&
                    IsMaildir(storeRoot_ + QLatin1Char('/') + d))
                    out.push_back(std::make_shared<MaildirFolder>(
                        d.mid(1), storeRoot_ + QLatin1Char('/') + d, storeRoot_, d.mid(1), 1));
            }
            AddPlainChildren(storeRoot_, out);
            return out;
        }
        if (!plusName_.isEmpty()) {
            const QString prefix = QLatin1Char('.') + plusName_ + QLatin1Char('.');
            for (const QString& d : SortedDirs(storeRoot_)) {
                if (d.startsWith(prefix) && d.size() > prefix.size() &&
                    d.indexOf(QLatin1Char('.'), prefix.size()) < 0 &&
                    IsMaildir(storeRoot_ + QLatin1Char('/') + d))
                    out.push_back(std::make_shared<MaildirFolder>(d.mid(prefix.size()),
                                                                  storeRoot_ + QLatin1Char('/') + d,
                                                                  storeRoot_, d.mid(1), 1));
            }
        }
        if (path_ != storeRoot_)
            AddPlainChildren(path_, out);
        return out;
    }

    std::vector<std::shared_ptr<MessageData>> List(const FilterSpec& f) override {
        std::vector<std::shared_ptr<MessageData>> out;
        if (kind_ == 0)
            return out;
        // Every message file with its name, which begins with the delivery
        // time: sorting by name gives the delivery order.
        std::vector<std::pair<QByteArray, std::shared_ptr<MessageData>>> named;
        for (const char* sub : {"new", "cur"}) {
            const bool isNew = sub[0] == 'n';
            const QByteArray dir = QFile::encodeName(path_) + '/' + sub;
            DIR* d = ::opendir(dir.constData());
            if (!d)
                continue;
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                const QByteArray fn(e->d_name);
                QByteArray full = dir + '/' + fn;
                if (e->d_type != DT_REG) {
                    struct stat st;
                    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
                        continue;
                    if (::stat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                        continue;
                }
                const qsizetype info = fn.lastIndexOf(":2,");
                const bool seen = !isNew && info >= 0 && fn.indexOf('S', info + 3) >= 0;
                if (f.unread && seen)
                    continue;
                auto m = std::make_shared<MessageData>();
                m->id = IdOf(full);
                m->unread = !seen;
                named.emplace_back(fn, std::move(m));
            }
            ::closedir(d);
        }
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out.reserve(named.size());
        for (auto& n : named)
            out.push_back(std::move(n.second));
        if (!f.subject.isEmpty()) {
            std::vector<std::shared_ptr<MessageData>> kept;
            for (auto& m : out) {
                if (!m->headersLoaded) {
                    m->headers = ReadHeaderBlock(m->id);
                    m->headersLoaded = true;
                }
                ParseHeaders(*m);
                if (m->subject.contains(f.subject, Qt::CaseInsensitive))
                    kept.push_back(m);
            }
            out.swap(kept);
        }
        return out;
    }

    void LoadHeaders(std::span<const std::shared_ptr<MessageData>> batch) override {
        for (const auto& m : batch) {
            if (m->headersLoaded)
                continue;
            try {
                m->headers = ReadHeaderBlock(m->id);
            } catch (const MailError&) {
                // A message removed meanwhile reads as empty, as on IMAP.
                m->headers.clear();
            }
            m->headersLoaded = true;
        }
    }

    void LoadBodies(std::span<const std::shared_ptr<MessageData>> batch) override {
        for (const auto& m : batch) {
            if (m->fullLoaded || m->textLoaded)
                continue;
            try {
                m->full = LoadFull(*m);
                m->fullLoaded = true;
            } catch (const MailError&) {
                // left to LoadFull when the text is asked for, which says so
            }
        }
    }

    bool LoadsAside() const override { return true; }

    QByteArray LoadFull(const MessageData& m) override {
        const QString file = QString::fromUtf8(m.id);
        const int fd = ::open(FileNameOf(m.id).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0)
            ThrowUnreadable(file, fd);
        QByteArray out(qsizetype(st.st_size), Qt::Uninitialized);
        // Maildir messages never change once delivered: the size is final.
        qsizetype have = 0;
        while (have < out.size()) {
            const ssize_t got = ::read(fd, out.data() + have, size_t(out.size() - have));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                ThrowUnreadable(file, fd);
            if (got == 0)
                break;
            have += got;
        }
        ::close(fd);
        out.truncate(have);
        return out;
    }

private:
    void AddPlainChildren(const QString& dir, std::vector<std::shared_ptr<FolderBackend>>& out) {
        for (const QString& d : SortedDirs(dir)) {
            if (d.startsWith(QLatin1Char('.')) || IsSpecialDir(d))
                continue;
            const QString p = dir + QLatin1Char('/') + d;
            if (IsMaildir(p))
                out.push_back(std::make_shared<MaildirFolder>(d, p, storeRoot_, QString(), 1));
        }
    }

    QString name_, path_, storeRoot_, plusName_;
    int kind_;
};

class MaildirStore : public StoreBackend {
public:
    MaildirStore(QString name, QString path) : name_(std::move(name)), path_(std::move(path)) {}
    QString Name() const override { return name_; }
    std::shared_ptr<FolderBackend> Root() override {
        if (!QFileInfo(path_).isDir())
            return nullptr;
        return std::make_shared<MaildirFolder>(name_, path_, path_, QString(), 0);
    }
    std::shared_ptr<FolderBackend> Inbox() override {
        if (!IsMaildir(path_))
            throw MailError(MailErr::NotFound,
                            QStringLiteral("The folder %1 is not a Maildir (it has no cur and new "
                                           "folders).")
                                .arg(path_));
        return std::make_shared<MaildirFolder>(QStringLiteral("Inbox"), path_, path_, QString(), 1);
    }

private:
    QString name_, path_;
};

} // namespace

std::shared_ptr<StoreBackend> MakeMaildirStore(const QString& name, const QString& path) {
    return std::make_shared<MaildirStore>(name, path);
}

std::shared_ptr<FolderBackend> MakeMaildirFolder(const QString& name, const QString& path) {
    QString root = path;
    return std::make_shared<MaildirFolder>(name, path, root, QString(), 1);
}

} // namespace mailimpl
