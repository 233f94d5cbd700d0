/*
 * Judges a batch of permanent delivery failures against the send logs and a stored per-address
 * history of failing runs. JudgeBouncesFromFiles collects the reports' addresses in lower case,
 * reads the history and an index of which runs mailed those addresses, calls JudgeBounces with the
 * current UTC time, and writes the history back only if it changed. JudgeBounces prunes old runs,
 * maps each report to the mailing it is about, and removes an address at once for an address
 * failure. For any other failure it records the run and removes the address once enough distinct
 * runs have failed. BounceReason and BounceSummaryText turn the verdicts into text for the user.
 */
#include "core/removes/BounceRules.h"

#include "core/base/PrivateFile.h"
#include "core/send/SendLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The history file's first line; a file without it reads as an empty history.
const QByteArray kHistoryMagic = "rostrel-bounce-history 1";

// A test send's log says so in its header: it mailed nobody on the list.
bool IsTestSendLog(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 KiB are looked at, and only up to the first record.
    const QByteArray head = f.read(64 * 1024);
    for (const QByteArray& line : head.split('\n')) {
        if (line == "purpose\ttest")
            return true;
        // The records (each begins with its time) follow the header.
        if (!line.isEmpty() && line.front() >= '0' && line.front() <= '9')
            break;
    }
    return false;
}

// The record kinds that count as the message having gone out.
bool IsMailingRecord(const QString& kind) {
    return kind == QLatin1String("sending") || kind == QLatin1String("accepted") ||
           kind == QLatin1String("queued") || kind == QLatin1String("doubt");
}

// The mailing the report is about: the last one not after its date (with
// the slack); those of unknown time count as earlier than any other.
const Mailing* MailingOf(const FailedDelivery& report, const std::vector<Mailing>& mailings) {
    // Example with 15 minutes of slack: mailings at 10:00 and 12:00. A report dated 11:50 maps to
    // 12:00, which is within 12:05. A report dated 11:40 skips 12:00, which is past 11:55, and
    // maps to 10:00. Without a valid report date nothing is skipped. Null when every mailing is
    // skipped.
    const Mailing* best = nullptr;
    for (const Mailing& m : mailings) {
        if (report.date.isValid() && m.time.isValid() &&
            m.time > report.date.addSecs(kBounceClockSlackSecs))
            continue;
        if (!best || (m.time.isValid() && (!best->time.isValid() || m.time > best->time)))
            best = &m;
    }
    return best;
}

// The day a run began, from its id ("yyyyMMdd-..."); invalid when it does
// not say.
QDate RunDay(const QString& runId) {
    // A run id not starting with a date gives an invalid day, and its run is never pruned.
    return QDate::fromString(runId.left(8), QStringLiteral("yyyyMMdd"));
}

void Prune(BounceHistory& history, const QDateTime& now) {
    const QDate oldest = now.date().addDays(-kBounceHistoryDays);
    for (auto it = history.begin(); it != history.end();) {
        it->removeIf([&](const QString& run) {
            const QDate day = RunDay(run);
            return day.isValid() && day < oldest;
        });
        // An address left with no runs is dropped from the history.
        it = it->isEmpty() ? history.erase(it) : std::next(it);
    }
}

// Up to `most` lines, then "and N more".
void AddLines(QString& text, const QStringList& lines, qsizetype most = 10) {
    // Example: 13 lines with most 10 give ten lines and then "and 3 more".
    for (qsizetype i = 0; i < lines.size() && i < most; ++i)
        text += lines[i] + QLatin1Char('\n');
    if (lines.size() > most)
        text += QObject::tr("and %1 more").arg(lines.size() - most) + QLatin1Char('\n');
}

} // namespace

MailingIndex ReadMailingIndex(const QString& dir, const QSet<QString>& wanted) {
    MailingIndex index;
    if (wanted.isEmpty())
        return index;
    // Symbolic links are skipped, and the logs are read in name order.
    const QFileInfoList logs = QDir(dir).entryInfoList({QStringLiteral("*.log")},
                                                       QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& log : logs) {
        const QString path = log.absoluteFilePath();
        if (IsTestSendLog(path))
            continue;
        // A log that cannot be read is skipped without a report.
        const std::optional<SendLogState> s = ReadSendLog(path);
        if (!s)
            continue;
        // When each wanted address's message went out: its last record of it.
        QHash<QString, QDateTime> when;
        for (const SendLogState::Event& e : s->events) {
            if (!IsMailingRecord(e.kind))
                continue;
            const QString key = e.address.toLower();
            if (!wanted.contains(key))
                continue;
            QDateTime& t = when[key];
            // The latest mailing record wins; the time stays invalid when no record of the address
            // has one, which MailingOf then ranks earliest.
            if (!t.isValid() || e.time > t)
                t = e.time;
        }
        // A log without a run id is named by its file's base name.
        const QString runId = s->runId.isEmpty() ? log.completeBaseName() : s->runId;
        for (const QString& address : wanted)
            if (s->Handled(address))
                index[address].push_back({runId, when.value(address)});
    }
    return index;
}

QString BounceHistoryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rostrel/BounceHistory.txt");
}

BounceHistory ReadBounceHistory(const QString& path) {
    BounceHistory history;
    // A missing or unreadable file yields no bytes and thus an empty history.
    const std::optional<QByteArray> bytes = ReadPrivateFile(path, 64 << 20);
    if (!bytes || !bytes->startsWith(kHistoryMagic + '\n'))
        return history;
    const QList<QByteArray> lines = bytes->split('\n');
    // Each line holds an address, then tab-separated run ids. A line without a run or an address
    // is skipped, and repeated lines for one address merge without duplicate runs.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        QStringList& runs = history[fields[0]];
        for (qsizetype f = 1; f < fields.size(); ++f)
            if (!fields[f].isEmpty() && !runs.contains(fields[f]))
                runs.append(fields[f]);
    }
    return history;
}

QString WriteBounceHistory(const QString& path, const BounceHistory& history) {
    QStringList addresses = history.keys();
    // Sorted, so the same history always writes the same bytes; addresses with no runs are left
    // out.
    addresses.sort();
    QByteArray bytes = kHistoryMagic + '\n';
    for (const QString& address : addresses) {
        const QStringList& runs = history[address];
        if (runs.isEmpty())
            continue;
        bytes += (address + QLatin1Char('\t') + runs.join(QLatin1Char('\t'))).toUtf8() + '\n';
    }
    return WritePrivateFile(path, bytes);
}

BounceVerdicts JudgeBouncesFromFiles(const std::vector<FailedDelivery>& reports,
                                     const QString& logDir, const QString& historyPath,
                                     QString& historyError) {
    QSet<QString> wanted;
    // Transient reports' addresses are included too, though JudgeBounces skips them.
    for (const FailedDelivery& r : reports)
        wanted.insert(r.address.toLower());
    const BounceHistory before = ReadBounceHistory(historyPath);
    BounceVerdicts v = JudgeBounces(reports, ReadMailingIndex(logDir, wanted), before,
                                    QDateTime::currentDateTimeUtc());
    // An unchanged history leaves the file and historyError untouched.
    if (v.history != before)
        historyError = WriteBounceHistory(historyPath, v.history);
    return v;
}

bool IsAddressFailure(const QString& status) {
    return status.startsWith(QLatin1String("5.1.")) || status == QLatin1String("5.2.1");
}

QString BounceReason(const QString& status) {
    // This comes first so that 5.2.1 reads as "no such address", not as the 5.2. class.
    if (IsAddressFailure(status))
        return QObject::tr("no such address");
    if (status == QLatin1String("5.2.2"))
        return QObject::tr("mailbox full");
    if (status == QLatin1String("5.2.3"))
        return QObject::tr("message too large");
    const auto inClass = [&](const char* prefix) {
        return status.startsWith(QLatin1String(prefix));
    };
    if (inClass("5.2."))
        return QObject::tr("mailbox not available");
    if (inClass("5.3."))
        return QObject::tr("receiving mail system problem");
    if (inClass("5.4."))
        return QObject::tr("network or routing problem");
    if (inClass("5.5."))
        return QObject::tr("mail protocol problem");
    if (inClass("5.6."))
        return QObject::tr("message content refused");
    if (inClass("5.7."))
        return QObject::tr("blocked by policy or as spam");
    return QObject::tr("other permanent failure");
}

BounceVerdicts JudgeBounces(const std::vector<FailedDelivery>& reports, const MailingIndex& index,
                            BounceHistory history, const QDateTime& now) {
    // Pruned first, so runs past the age limit never count toward removal.
    Prune(history, now);
    BounceVerdicts v;
    QSet<QString> removed, unmailed;
    // The held back addresses' last status, in report order.
    QStringList heldOrder;
    QHash<QString, QString> heldStatus;
    for (const FailedDelivery& report : reports) {
        // Anything not starting with "5." is dropped entirely and never lands in neverMailed.
        if (!report.status.startsWith(QLatin1String("5.")))
            continue; // transient: the server tries again
        const QString address = report.address.toLower();
        // Once removed in this batch, an address's later reports are ignored.
        if (removed.contains(address))
            continue;
        const auto found = index.constFind(address);
        const Mailing* mailing = found == index.cend() ? nullptr : MailingOf(report, *found);
        if (!mailing) {
            if (!unmailed.contains(address)) {
                unmailed.insert(address);
                v.neverMailed.push_back(address);
            }
            continue;
        }
        bool remove = IsAddressFailure(report.status);
        if (!remove) {
            QStringList& runs = history[address];
            // Each run counts once. Example: the history holds runs A and B. A report mapped to B
            // leaves two runs, and one mapped to C makes three and removes the address.
            if (!runs.contains(mailing->runId))
                runs.append(mailing->runId);
            remove = runs.size() >= kBounceRunsToRemove;
            // Order follows the first report, while the status shown is the last one.
            if (!heldStatus.contains(address))
                heldOrder.append(address);
            heldStatus[address] = report.status;
        }
        if (remove) {
            removed.insert(address);
            // A removed address's history is cleared, whatever the reason for the removal.
            history.remove(address);
            v.removeNow.push_back(address);
        }
    }
    // The run count shown is the history's count after the whole batch.
    for (const QString& address : std::as_const(heldOrder))
        if (!removed.contains(address))
            v.heldBack.push_back(
                {address, heldStatus[address], int(history.value(address).size())});
    // A report mapped to some run after all counts as mailed.
    std::erase_if(v.neverMailed,
                  [&](const QString& a) { return removed.contains(a) || heldStatus.contains(a); });
    v.history = std::move(history);
    return v;
}

QString BounceSummaryText(const BounceVerdicts& verdicts) {
    QString text;
    if (!verdicts.heldBack.empty()) {
        text += QObject::tr("Bounced addresses kept on the list for now (an address is removed "
                            "once it failed in %1 different sends):")
                    .arg(kBounceRunsToRemove) +
                QLatin1Char('\n');
        QStringList lines;
        for (const auto& h : verdicts.heldBack)
            lines << QObject::tr("%1: %2 (%3), failed in %4 of %5 sends")
                         .arg(h.address, BounceReason(h.status), h.status)
                         .arg(h.runs)
                         .arg(kBounceRunsToRemove);
        AddLines(text, lines);
    }
    if (!verdicts.neverMailed.empty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QObject::tr("Bounce reports ignored because no message was sent to these "
                            "addresses (the reports may be forged):") +
                QLatin1Char('\n');
        AddLines(text, QStringList(verdicts.neverMailed.begin(), verdicts.neverMailed.end()));
    }
    // Trimming drops the final line break, so there is no trailing newline, and the text is empty
    // when there is nothing to report.
    return text.trimmed();
}
