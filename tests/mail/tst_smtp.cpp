// SMTP delivery against the aiosmtpd test server: STARTTLS and SMTPS with a
// trusted self-signed certificate, AUTH, server replies in errors, the
// durable Outbox and DeliverNow after the server comes back.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/mail/Backend.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/mail/smtp/SmtpTransport.h"

#include <QProcess>
#include <QtTest>
#include <deque>

namespace {

// A password the transport has at hand.
class KnownPassword : public mailimpl::PasswordSource {
public:
    explicit KnownPassword(QString password) : password_(std::move(password)) {}
    bool Known() override { return true; }
    QString Password(bool, const QString&) override { return password_; }
    void Accepted() override {}

private:
    QString password_;
};

// Streams its messages, all ready at once, and records their outcomes.
class ListSink : public mailimpl::StreamSink {
public:
    std::deque<mailimpl::StreamItem> items;
    bool commit = true; // false: the run is stopped before the first data
    QStringList outcomes;
    std::optional<mailimpl::StreamItem> Next(bool) override {
        if (items.empty())
            return std::nullopt;
        mailimpl::StreamItem item = std::move(items.front());
        items.pop_front();
        return item;
    }
    bool Committing(mailimpl::StreamItem&) override { return commit; }
    void Done(const mailimpl::StreamItem& item, const MailError* failure, bool inDoubt,
              const QByteArray&) override {
        outcomes << item.to.join(QLatin1Char(',')) + QLatin1Char(' ') +
                        (failure ? (inDoubt ? QStringLiteral("in doubt") : QStringLiteral("failed"))
                                 : QStringLiteral("sent"));
    }
    void Add(qint64 id, const QString& to, const QByteArray& data) {
        items.push_back({id, QStringLiteral("owner@example.org"), {to}, data});
    }
};

} // namespace

class tst_Smtp : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    QHash<QString, QString> srv;
    PasswordScript passwords;

    Profile SmtpProfile(const QString& security, int port, bool trust = true) {
        return SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")), security, port, trust);
    }
    std::unique_ptr<Session> Logon(const Profile& p) {
        WriteProfile(p);
        auto s = std::make_unique<Session>();
        s->Logon(p.name, false);
        return s;
    }
    static void Send(Session& s, const QString& to, const QString& subject = QStringLiteral("Hi")) {
        auto m = s.Outbox()->Messages()->Add();
        m->SetSubject(subject);
        m->SetText(QStringLiteral("Line one\r\n.\r\n.dot line\r\n\r\n"));
        auto r = m->Recipients()->Add();
        r->SetAddress(to);
        r->Resolve();
        m->Update();
        m->Send(false);
    }
    // The envelope recipients of what the server stored in `dir`, in order.
    QStringList ReceivedRecipients(const QString& dir) {
        QStringList all;
        for (const QString& f : Received(dir))
            all += QString::fromUtf8(
                       ReadAll(dir + QLatin1Char('/') + f.chopped(4) + QStringLiteral(".env")))
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .mid(1);
        return all;
    }
    QStringList Received(const QString& dir) {
        return QDir(dir).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    }
    QByteArray ReadAll(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(!srv.isEmpty(), "the mail server fixture did not run");
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(srv.value(QStringLiteral("SMTP_PASSWORD")));
    }
    void cleanup() {
        mailimpl::SetSmtpWriteObserver(nullptr);
        PasswordScript::Uninstall();
        env.reset();
    }

    // With PIPELINING the data of a message and the envelope of the next go
    // out in one write; the last message's data goes alone.
    void dataAndNextEnvelopeGoInOneWrite() {
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out, {QStringLiteral("--pipelining")}));
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"), port);
        auto transport = mailimpl::MakeSmtpTransport(
            p.transport,
            std::make_unique<KnownPassword>(srv.value(QStringLiteral("SMTP_PASSWORD"))));
        QList<QByteArray> writes;
        mailimpl::SetSmtpWriteObserver(
            [&](QByteArrayView bytes) { writes << bytes.toByteArray(); });
        ListSink sink;
        for (int i = 1; i <= 3; ++i)
            sink.Add(i, QStringLiteral("m%1@example.com").arg(i),
                     "Subject: " + QByteArray::number(i) + "\r\n\r\nmessage " +
                         QByteArray::number(i) + "\r\n");
        transport->DeliverStream(sink);
        transport->Close();
        mailimpl::SetSmtpWriteObserver(nullptr);
        QCOMPARE(sink.outcomes, (QStringList{"m1@example.com sent", "m2@example.com sent",
                                             "m3@example.com sent"}));
        QCOMPARE(ReceivedRecipients(out),
                 (QStringList{"m1@example.com", "m2@example.com", "m3@example.com"}));
        const auto next = [](int i) {
            return "message " + QByteArray::number(i) +
                   "\r\n.\r\nMAIL FROM:<owner@example.org>\r\nRCPT TO:<m" +
                   QByteArray::number(i + 1) + "@example.com>\r\nDATA\r\n";
        };
        const QList<QByteArray> expected{
            "MAIL FROM:<owner@example.org>\r\nRCPT TO:<m1@example.com>\r\nDATA\r\n",
            "Subject: 1\r\n\r\n" + next(1), "Subject: 2\r\n\r\n" + next(2),
            "Subject: 3\r\n\r\nmessage 3\r\n.\r\n", "QUIT\r\n"};
        QCOMPARE(writes, expected);
    }

    // A session ends with QUIT, also when it logged on with a password asked
    // for on the connection it then sends on; a connection dropped in the
    // middle of a transaction says nothing more, so no partial message is
    // taken.
    void sessionEndsWithQuitUnlessDropped() {
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out, {QStringLiteral("--pipelining")}));
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"), port);
        auto s = Logon(p);
        Send(*s, QStringLiteral("SMTP:one@example.com"));
        s->Logoff();
        QTRY_COMPARE(server.Said("session closed"), 1);
        QCOMPARE(server.Said("quit received"), 1);
        QCOMPARE(server.Said("session opened"), 1);
        QCOMPARE(passwords.asked, 1);

        auto transport = mailimpl::MakeSmtpTransport(
            p.transport,
            std::make_unique<KnownPassword>(srv.value(QStringLiteral("SMTP_PASSWORD"))));
        ListSink sink;
        sink.commit = false;
        sink.Add(1, QStringLiteral("two@example.com"), "Subject: x\r\n\r\nx\r\n");
        transport->DeliverStream(sink);
        transport->Close();
        QTRY_COMPARE(server.Said("session closed"), 2);
        QCOMPARE(server.Said("quit received"), 1);
        QCOMPARE(ReceivedRecipients(out), QStringList{QStringLiteral("one@example.com")});
    }

    // A password asked for at logon is tried on the connection that checked
    // the certificate, with PLAIN or LOGIN as UTF-8, and asked again on it
    // when refused; a new connection only when the server closed it after
    // the refusal, or when it offers neither mechanism (the library's own
    // logon, a connection per password).
    void passwordAskedAtLogonUsesTheCheckedConnection_data() {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<int>("sessions");
        QTest::newRow("PLAIN") << QStringList{"--auth-mechanisms", "PLAIN LOGIN"} << 1;
        QTest::newRow("LOGIN") << QStringList{"--auth-mechanisms", "LOGIN"} << 1;
        QTest::newRow("closed after the refusal")
            << QStringList{"--auth-mechanisms", "PLAIN", "--close-after-refusal"} << 2;
        QTest::newRow("neither") << QStringList{"--auth-mechanisms", "CRAM-MD5"} << 3;
    }
    void passwordAskedAtLogonUsesTheCheckedConnection() {
        QFETCH(QStringList, serverOptions);
        QFETCH(int, sessions);
        const QString password = QString::fromUtf8("p\u00e4ss w\u00f6rt \u20ac");
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out, serverOptions + QStringList{"--password", password}));
        passwords.queue << QStringLiteral("wrong") << password;
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"), port));
        QCOMPARE(passwords.asked, 2);
        QVERIFY(passwords.prompts.last().startsWith(QStringLiteral("The password was refused.")));
        Send(*s, QStringLiteral("SMTP:one@example.com"));
        QCOMPARE(ReceivedRecipients(out), QStringList{QStringLiteral("one@example.com")});
        // Every session opened before the message was stored.
        QTRY_COMPARE(server.Said("message stored"), 1);
        QCOMPARE(server.Said("session opened"), sessions);
        QCOMPARE(passwords.asked, 2);
    }

    void deliversOverStarttlsAndSmtps_data() {
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("portKey");
        QTest::newRow("STARTTLS") << "STARTTLS"
                                  << "SMTP_PORT";
        QTest::newRow("SMTPS") << "SMTPS"
                               << "SMTPS_PORT";
    }
    void deliversOverStarttlsAndSmtps() {
        QFETCH(QString, security);
        QFETCH(QString, portKey);
        const QString out = srv.value(QStringLiteral("SMTP_OUT"));
        const int before = Received(out).size();
        auto s = Logon(SmtpProfile(security, srv.value(portKey).toInt()));
        for (int i = 0; i < 3; ++i)
            Send(*s, QStringLiteral("SMTP:member%1@example.com").arg(i),
                 QString::fromUtf8("Grüße %1").arg(i));
        QCOMPARE(passwords.asked, 1);
        const QStringList got = Received(out);
        QCOMPARE(got.size(), before + 3);
        const QString last = out + QLatin1Char('/') + got.last();
        const QByteArray msg = ReadAll(last);
        QVERIFY(msg.contains("To: member2@example.com"));
        QVERIFY(msg.contains("Subject: =?UTF-8?"));
        QVERIFY(msg.contains("\r\n.\r\n.dot line")); // dot-stuffing undone by the server
        QCOMPARE(ReadAll(last.chopped(4) + QStringLiteral(".env")),
                 QByteArray("owner@example.org\nmember2@example.com\n"));
        QCOMPARE(s->QueuedCount(), 0);
    }

    void failuresKeepTheMessageQueued_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("inError");
        // A wrong password and an untrusted certificate end the logon
        // (tst_logon).
        QTest::newRow("recipient refused") << "" << true << "SMTP:reject@example.com"
                                           << "550 5.1.1";
    }
    void failuresKeepTheMessageQueued() {
        QFETCH(QString, password);
        QFETCH(bool, trust);
        QFETCH(QString, to);
        QFETCH(QString, inError);
        if (!password.isEmpty())
            passwords.answer = password;
        const QString out = srv.value(QStringLiteral("SMTP_OUT"));
        const int before = Received(out).size();
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"),
                                   srv.value(QStringLiteral("SMTP_PORT")).toInt(), trust));
        try {
            Send(*s, to);
            QFAIL("delivery should fail");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::NetworkError));
            QVERIFY2(e.description.contains(inError, Qt::CaseInsensitive),
                     qPrintable(e.description));
            QVERIFY(e.description.contains(QStringLiteral("kept in the Outbox")));
            QVERIFY(!e.description.contains(srv.value(QStringLiteral("SMTP_PASSWORD"))));
        }
        QCOMPARE(Received(out).size(), before);
        QCOMPARE(s->QueuedCount(), 1);
    }

    void plainSmtpRefusesToSendPassword() {
        Profile p =
            SmtpProfile(QStringLiteral("None"), srv.value(QStringLiteral("SMTP_PORT")).toInt());
        WriteProfile(p);
        Session s;
        QVERIFY_THROWS_EXCEPTION(MailError, s.Logon(p.name, false));
    }

    // The server goes away in the middle of a run: what it accepted stays
    // sent, the failing message is queued, and DeliverNow sends it once the
    // server is back.
    void serverStoppedMidRun() {
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"), port));
        {
            OwnSmtpServer server;
            QVERIFY(server.Start(port, out));
            Send(*s, QStringLiteral("SMTP:one@example.com"));
            Send(*s, QStringLiteral("SMTP:two@example.com"));
            QVERIFY(server.Stop());
        }
        QCOMPARE(Received(out).size(), 2);
        try {
            Send(*s, QStringLiteral("SMTP:three@example.com"));
            QFAIL("server is down");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::NetworkError));
        }
        QCOMPARE(s->QueuedCount(), 1);
        QVERIFY_THROWS_EXCEPTION(MailError, s->DeliverNow());
        QCOMPARE(s->QueuedCount(), 1);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out));
        s->DeliverNow();
        QCOMPARE(s->QueuedCount(), 0);
        const QStringList got = Received(out);
        QCOMPARE(got.size(), 3);
        QVERIFY(ReadAll(out + QLatin1Char('/') + got.last()).contains("To: three@example.com"));
    }

    // A refused recipient ends only its own message, and a connection the
    // server closed while idle is opened again: the session goes on, with a
    // server that takes pipelined commands and with one that does not.
    void sessionOutlivesRefusalAndIdleClose_data() { AddServerKindRows(); }
    void sessionOutlivesRefusalAndIdleClose() {
        QFETCH(QStringList, serverOptions);
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(
            port, out,
            serverOptions + QStringList{QStringLiteral("--idle-timeout"), QStringLiteral("1")}));
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"), port));
        Send(*s, QStringLiteral("SMTP:first@example.com"));
        QVERIFY_THROWS_EXCEPTION(MailError, Send(*s, QStringLiteral("SMTP:reject@example.com")));
        Send(*s, QStringLiteral("SMTP:second@example.com"));
        // The server closes every session once it is idle. The session the
        // client holds is the only one, so the first idle close is its own;
        // the next message needs a new one.
        QTRY_VERIFY_WITH_TIMEOUT(server.Said("idle session closed") >= 1, 30000);
        const int sessions = server.Said("session opened");
        Send(*s, QStringLiteral("SMTP:third@example.com"));
        QTRY_COMPARE(server.Said("session opened"), sessions + 1);
        QCOMPARE(s->QueuedCount(), 1); // only the refused one
        QStringList envelopes;
        for (const QString& f : Received(out))
            envelopes << QString::fromUtf8(ReadAll(out + QLatin1Char('/') + f.chopped(4) +
                                                   QStringLiteral(".env")))
                             .split(QLatin1Char('\n'))
                             .value(1);
        QCOMPARE(envelopes, (QStringList{QStringLiteral("first@example.com"),
                                         QStringLiteral("second@example.com"),
                                         QStringLiteral("third@example.com")}));
        QCOMPARE(passwords.asked, 1);
    }

    // A message of several megabytes goes out whole over TLS, where the
    // socket takes it in many pieces.
    void largeMessageOverTls() {
        const QString out = srv.value(QStringLiteral("SMTP_OUT"));
        const int before = Received(out).size();
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"),
                                   srv.value(QStringLiteral("SMTP_PORT")).toInt()));
        QByteArray bytes(6 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        const QString path = env->WriteFile(QStringLiteral("big.bin"), bytes);
        auto m = s->Outbox()->Messages()->Add();
        m->SetSubject(QStringLiteral("Big"));
        m->SetText(QStringLiteral("See the file.\r\n"));
        auto r = m->Recipients()->Add();
        r->SetAddress(QStringLiteral("SMTP:big@example.com"));
        r->Resolve();
        auto a = m->Attachments()->Add();
        a->SetName(QStringLiteral("big.bin"));
        a->ReadFromFile(path);
        m->Update();
        m->Send(false);
        const QStringList got = Received(out);
        QCOMPARE(got.size(), before + 1);
        const QByteArray msg = ReadAll(out + QLatin1Char('/') + got.last());
        const qsizetype start = msg.indexOf("\r\n\r\n", msg.indexOf("big.bin")) + 4;
        const qsizetype end = msg.indexOf("\r\n--", start);
        QCOMPARE(QByteArray::fromBase64(msg.mid(start, end - start)), bytes);
        QCOMPARE(s->QueuedCount(), 0);
    }

    // DeliverNow tries every queued message and sends each to the envelope
    // it was queued with, never to what its headers name. What the server
    // refuses for good, and what our own check refuses (no stored envelope,
    // an envelope that is not one address, a file cut short), moves to the
    // Failed folder; the rest of the queue goes out all the same.
    void deliverNowTriesEveryMessage() {
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out));
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"), port);
        const QString outbox = OutboxPathFor(p);
        const auto queue = [&](const char* name, const QByteArray& bytes) {
            PutMessage(outbox, QString::fromLatin1(name), bytes, "new");
        };
        const auto msg = [](const QByteArray& to) {
            return SimpleMessage("owner@example.org", to, "Queued " + to).replace("\n", "\r\n");
        };
        queue("1.first", QueuedFile("first@example.com", msg("first@example.com")));
        queue("2.refused", QueuedFile("reject@example.com", msg("reject@example.com")));
        queue("3.old", msg("old@example.com")); // queued without its envelope
        queue("4.two", QueuedFile("bob,eve@evil.example", msg("bob,eve@evil.example")));
        queue("5.group", QueuedFile("grp:evil@attacker.example;@example.com",
                                    msg("grp:evil@attacker.example;@example.com")));
        queue("6.header", QueuedFile("bob@example.com", msg("bob@example.com, eve@evil.example")));
        queue("7.cut", QueuedFile("cut@example.com", msg("cut@example.com")).chopped(5));
        queue("8.last", QueuedFile("last@example.com", msg("last@example.com")));
        auto s = Logon(p);

        const OutboxDelivery r = s->DeliverQueued();

        QCOMPARE(ReceivedRecipients(out), (QStringList{QStringLiteral("first@example.com"),
                                                       QStringLiteral("bob@example.com"),
                                                       QStringLiteral("last@example.com")}));
        // What went out is the message itself, without the envelope lines.
        QVERIFY(ReadAll(out + QLatin1Char('/') + Received(out).first()).startsWith("From: "));
        QCOMPARE(r.queued, 8);
        QCOMPARE(r.sent, 3);
        QCOMPARE(r.notTried, 0);
        QCOMPARE(r.problems.size(), size_t(5));
        for (const auto& problem : r.problems)
            QCOMPARE(problem.fate, OutboxDelivery::Fate::MovedToFailed);
        QVERIFY2(r.problems[0].text.contains(QStringLiteral("550 5.1.1")),
                 qPrintable(r.problems[0].text));
        QVERIFY(r.problems[1].text.contains(QStringLiteral("no stored envelope")));
        QVERIFY(r.problems[2].text.contains(QStringLiteral("\",\" is not allowed")));
        QVERIFY(r.problems[4].text.contains(QStringLiteral("incomplete")));
        QCOMPARE(r.failedFolder, FailedPathFor(outbox));
        QCOMPARE(MaildirFiles(r.failedFolder),
                 (QStringList{"2.refused", "3.old", "4.two", "5.group", "7.cut"}));
        QCOMPARE(s->QueuedCount(), 0);
        s->DeliverNow(); // nothing left: nothing to report
        QCOMPARE(Received(out).size(), 3);
        QVERIFY(QDir(outbox + QStringLiteral("/tmp")).isEmpty());
    }

    // A delivered message whose file cannot be removed from the Outbox is
    // reported and never sent again.
    void deliveredMessageIsNeverSentTwice() {
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out));
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"), port);
        const QString outbox = OutboxPathFor(p);
        for (const char* to : {"one@example.com", "two@example.com"})
            PutMessage(outbox, QString::fromLatin1(to), QueuedFile(to, "Subject: x\r\n\r\nx\r\n"),
                       "new");
        auto s = Logon(p);
        bool blocked = false;
        // After the first delivery its file in the Outbox turns into a
        // folder that holds a file, which no removal can take away.
        const OutboxDelivery r = s->DeliverQueued([&] {
            if (blocked)
                return;
            QDir tmp(outbox + QStringLiteral("/tmp"));
            const QStringList taken = tmp.entryList(QDir::Files);
            QCOMPARE(taken.size(), 1);
            QVERIFY(tmp.remove(taken.first()));
            QVERIFY(tmp.mkpath(taken.first() + QStringLiteral("/keep")));
            blocked = true;
        });
        QVERIFY(blocked);
        QCOMPARE(r.sent, 2);
        QCOMPARE(r.problems.size(), size_t(1));
        QCOMPARE(r.problems[0].fate, OutboxDelivery::Fate::SentNotRemoved);
        QVERIFY(r.problems[0].text.contains(QStringLiteral("will not be sent again")));
        QCOMPARE(s->QueuedCount(), 0);
        s->DeliverQueued();
        auto again = Logon(p);
        again->DeliverQueued();
        QCOMPARE(ReceivedRecipients(out), (QStringList{QStringLiteral("one@example.com"),
                                                       QStringLiteral("two@example.com")}));
    }

    // When the server cannot be reached, the first message says why and
    // the rest stay queued untried, rather than waiting for each in turn.
    void unreachableServerLeavesTheQueueUntried() {
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"), port);
        for (const char* to : {"one@example.com", "two@example.com", "three@example.com"})
            PutMessage(OutboxPathFor(p), QString::fromLatin1(to),
                       QueuedFile(to, "Subject: x\r\n\r\nx\r\n"), "new");
        auto s = Logon(p);
        const OutboxDelivery r = s->DeliverQueued();
        QCOMPARE(r.queued, 3);
        QCOMPARE(r.sent, 0);
        QCOMPARE(r.notTried, 2);
        QCOMPARE(r.problems.size(), size_t(1));
        QCOMPARE(r.problems[0].fate, OutboxDelivery::Fate::StaysQueued);
        QVERIFY(r.problems[0].text.contains(QStringLiteral("Connecting to the SMTP server")));
        QCOMPARE(s->QueuedCount(), 3);
        QVERIFY(QDir(OutboxPathFor(p) + QStringLiteral("/tmp")).isEmpty());
    }

    // Whatever line ends a queued message has, it goes out with CR LF and
    // dot-stuffed, so no line inside it can end the message early.
    void lineEndsAndDotsReachTheServerIntact() {
        const QString out = srv.value(QStringLiteral("SMTP_OUT"));
        const Profile p =
            SmtpProfile(QStringLiteral("STARTTLS"), srv.value(QStringLiteral("SMTP_PORT")).toInt());
        PutMessage(OutboxPathFor(p), QStringLiteral("queued.1"),
                   QueuedFile("lines@example.com",
                              "From: owner@example.org\nTo: lines@example.com\nSubject: Lines\n\n"
                              "lf\n.\ncr\r.\rcrlf\r\n..two\r\n.\r\nafter the dot line"),
                   "new");
        const int before = Received(out).size();
        auto s = Logon(p);
        s->DeliverNow();
        QCOMPARE(s->QueuedCount(), 0);
        const QStringList got = Received(out);
        QCOMPARE(got.size(), before + 1);
        const QByteArray msg = ReadAll(out + QLatin1Char('/') + got.last());
        QVERIFY2(msg.endsWith("\r\n\r\nlf\r\n.\r\ncr\r\n.\r\ncrlf\r\n..two\r\n.\r\n"
                              "after the dot line\r\n"),
                 msg.constData());
    }
};

ROSTREL_TEST_MAIN(tst_Smtp)
#include "tst_smtp.moc"
