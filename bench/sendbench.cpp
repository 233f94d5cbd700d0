// Send Mail benchmark: runs SendListMail (the send run of the Send Mail
// command: the message building and the SMTP transport; the progress goes to
// a counter instead of the dialog) against an SMTP sink on loopback and
// reports messages per second, the memory of the process along the run and
// the longest time its event loop did not run.
//
//   rostrel_sendbench PORT RCPTS_FILE COUNT [BODY_BYTES [CONNECTIONS]]
//
// The first COUNT lines of RCPTS_FILE become the address list. Prints
// key=value pairs on stdout; exits non-zero when the run reports an error.
#include "core/base/MessageBox.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/mail/Backend.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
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

class CountingBoxes : public MessageBoxPresenter {
public:
    int Present(const QString& text, int, const QString&) override {
        ++count;
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return MsgResult::Ok;
    }
    int count = 0;
};

// The run's progress: counts the messages sent (texts ending in ")") and
// notes the memory after the first tenth of the run.
class CountingProgress : public ProgressReport {
public:
    explicit CountingProgress(qsizetype count) : count_(count) {}
    void SetText(const QString& text) override {
        if (text.endsWith(QLatin1Char(')'))) {
            ++messages;
            if (messages == count_ / 10)
                rssEarly = Memory().first;
        }
    }
    void BeginBar() override {}
    void SetBarSteps(qsizetype) override {}
    void StepBar() override {}
    bool CancelRequested() override { return false; }
    void Close() override {}

    qsizetype messages = 0;
    long rssEarly = 0;

private:
    qsizetype count_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT RCPTS_FILE COUNT [BODY_BYTES [CONNECTIONS]]\n",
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

    const int port = QByteArray(argv[1]).toInt();
    const qsizetype count = QByteArray(argv[3]).toLongLong();
    const qsizetype bodyBytes = argc > 4 ? QByteArray(argv[4]).toLongLong() : 2048;
    const int connections = argc > 5 ? QByteArray(argv[5]).toInt() : 1;

    std::vector<QString> entries;
    {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        while (qsizetype(entries.size()) < count && !f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                entries.push_back(QString::fromUtf8(line));
        }
    }
    if (qsizetype(entries.size()) < count) {
        std::fprintf(stderr, "only %zu recipients in %s\n", entries.size(), argv[2]);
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
    p.transport.security = QStringLiteral("None");
    p.connections = connections;
    WriteProfile(p);
    MailSession() = std::make_shared<Session>();
    MailSession()->Logon(p.name, false);

    auto boxes = std::make_unique<CountingBoxes>();
    CountingBoxes* shown = boxes.get();
    SetMessageBoxPresenter(std::move(boxes));

    MessageDraft draft;
    draft.subject = QStringLiteral("Bench message");
    const QString line = QStringLiteral(
        "This is a line of the benchmark newsletter, long enough to look like prose.\n");
    while (draft.body.size() + line.size() <= bodyBytes)
        draft.body += line;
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
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    sinceTick.start();
    SendListMail(draft, AddressList(), progress);
    longestStall = std::max(longestStall, sinceTick.elapsed());
    ticker.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const auto [rssEnd, hwmEnd] = Memory();
    const qsizetype queued = MailSession()->QueuedCount();
    MailSession()->Logoff();

    std::printf("messages=%lld seconds=%.4f msgs_per_s=%.1f rss_start_kib=%ld "
                "rss_early_kib=%ld rss_end_kib=%ld peak_kib=%ld queued=%lld boxes=%d "
                "longest_stall=%.4f\n",
                static_cast<long long>(progress.messages), seconds,
                double(progress.messages) / seconds, rssStart, progress.rssEarly, rssEnd,
                std::max(hwmStart, hwmEnd), static_cast<long long>(queued), shown->count,
                double(longestStall) / 1e3);
    return (shown->count == 0 && progress.messages == count && queued == 0) ? 0 : 1;
}
