/*
 * Keeps a run's send log on disk, an append-only file of tab-separated records, and reads it back
 * to learn which addresses a run already handled. Start writes a header (magic, run id, list key,
 * message digest, optional purpose, total) and a boot record; Continue reopens a log and adds
 * resume and boot records; Sending, Intend, Outcome and End then append records, from several
 * threads if need be, through Write under one mutex. ReadSendLog replays the records into sets of
 * accepted, queued, in-doubt and refused addresses, and FindLastRun picks the newest log of the
 * same list key and digest. Space is reserved ahead of the end, and HasRoom turns false once the
 * disk refuses more.
 */
#include "core/send/SendLog.h"

#include "core/mail/MailError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log's first line: ReadSendLog and ReadSendLogHeader reject any file that does not begin with
// it followed by a newline.
const QByteArray kMagic = "rostrel-send-log 1";

// Percent-encodes only the four characters that would split a field or a record, so "a\tb" becomes
// "a%09b"; '%' itself is encoded so that Unescape gives back exactly the input.
QString Escape(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        switch (c.unicode()) {
        case u'%':
            out += QStringLiteral("%25");
            break;
        case u'\t':
            out += QStringLiteral("%09");
            break;
        case u'\n':
            out += QStringLiteral("%0A");
            break;
        case u'\r':
            out += QStringLiteral("%0D");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Turns each "%" plus two hex digits into the one character of that code; a '%' without two valid
// hex digits is kept as it is, and a field without '%' is returned unchanged.
QString Unescape(const QString& field) {
    if (!field.contains(QLatin1Char('%')))
        return field;
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('%') && i + 2 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(v);
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// One line of the log: the fields, tab-separated.
QByteArray Record(const QStringList& fields) {
    return fields.join(QLatin1Char('\t')).toUtf8() + '\n';
}

// UTC time with milliseconds; ReadSendLog parses the first field in this same format to tell event
// records from header lines.
QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// O_APPEND makes each write land at the end; with create, O_EXCL makes the open fail when the file
// exists, so a new run never writes into an old log. Returns -1 with errno set on failure, after
// retrying interrupted opens.
int OpenAppend(const QString& path, bool create) {
    const QByteArray name = QFile::encodeName(path);
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (create)
        flags |= O_CREAT | O_EXCL;
    int fd;
    do
        fd = ::open(name.constData(), flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Syncing the folder puts a new file's directory entry on disk; a folder that cannot be opened is
// left unsynced without error.
void SyncDir(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Keys are lowercased as ReadSendLog stores them, so case differences in an address do not matter;
// a refused address does not count as handled.
bool SendLogState::Handled(const QString& address) const {
    const QString key = address.toLower();
    return accepted.contains(key) || queued.contains(key) || inDoubt.contains(key);
}

bool SendLogState::OnlyInDoubt(const QString& address) const {
    const QString key = address.toLower();
    return inDoubt.contains(key) && !accepted.contains(key) && !queued.contains(key);
}

// Read once per process; empty when the file cannot be read, and ReadSendLog ignores an empty
// recorded boot id.
QString CurrentBootId() {
    static const QString id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    }();
    return id;
}

// Empty when the file cannot be opened or lacks the magic line.
std::optional<SendLogState> ReadSendLog(const QString& path, const QString& thisBoot) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (!all.startsWith(kMagic + '\n'))
        return std::nullopt;
    SendLogState s;
    s.path = path;
    // Addresses with a "sending" record and no outcome yet, and those with
    // an intent and no outcome yet.
    QSet<QString> open, intended;
    QString boot;
    // A crash can leave the last line cut short: it is ignored.
    const qsizetype end = all.lastIndexOf('\n') + 1;
    const QList<QByteArray> lines = all.left(end).split('\n');
    for (const QByteArray& raw : lines) {
        const QStringList f2 = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // Header lines are caught here and then fall through, but they stop at the timestamp check
        // below, since "run" or "list" is not a time.
        if (f2.size() == 2 && f2[0] == QLatin1String("run"))
            s.runId = Unescape(f2[1]);
        else if (f2.size() == 2 && f2[0] == QLatin1String("list"))
            s.listPath = Unescape(f2[1]);
        else if (f2.size() == 2 && f2[0] == QLatin1String("digest"))
            s.digest = f2[1];
        else if (f2.size() == 2 && f2[0] == QLatin1String("total"))
            s.total = f2[1].toLongLong();
        else if (f2.size() == 2 && f2[0] == QLatin1String("purpose"))
            s.test = f2[1] == QLatin1String("test");
        if (f2.size() < 2)
            continue;
        const QDateTime time = QDateTime::fromString(f2[0], Qt::ISODateWithMs);
        if (!time.isValid())
            continue;
        const QString& kind = f2[1];
        // A later end record overrides an earlier one; an end with any word other than complete or
        // superseded leaves the run unfinished.
        if (kind == QLatin1String("end")) {
            const QString how = f2.value(2);
            s.complete = how == QLatin1String("complete");
            s.finished = s.complete || how == QLatin1String("superseded");
            s.endTime = time;
            continue;
        }
        // A resume after an end reopens the run, so its later records decide how it stands.
        if (kind == QLatin1String("resume")) {
            s.finished = s.complete = false;
            continue;
        }
        // Continue writes a new boot record each time, so the last one is the boot of the latest
        // session.
        if (kind == QLatin1String("boot")) {
            boot = f2.value(2);
            continue;
        }
        // Intents go into no set and no event list: they only mark an address as pending until
        // some other record settles it.
        if (kind == QLatin1String("intent")) {
            intended.insert(Unescape(f2.value(3)).toLower());
            continue;
        }
        SendLogState::Event e{time, kind, f2.value(2).toLongLong(), Unescape(f2.value(3)),
                              Unescape(f2.value(4))};
        const QString key = e.address.toLower();
        // Any kind other than sending settles the address, clearing it from the open and intended
        // sets; a kind outside the four below enters no set.
        if (kind == QLatin1String("sending")) {
            open.insert(key);
        } else {
            open.remove(key);
            intended.remove(key);
            if (kind == QLatin1String("accepted"))
                s.accepted.insert(key);
            else if (kind == QLatin1String("queued"))
                s.queued.insert(key);
            else if (kind == QLatin1String("doubt"))
                s.inDoubt.insert(key);
            else if (kind == QLatin1String("refused"))
                s.refused.insert(key);
        }
        s.events.push_back(std::move(e));
    }
    // Sent to the server, outcome never written: the program ended between
    // the data's final dot and the record of the reply.
    const auto unsettled = [&s](const QString& a) {
        if (s.accepted.contains(a) || s.queued.contains(a) || s.inDoubt.contains(a))
            return;
        s.inDoubt.insert(a);
        s.unsettled.insert(a);
    };
    for (const QString& a : std::as_const(open))
        unsettled(a);
    // The system went down since: what came after the last flush may be
    // lost, so a message with only its intent on disk may have gone out.
    if (!boot.isEmpty() && boot != thisBoot) {
        for (const QString& a : std::as_const(intended))
            unsettled(a);
    }
    return s;
}

namespace {

// What a log's first lines say: the list and the message of its run.
struct SendLogHeader {
    QString listPath, digest;
    bool test = false;
};

// Only the first 64 KiB are read, and the loop stops at "total", which Start writes after the
// list, digest and purpose lines.
std::optional<SendLogHeader> ReadSendLogHeader(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The header is a few short lines (a path is at most a few KiB).
    const QByteArray head = f.read(64 * 1024);
    if (!head.startsWith(kMagic + '\n'))
        return std::nullopt;
    SendLogHeader h;
    for (const QByteArray& raw : head.split('\n')) {
        const QStringList f2 = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // Event lines have a timestamp as their first field, so none of them matches the keys
        // below.
        if (f2.size() != 2)
            continue;
        if (f2[0] == QLatin1String("list"))
            h.listPath = Unescape(f2[1]);
        else if (f2[0] == QLatin1String("digest"))
            h.digest = f2[1];
        else if (f2[0] == QLatin1String("purpose"))
            h.test = f2[1] == QLatin1String("test");
        else if (f2[0] == QLatin1String("total"))
            break;
    }
    return h;
}

// Whether the log's last whole line ends its run for good (complete, or
// superseded by a new run); a run resumed after an end has more lines.
bool EndsForGood(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = 4096;
    if (f.size() > tail && !f.seek(f.size() - tail))
        return false;
    const QByteArray bytes = f.readAll();
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return false;
    const qsizetype start = end > 0 ? bytes.lastIndexOf('\n', end - 1) + 1 : 0;
    const QByteArray last = bytes.mid(start, end - start);
    const QList<QByteArray> fields = last.split('\t');
    return fields.size() == 3 && fields[1] == "end" &&
           (fields[2] == "complete" || fields[2] == "superseded");
}

} // namespace

// Only logs older than `before` whose run ended for good are removed; an unfinished run's log
// stays however old it is. Symbolic links are not touched.
void PruneSendLogs(const QString& dir, const QDateTime& before) {
    const QFileInfoList logs =
        QDir(dir).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& log : logs) {
        if (log.lastModified() < before && EndsForGood(log.absoluteFilePath()))
            QFile::remove(log.absoluteFilePath());
    }
}

// An empty path stays empty, which FindLastRun takes as no key.
QString ListKeyForFile(const QString& listPath) {
    return listPath.isEmpty() ? QString() : QFileInfo(listPath).absoluteFilePath();
}

// Each entry is hashed followed by a newline, so the order and the split of entries both change
// the key; the "entries:" prefix keeps it apart from an absolute path, which begins with '/'.
QString ListKeyForEntries(qsizetype count, const std::function<QString(qsizetype)>& entryAt) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < count; ++i) {
        h.addData(entryAt(i).toUtf8());
        h.addData(QByteArrayView("\n"));
    }
    return QStringLiteral("entries:") + QString::fromLatin1(h.result().toHex());
}

// Start names logs by UTC start time, zero-padded, so reverse name order runs newest first. The
// short header read screens out the others; the full read is checked again, and test runs are
// never returned.
std::optional<SendLogState> FindLastRun(const QString& dir, const QString& listKey,
                                        const QString& digest) {
    if (listKey.isEmpty())
        return std::nullopt;
    // Names begin with the start time: the last one in name order is the latest.
    QStringList names = QDir(dir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QString path = dir + QLatin1Char('/') + *it;
        // Only the run for this list and message is read whole: a log of a
        // large list is long.
        const std::optional<SendLogHeader> header = ReadSendLogHeader(path);
        if (!header || header->test || header->listPath != listKey || header->digest != digest)
            continue;
        std::optional<SendLogState> s = ReadSendLog(path);
        if (!s || s->test || s->listPath != listKey || s->digest != digest)
            continue;
        return s;
    }
    return std::nullopt;
}

// Only the newest matching run is looked at: when it finished, older unfinished runs behind it are
// not returned.
std::optional<SendLogState> FindUnfinishedRun(const QString& dir, const QString& listKey,
                                              const QString& digest) {
    std::optional<SendLogState> s = FindLastRun(dir, listKey, digest);
    if (s && s->finished)
        return std::nullopt;
    return s;
}

// Each string is length-prefixed, so ("ab","c") and ("a","bc") hash differently. An attachment
// adds its file name and contents, and one that cannot be opened adds only its name.
QString MessageDigest(const MessageDraft& draft, const QString& sender,
                      const QString& listUnsubscribe) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto add = [&](const QString& s) {
        const QByteArray b = s.toUtf8();
        h.addData(QByteArray::number(b.size()) + ':');
        h.addData(b);
    };
    add(sender);
    add(draft.subject);
    add(draft.body);
    add(QString::number(draft.importance));
    add(listUnsubscribe);
    for (const QString& file : draft.attachments) {
        add(QFileInfo(file).fileName());
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
    }
    // The data file's contents, which fill the merge fields in.
    if (!draft.mergeDataPath.isEmpty()) {
        add(QStringLiteral("merge data"));
        QFile f(draft.mergeDataPath);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
    }
    return QString::fromLatin1(h.result().toHex());
}

// With FALLOC_FL_KEEP_SIZE the file size excludes the reserved blocks, so truncating to the
// current size frees them without cutting any record.
SendLog::~SendLog() {
    if (fd_ < 0)
        return;
    // The room reserved past the end goes back to the disk.
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        (void)::ftruncate(fd_, st.st_size);
    ::close(fd_);
}

// Throws MailError with DiskError when the folder or the file cannot be created. The header
// records are not flushed here: they reach the disk with the first flushed write.
std::unique_ptr<SendLog> SendLog::Start(const QString& dir, const QString& listKey,
                                        const QString& digest, qsizetype total, Purpose purpose) {
    if (!QDir().mkpath(dir))
        throw MailError(MailErr::DiskError,
                        QStringLiteral("The send log folder %1 could not be created.").arg(dir));
    PruneSendLogs(dir, QDateTime::currentDateTimeUtc().addDays(-kKeepFinishedSendLogsDays));
    // Start time to the millisecond plus a random hex number, so two runs started in the same
    // millisecond still get different names.
    const QString runId =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
        QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16);
    const QString path = dir + QLatin1Char('/') + runId + QStringLiteral(".log");
    const int fd = OpenAppend(path, true);
    if (fd < 0)
        throw MailError(MailErr::DiskError,
                        QStringLiteral("The send log %1 could not be created: %2.")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
    std::unique_ptr<SendLog> log(new SendLog(path, fd));
    log->Append({QString::fromLatin1(kMagic)}, false);
    log->Append({QStringLiteral("run"), Escape(runId)}, false);
    log->Append({QStringLiteral("list"), Escape(listKey)}, false);
    log->Append({QStringLiteral("digest"), digest}, false);
    if (purpose == Purpose::Test)
        log->Append({QStringLiteral("purpose"), QStringLiteral("test")}, false);
    log->Append({QStringLiteral("total"), QString::number(total)}, false);
    // On disk, with the folder's entry, at the first flush: the first
    // intents', before any message goes.
    log->Append({Now(), QStringLiteral("boot"), CurrentBootId()}, false);
    // Tells the first flush to sync the folder too.
    log->newInDir_ = true;
    return log;
}

// Opens without O_CREAT, so a missing log throws MailError rather than starting an empty one. The
// resume and boot records are flushed at once, before any message of the resumed run goes out.
std::unique_ptr<SendLog> SendLog::Continue(const QString& path) {
    const int fd = OpenAppend(path, false);
    if (fd < 0)
        throw MailError(MailErr::DiskError,
                        QStringLiteral("The send log %1 could not be opened: %2.")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
    std::unique_ptr<SendLog> log(new SendLog(path, fd));
    log->Append({Now(), QStringLiteral("resume")}, false);
    log->Append({Now(), QStringLiteral("boot"), CurrentBootId()}, true);
    return log;
}

// A given time is stored in UTC; an invalid one is replaced by now. Not flushed: a sending record
// with no outcome is read back as in doubt.
void SendLog::Sending(qsizetype index, const QString& address, const QDateTime& at) {
    const QString time = at.isValid() ? at.toUTC().toString(Qt::ISODateWithMs) : Now();
    Append({time, QStringLiteral("sending"), QString::number(index), Escape(address)}, false);
}

// All intents go in one write and are flushed, so they are on disk before these messages are sent;
// after a restart ReadSendLog treats each one without an outcome as in doubt.
void SendLog::Intend(const std::vector<std::pair<qsizetype, QString>>& messages) {
    const QString now = Now();
    QByteArray lines;
    for (const auto& [index, address] : messages)
        lines += Record({now, QStringLiteral("intent"), QString::number(index), Escape(address)});
    Write(lines, true);
}

// `kind` is the record's kind: ReadSendLog sorts accepted, queued, doubt and refused into their
// sets.
void SendLog::Outcome(const QString& kind, qsizetype index, const QString& address,
                      const QString& reply) {
    Append({Now(), kind, QString::number(index), Escape(address), Escape(reply)}, false);
}

void SendLog::End(const QString& how) {
    Append({Now(), QStringLiteral("end"), how}, true);
}

void SendLog::Append(const QStringList& fields, bool flush) {
    Write(Record(fields), flush);
}

namespace {

// Room reserved ahead of the log's end, and how low it may run before more
// is asked for: far more than the records of the messages one run has in
// hand at a time.
constexpr qint64 kLogReserve = 1 << 20;
constexpr qint64 kLogReserveLow = 512 << 10;

} // namespace

bool SendLog::HasRoom() const {
    MutexLock lock(mutex_);
    return !noRoom_;
}

// Runs with the mutex held, from Write. Lack of space or quota sets noRoom_ for good and no
// further reservation is tried; any other failure sets the count to the maximum, so reserving is
// never tried again.
void SendLog::Reserve() {
    if (noRoom_ || reservedLeft_ >= kLogReserveLow)
        return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return;
    int rc;
    do
        rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, st.st_size, kLogReserve);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        reservedLeft_ = kLogReserve;
    } else if (errno == ENOSPC || errno == EDQUOT) {
        noRoom_ = true;
    } else {
        // A file system that cannot reserve: the log writes as it goes.
        reservedLeft_ = std::numeric_limits<qint64>::max();
    }
}

// The whole line is written under the mutex, looping over partial writes, so records of different
// threads never interleave; a write error, or a write of zero bytes, throws MailError.
void SendLog::Write(const QByteArray& line, bool flush) {
    {
        MutexLock lock(mutex_);
        Reserve();
        if (reservedLeft_ != std::numeric_limits<qint64>::max())
            reservedLeft_ -= line.size();
        const char* p = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw MailError(MailErr::DiskError,
                                QStringLiteral("The send log %1 could not be written: %2.")
                                    .arg(path_, QString::fromLocal8Bit(strerror(errno))));
            p += n;
            left -= n;
        }
    }
    // The flush covers every record written before it began; the other
    // threads' records go on meanwhile.
    if (!flush)
        return;
    // The flush runs outside the lock; a failed sync throws MailError.
    if (::fdatasync(fd_) != 0)
        throw MailError(MailErr::DiskError,
                        QStringLiteral("The send log %1 could not be saved: %2.")
                            .arg(path_, QString::fromLocal8Bit(strerror(errno))));
    // call_once makes the folder sync happen once per log, at the first flush of a log made by
    // Start.
    if (newInDir_)
        std::call_once(dirSynced_, [this] { SyncDir(QFileInfo(path_).path()); });
}
