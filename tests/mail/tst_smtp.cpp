// SMTP delivery against the aiosmtpd test server: STARTTLS and SMTPS with a
// trusted self-signed certificate, AUTH, server replies in errors, the
// durable Outbox and DeliverNow after the server comes back.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include <QProcess>
#include <QtTest>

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
        PasswordScript::Uninstall();
        env.reset();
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
        QTest::newRow("wrong password") << "bad" << true << "SMTP:a@example.com"
                                        << "535";
        QTest::newRow("untrusted certificate") << "" << false << "SMTP:a@example.com"
                                               << "certificate";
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
    void sessionOutlivesRefusalAndIdleClose_data() {
        AddServerKindRows();
    }
    void sessionOutlivesRefusalAndIdleClose() {
        QFETCH(QStringList, serverOptions);
        const QString out = env->TempPath(QStringLiteral("own-out"));
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        OwnSmtpServer server;
        QVERIFY(server.Start(port, out,
                             serverOptions + QStringList{QStringLiteral("--idle-timeout"),
                                                         QStringLiteral("1")}));
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"), port));
        Send(*s, QStringLiteral("SMTP:first@example.com"));
        QVERIFY_THROWS_EXCEPTION(MailError, Send(*s, QStringLiteral("SMTP:reject@example.com")));
        Send(*s, QStringLiteral("SMTP:second@example.com"));
        // The server closes every session once it is idle, the one the
        // client holds included; the next message needs a new one.
        QTRY_VERIFY_WITH_TIMEOUT(server.Said("idle session closed") >= 1 &&
                                     server.Said("idle session closed") >=
                                         server.Said("session opened"),
                                 30000);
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

    // Whatever line ends a queued message has, it goes out with CR LF and
    // dot-stuffed, so no line inside it can end the message early.
    void lineEndsAndDotsReachTheServerIntact() {
        const QString out = srv.value(QStringLiteral("SMTP_OUT"));
        const Profile p = SmtpProfile(QStringLiteral("STARTTLS"),
                                      srv.value(QStringLiteral("SMTP_PORT")).toInt());
        PutMessage(OutboxPathFor(p), QStringLiteral("queued.1"),
                   "From: owner@example.org\nTo: lines@example.com\nSubject: Lines\n\n"
                   "lf\n.\ncr\r.\rcrlf\r\n..two\r\n.\r\nafter the dot line",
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
