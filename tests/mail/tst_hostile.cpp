// Mail servers that misbehave on purpose (tests/servers/hostile_server.py):
// whatever the server does, logging on and listing the folders of an IMAP
// store, and sending a message over SMTP, end within their deadline or at
// Cancel with an error that says what happened; the memory taken stays
// bounded; and a message is taken by the server at most once, reported in
// doubt when its data went out without an answer.
#include "MailTestUtil.h"
#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/NetworkWait.h"
#include "core/base/Operation.h"
#include "core/mail/Backend.h"
#include "core/mail/MailError.h"
#include "core/mail/imap/ImapStore.h"
#include "core/mail/smtp/SmtpTransport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <sys/resource.h>

using namespace mailimpl;

namespace {

class FixedPassword : public PasswordSource {
public:
    explicit FixedPassword(bool known) : known_(known) {}
    bool Known() override { return known_; }
    QString Password(bool refused, const QString& reply) override {
        if (refused)
            throw MailError(MailErr::LogonFailed, QStringLiteral("refused: ") + reply);
        return QStringLiteral("pw");
    }
    void Accepted() override {}

private:
    bool known_;
};

// One message to send; its outcome.
class OneMessage : public StreamSink {
public:
    std::optional<StreamItem> Next(bool) override {
        if (given_)
            return std::nullopt;
        given_ = true;
        StreamItem item;
        item.id = 1;
        item.from = QStringLiteral("owner@example.org");
        item.to = QStringList{QStringLiteral("bob@example.org")};
        item.data = "From: owner@example.org\r\nTo: bob@example.org\r\nSubject: hi\r\n\r\nHello.\r\n";
        return item;
    }
    bool Committing(StreamItem&) override { return true; }
    void Done(const StreamItem&, const MailError* failure, bool inDoubt,
              const QByteArray&) override {
        ++reports;
        error = failure ? failure->description : QString();
        doubt = inDoubt;
    }
    int reports = 0;
    QString error;
    bool doubt = false;

private:
    bool given_ = false;
};

// The process's peak resident memory, in MiB.
qint64 PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_maxrss) / 1024;
}

// How deep a folder tree goes.
int Depth(const std::shared_ptr<FolderBackend>& root) {
    int deepest = 0;
    std::vector<std::pair<std::shared_ptr<FolderBackend>, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [f, d] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, d);
        for (auto& c : f->Children())
            todo.push_back({c, d + 1});
    }
    return deepest;
}

} // namespace

class tst_Hostile : public QObject {
    Q_OBJECT
    QHash<QString, QString> srv;

    // Runs `work` as an operation runs it (aside, the window's events going
    // on); `cancelAfterMs` >= 0 presses Esc that long after the start.
    // Returns how long it took.
    qint64 RunOperation(const std::function<void()>& work, int cancelAfterMs) {
        OperationScope scope(OperationScope::Cancel::Key);
        App().CancelRequested = false;
        QElapsedTimer clock;
        clock.start();
        if (cancelAfterMs >= 0)
            QTimer::singleShot(cancelAfterMs, [] { App().CancelRequested = true; });
        scope.RunAside(work);
        return clock.elapsed();
    }

    static void SetLimits(int replyMs) {
        netwait::Limits limits;
        limits.connectMs = replyMs;
        limits.replyMs = replyMs;
        netwait::SetLimits(limits);
    }

    StoreConfig ImapConfig(int port) const {
        return LoopbackImapStore(port, srv.value(QStringLiteral("CERT")));
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(srv.contains(QStringLiteral("CERT")), "the mail server fixture did not start");
    }
    void cleanup() {
        netwait::SetLimits({});
        App().CancelRequested = false;
    }

    // Columns shared by both protocols: the server's mode, the reply
    // deadline, when Esc is pressed (-1: never), and what the error says
    // (a pattern; empty: no error).
    void imapServers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("replyMs");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<QString>("error");
        const QString late = QStringLiteral("did not answer within 2 seconds");
        const QString large = QStringLiteral("answer passed 64 MiB or 1000000 lines");
        const QString cancelled = QStringLiteral("cancelled");
        QTest::newRow("stall greeting") << "stall-greeting" << 2000 << -1 << late;
        QTest::newRow("stall greeting, Esc") << "stall-greeting" << 60000 << 500 << cancelled;
        QTest::newRow("trickle greeting") << "trickle-greeting" << 2000 << -1 << late;
        QTest::newRow("trickle greeting, Esc") << "trickle-greeting" << 60000 << 500 << cancelled;
        QTest::newRow("endless") << "endless" << 60000 << -1 << large;
        QTest::newRow("endless list") << "endless-list" << 60000 << -1 << large;
        QTest::newRow("trickle list") << "trickle-list" << 2000 << -1 << late;
        QTest::newRow("trickle list, Esc") << "trickle-list" << 60000 << 1500 << cancelled;
        QTest::newRow("stall list, Esc") << "stall-list" << 60000 << 500 << cancelled;
        QTest::newRow("huge literal") << "huge-literal" << 60000 << -1 << large;
        QTest::newRow("huge line") << "huge-line" << 60000 << -1 << large;
        QTest::newRow("mismatched tag")
            << "mismatched-tag" << 2000 << -1 << QStringLiteral("could not be listed");
    }
    void imapServers() {
        QFETCH(QString, mode);
        QFETCH(int, replyMs);
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, error);
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), mode));
        SetLimits(replyMs);
        QString got;
        const qint64 took = RunOperation(
            [&] {
                try {
                    FixedPassword password(true);
                    auto store = MakeImapStore(ImapConfig(server.port), password);
                    store->Root();
                } catch (const MailError& e) {
                    got = e.description;
                }
            },
            cancelAfterMs);
        QVERIFY2(got.contains(QRegularExpression(error)), qPrintable(got));
        // Within three times the deadline (logon and list each have one), or
        // at once after Esc.
        const qint64 bound = cancelAfterMs >= 0 ? cancelAfterMs + 5000 : 3 * replyMs + 4000;
        QVERIFY2(took < bound, qPrintable(QString::number(took)));
        QVERIFY2(PeakMiB() < 1536, qPrintable(QString::number(PeakMiB())));
    }

    // A folder name 20,000 levels deep: the tree is cut at its bounded
    // depth, costs little memory, and the folder is still there.
    void deepFolderName() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), QStringLiteral("deep-list")));
        const qint64 before = PeakMiB();
        FixedPassword password(true);
        auto store = MakeImapStore(ImapConfig(server.port), password);
        auto root = store->Root();
        const int depth = Depth(root);
        QVERIFY2(depth > 10 && depth <= 64, qPrintable(QString::number(depth)));
        QVERIFY2(PeakMiB() - before < 64, qPrintable(QString::number(PeakMiB() - before)));
    }

    // Control and direction characters a server puts into folder names, or
    // into a text that reaches a message box, show escaped.
    void unsafeCharactersShownEscaped() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), QStringLiteral("odd-names")));
        FixedPassword password(true);
        auto store = MakeImapStore(ImapConfig(server.port), password);
        QStringList names;
        for (const auto& f : store->Root()->Children())
            names << f->Name();
        QCOMPARE(names, (QStringList{QStringLiteral("Inbox"), QStringLiteral("<U+202E>txt.exe"),
                                     QStringLiteral("a<U+001B>b")}));
        TestEnvironment env;
        ShowMessageBox(QStringLiteral("Reply: \u202Eexe.txt\r\nnext\x1b[2J"));
        QCOMPARE(env.boxes->shown.size(), 1);
        QCOMPARE(env.boxes->shown.first().text,
                 QStringLiteral("Reply: <U+202E>exe.txt\r\nnext<U+001B>[2J"));
    }

    void smtpServers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("replyMs");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("doubt"); // the data went out, no answer came
        const QString late = QStringLiteral("did not answer within 2 seconds");
        const QString cancelled = QStringLiteral("cancelled");
        const QString connecting = QStringLiteral("Connecting to the SMTP server 127.0.0.1 failed");
        QTest::newRow("stall greeting") << "stall-greeting" << 2000 << -1 << connecting << false;
        QTest::newRow("stall greeting, Esc")
            << "stall-greeting" << 60000 << 500 << cancelled << false;
        QTest::newRow("trickle greeting")
            << "trickle-greeting" << 2000 << -1 << connecting << false;
        QTest::newRow("endless MAIL reply")
            << "endless-mail" << 60000 << -1 << "reply longer than 64 KiB" << false;
        QTest::newRow("trickle MAIL reply") << "trickle-mail" << 2000 << -1 << late << false;
        QTest::newRow("trickle MAIL reply, Esc")
            << "trickle-mail" << 60000 << 1500 << cancelled << false;
        QTest::newRow("stall DATA reply") << "stall-data" << 2000 << -1 << late << true;
        QTest::newRow("stall DATA reply, Esc")
            << "stall-data" << 60000 << 1000 << cancelled << true;
        QTest::newRow("huge line")
            << "huge-line" << 60000 << -1 << "reply line longer than 64 KiB" << false;
        QTest::newRow("replies out of order")
            << "out-of-order" << 60000 << -1 << "replies are out of order" << false;
        QTest::newRow("not SMTP") << "not-smtp" << 2000 << -1 << connecting << false;
        QTest::newRow("four digits")
            << "four-digits" << 60000 << -1 << "reply that is not SMTP" << false;
        QTest::newRow("normal") << "normal" << 60000 << -1 << "" << false;
    }
    void smtpServers() {
        QFETCH(QString, mode);
        QFETCH(int, replyMs);
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, error);
        QFETCH(bool, doubt);
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("smtp"), mode));
        SetLimits(replyMs);
        TransportConfig cfg;
        cfg.type = QStringLiteral("SMTP");
        cfg.host = QStringLiteral("127.0.0.1");
        cfg.port = server.port;
        cfg.security = QStringLiteral("None");
        auto transport = MakeSmtpTransport(cfg, std::make_unique<FixedPassword>(true));
        OneMessage sink;
        const qint64 took = RunOperation([&] { transport->DeliverStream(sink); }, cancelAfterMs);
        QCOMPARE(sink.reports, 1);
        if (error.isEmpty())
            QVERIFY2(sink.error.isEmpty(), qPrintable(sink.error));
        else
            QVERIFY2(sink.error.contains(error), qPrintable(sink.error));
        QCOMPARE(sink.doubt, doubt);
        // The connect phase has a deadline for each reply and one for all.
        const qint64 bound = cancelAfterMs >= 0 ? cancelAfterMs + 5000 : 5 * replyMs + 4000;
        QVERIFY2(took < bound, qPrintable(QString::number(took)));
        QVERIFY2(PeakMiB() < 1536, qPrintable(QString::number(PeakMiB())));
        // Taken once when its data went out, never twice.
        const int stored = doubt || error.isEmpty() ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(server.Stored(), stored, 10000);
        transport->Close();
    }

    // A server that offers only logons that take a token says so, rather
    // than having the password refused again and again.
    void tokenOnlyLogon_data() {
        QTest::addColumn<bool>("known");
        QTest::newRow("password asked for") << false;
        QTest::newRow("password known") << true;
    }
    void tokenOnlyLogon() {
        QFETCH(bool, known);
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("smtp"), QStringLiteral("xoauth2")));
        TransportConfig cfg;
        cfg.type = QStringLiteral("SMTP");
        cfg.host = QStringLiteral("localhost");
        cfg.port = server.port;
        cfg.security = QStringLiteral("STARTTLS");
        cfg.user = QStringLiteral("tester");
        cfg.trustedCertificate = srv.value(QStringLiteral("CERT"));
        auto transport = MakeSmtpTransport(cfg, std::make_unique<FixedPassword>(known));
        OneMessage sink;
        transport->DeliverStream(sink);
        QVERIFY2(sink.error.contains(QStringLiteral("offers no way to log on with a password")),
                 qPrintable(sink.error));
        QCOMPARE(server.Stored(), 0);
    }
};

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
