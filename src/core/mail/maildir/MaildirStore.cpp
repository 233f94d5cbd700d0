// Maildir stores: new/cur/tmp folders, flags in the file name after ":2,",
// Maildir++ subfolders as dot-named folders beside the inbox, and plain
// subfolders that are Maildirs themselves.
#include "core/mail/Backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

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

// Reads the header block of a message file: up to the first empty line.
QByteArray ReadHeaderBlock(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw MailError(
            MailErr::DiskError,
            QStringLiteral("The message file %1 could not be read: %2").arg(file, f.errorString()));
    QByteArray buf;
    while (!f.atEnd()) {
        const qsizetype from = std::max<qsizetype>(0, buf.size() - 3);
        buf += f.read(8192);
        qsizetype i = buf.indexOf("\n\n", from);
        qsizetype j = buf.indexOf("\r\n\r\n", from);
        qsizetype end = i < 0 ? j : (j < 0 ? i : std::min(i, j));
        if (end >= 0) {
            buf.truncate(end + (end == j ? 4 : 2));
            break;
        }
    }
    return buf;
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
        for (const char* sub : {"new", "cur"}) {
            const bool isNew = sub[0] == 'n';
            const QString dir = path_ + QLatin1Char('/') + QLatin1String(sub);
            QStringList files = QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
            for (const QString& fn : files) {
                auto m = std::make_shared<MessageData>();
                m->id = (dir + QLatin1Char('/') + fn).toUtf8();
                const qsizetype info = fn.lastIndexOf(QStringLiteral(":2,"));
                const bool seen =
                    !isNew && info >= 0 && fn.mid(info + 3).contains(QLatin1Char('S'));
                m->unread = !seen;
                if (f.unread && !m->unread)
                    continue;
                out.push_back(std::move(m));
            }
        }
        // Delivery order: Maildir names begin with the delivery time.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a->id.mid(a->id.lastIndexOf('/') + 1) < b->id.mid(b->id.lastIndexOf('/') + 1);
        });
        if (!f.subject.isEmpty()) {
            std::vector<std::shared_ptr<MessageData>> kept;
            for (auto& m : out) {
                if (!m->headersLoaded) {
                    m->headers = ReadHeaderBlock(QString::fromUtf8(m->id));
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
            m->headers = ReadHeaderBlock(QString::fromUtf8(m->id));
            m->headersLoaded = true;
        }
    }

    QByteArray LoadFull(const MessageData& m) override {
        QFile f(QString::fromUtf8(m.id));
        if (!f.open(QIODevice::ReadOnly))
            throw MailError(MailErr::DiskError,
                            QStringLiteral("The message file %1 could not be read: %2")
                                .arg(f.fileName(), f.errorString()));
        return f.readAll();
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
