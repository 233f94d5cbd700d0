// SMTP delivery against the aiosmtpd test server: STARTTLS and SMTPS with a
// trusted self-signed certificate, AUTH, server replies in errors, the
// durable Outbox and DeliverNow after the server comes back.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>

class tst_Smtp : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    QHash<QString, QString> srv;
    PasswordScript passwords;

    Profile SmtpProfile(const QString& security, int port, bool trust = true) {
        Profile p = LocalProfile(QStringLiteral("S"), env->TempPath(QStringLiteral("md")));
        p.transport.type = QStringLiteral("SMTP");
        p.transport.host = QStringLiteral("localhost");
        p.transport.port = port;
        p.transport.security = security;
        p.transport.user = srv.value(QStringLiteral("SMTP_USER"));
        if (trust)
            p.transport.trustedCertificate = srv.value(QStringLiteral("CERT"));
        return p;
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
        passwords = PasswordScript();
        passwords.answer = srv.value(QStringLiteral("SMTP_PASSWORD"));
        passwords.Install();
    }
    void cleanup() {
        SetPasswordPrompter(nullptr);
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
        int port = 0;
        {
            // A free loopback port for a server of this test's own.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
            ::close(fd);
        }
        const QString dir = qEnvironmentVariable("MAIL_SERVER_DIR");
        const QString script = qEnvironmentVariable("ROSTREL_SOURCE_DIR") +
                               QStringLiteral("/tests/servers/smtp_server.py");
        auto start = [&](QProcess& p) {
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("/usr/bin/python3"),
                    {script, QStringLiteral("--port"), QString::number(port),
                     QStringLiteral("--cert"), dir + QStringLiteral("/cert.pem"),
                     QStringLiteral("--key"), dir + QStringLiteral("/key.pem"),
                     QStringLiteral("--out"), out});
            QVERIFY(p.waitForStarted());
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += p.readAll()).contains("ready"), 20000);
        };
        auto s = Logon(SmtpProfile(QStringLiteral("STARTTLS"), port));
        {
            QProcess server;
            start(server);
            Send(*s, QStringLiteral("SMTP:one@example.com"));
            Send(*s, QStringLiteral("SMTP:two@example.com"));
            server.terminate();
            QVERIFY(server.waitForFinished(20000));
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
        QProcess server;
        start(server);
        s->DeliverNow();
        QCOMPARE(s->QueuedCount(), 0);
        const QStringList got = Received(out);
        QCOMPARE(got.size(), 3);
        QVERIFY(ReadAll(out + QLatin1Char('/') + got.last()).contains("To: three@example.com"));
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
    }
};

QTEST_MAIN(tst_Smtp)
#include "tst_smtp.moc"
