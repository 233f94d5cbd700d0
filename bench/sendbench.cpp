// Send Mail benchmark: runs SendListMail (the send run of the Send Mail
// command: the message building and the SMTP transport; the progress goes to
// a counter instead of the dialog) against an SMTP sink on loopback and
// reports messages per second, the memory of the process along the run and
// the longest time its event loop did not run.
//
//   rostrel_sendbench [--tls starttls|smtps|none] [--user NAME] [--cert PEM_FILE]
//                     [--merge CSV_FILE | --unmerged]
//                     PORT RCPTS_FILE COUNT [BODY_BYTES [CONNECTIONS]]
//
// --merge: the subject and the body carry merge fields (first name, last
// name, city) filled in from CSV_FILE for each recipient; --unmerged: the
// same message with the fallbacks written in its place, without a data file.
// The first COUNT lines of RCPTS_FILE become the address list. The server
// is 127.0.0.1:PORT, without TLS unless --tls says otherwise; with --user
// the transport logs on, with the password from ROSTREL_BENCH_PASSWORD
// (never asked for: the keyring is left out), and --cert names a
// certificate trusted besides the system's. Prints key=value pairs on
// stdout; exits non-zero when the run reports an error.
//
// cpu_seconds is the CPU time (user and system, every thread) the process
// used while the send ran, user_seconds its user part.
//
// Memory: rss_start_kib is the RSS right before the send starts (the list
// loaded, the message drafted); the peak RSS is reset there, so
// send_peak_kib is the highest RSS while the send ran.
#include "core/base/MessageBox.h"
#include "BenchCpu.h"
#include "BenchInteraction.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"
#include "core/send/SendListMail.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// VmRSS and VmHWM of this process in KiB.
std::pair<long, long> Memory() {
    QFile f(QStringLiteral("/proc/self/status"));
    long rss = 0, hwm = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    return {rss, hwm};
}

// Resets VmHWM to the current RSS (Linux 4.0 and later); false when the
// kernel does not allow it.
bool ResetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}


class CountingBoxes : public MessageBoxPresenter {
public:
    int Present(const QString& text, int, const QString&) override {
        ++count;
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return MsgResult::Ok;
    }
    int count = 0;
};

// The run's progress: counts the messages sent (one step of the bar each,
// after the step that starts the bar) and notes the memory after the first
// tenth of the run.
class CountingProgress : public ProgressReport {
public:
    explicit CountingProgress(qsizetype count) : count_(count) {}
    void SetText(const QString&) override {}
    void BeginBar() override {}
    void SetBarSteps(qsizetype) override {}
    void StepBar() override {
        if (++steps_ - 1 == count_ / 10)
            rssEarly = Memory().first;
    }
    bool CancelRequested() override { return false; }
    void Close() override {}

    long rssEarly = 0;

private:
    qsizetype count_;
    qsizetype steps_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // Options first, then the positional arguments.
    QString security = QStringLiteral("None"), user, cert, mergeData;
    bool withFields = false;
    std::vector<char*> pos;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (i + 1 < argc && a == "--tls") {
            const QByteArray v = QByteArray(argv[++i]).toLower();
            security = v == "starttls" ? QStringLiteral("STARTTLS")
                       : v == "smtps"  ? QStringLiteral("SMTPS")
                                       : QStringLiteral("None");
        } else if (i + 1 < argc && a == "--user") {
            user = QString::fromLocal8Bit(argv[++i]);
        } else if (i + 1 < argc && a == "--merge") {
            mergeData = QString::fromLocal8Bit(argv[++i]);
            withFields = true;
        } else if (a == "--unmerged") {
            withFields = true;
        } else if (i + 1 < argc && a == "--cert") {
            cert = QString::fromLocal8Bit(argv[++i]);
        } else {
            pos.push_back(argv[i]);
        }
    }
    if (pos.size() < 3) {
        std::fprintf(stderr,
                     "usage: %s [--tls starttls|smtps|none] [--user NAME] [--cert PEM_FILE]\n"
                     "       PORT RCPTS_FILE COUNT [BODY_BYTES [CONNECTIONS]]\n",
                     argv[0]);
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       home.path() + QStringLiteral("/config"));

    const int port = QByteArray(pos[0]).toInt();
    const qsizetype count = QByteArray(pos[2]).toLongLong();
    const qsizetype bodyBytes = pos.size() > 3 ? QByteArray(pos[3]).toLongLong() : 2048;
    const int connections = pos.size() > 4 ? QByteArray(pos[4]).toInt() : 1;

    std::vector<QString> entries;
    {
        QFile f(QString::fromLocal8Bit(pos[1]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", pos[1]);
            return 2;
        }
        while (qsizetype(entries.size()) < count && !f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                entries.push_back(QString::fromUtf8(line));
        }
    }
    if (qsizetype(entries.size()) < count) {
        std::fprintf(stderr, "only %zu recipients in %s\n", entries.size(), pos[1]);
        return 2;
    }

    Profile p;
    p.name = QStringLiteral("Bench");
    p.senderName = QStringLiteral("Bench News");
    p.senderAddress = QStringLiteral("news@bench.example");
    StoreConfig s;
    s.type = QStringLiteral("Maildir");
    s.name = QStringLiteral("Mail");
    s.path = home.path() + QStringLiteral("/Maildir");
    p.stores.push_back(s);
    MakeMaildir(s.path);
    p.transport.type = QStringLiteral("SMTP");
    p.transport.host = QStringLiteral("127.0.0.1");
    p.transport.port = port;
    p.transport.security = security;
    p.transport.user = user;
    p.transport.trustedCertificate = cert;
    p.connections = connections;
    WriteProfile(p);
    if (!user.isEmpty()) {
        SetKeyringEnabled(false);
        SetUserInteraction(std::make_unique<BenchInteraction>());
    }
    MailSession() = std::make_shared<Session>();
    try {
        MailSession()->Logon(p.name, false);
    } catch (const MailError& e) {
        std::fprintf(stderr, "logon failed: %s\n", qPrintable(e.description));
        return 1;
    }

    auto boxes = std::make_unique<CountingBoxes>();
    CountingBoxes* shown = boxes.get();
    SetMessageBoxPresenter(std::move(boxes));

    MessageDraft draft;
    draft.subject = QStringLiteral("Bench message");
    const QString line = QStringLiteral(
        "This is a line of the benchmark newsletter, long enough to look like prose.\n");
    while (draft.body.size() + line.size() <= bodyBytes)
        draft.body += line;
    if (withFields) {
        // Three fields in the subject and the body; unmerged, their fallbacks
        // stand in the text itself. The fallbacks are as long as the values
        // of merge_bench.sh's data file (6, 5 and 4 characters), so both
        // messages have the same size.
        const auto field = [&](const char* name, const char* fallback) {
            return mergeData.isEmpty() ? QString::fromLatin1(fallback)
                                       : QStringLiteral("{{%1|%2}}").arg(QLatin1String(name),
                                                                        QLatin1String(fallback));
        };
        draft.subject += QStringLiteral(" for ") + field("first_name", "member");
        draft.body = QStringLiteral("Dear %1 %2,\n\n")
                         .arg(field("first_name", "member"), field("last_name", "smith")) +
                     draft.body +
                     QStringLiteral("\nNews from %1 next week.\n").arg(field("city", "home"));
        draft.mergeDataPath = mergeData;
    }
    // As the editor gives it: CR LF line ends.
    draft.body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    AddressList().InsertMany(std::move(entries), false);
    CountingProgress progress(count);

    // The longest time the event loop did not run: a 5 ms timer's longest
    // gap while the send runs.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });

    const auto [rssStart, hwmStart] = Memory();
    const bool peakReset = ResetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    const CpuSeconds cpuStart = ProcessCpuSeconds();
    ticker.start();
    sinceTick.start();
    const qsizetype sent = SendListMail(draft, AddressList(), progress).sent;
    longestStall = std::max(longestStall, sinceTick.elapsed());
    ticker.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const CpuSeconds cpu = ProcessCpuSeconds() - cpuStart;
    const auto [rssEnd, hwmEnd] = Memory();
    const qsizetype queued = MailSession()->QueuedCount();
    MailSession()->Logoff();

    std::printf("messages=%lld seconds=%.4f msgs_per_s=%.1f rss_start_kib=%ld "
                "rss_early_kib=%ld rss_end_kib=%ld peak_kib=%ld queued=%lld boxes=%d "
                "longest_stall=%.4f send_peak_kib=%ld cpu_seconds=%.4f user_seconds=%.4f\n",
                static_cast<long long>(sent), seconds, double(sent) / seconds, rssStart,
                progress.rssEarly, rssEnd, std::max(hwmStart, hwmEnd),
                static_cast<long long>(queued), shown->count, double(longestStall) / 1e3,
                peakReset ? hwmEnd : -1L, cpu.Total(), cpu.user);
    return (shown->count == 0 && sent == count && queued == 0) ? 0 : 1;
}
