// Passwords at logon against the real Dovecot and SMTP test servers: asked
// only after the server's certificate was checked, with prompts that name
// the server; a refused password is said to be refused and asked again, and
// never leads to another profile; one host and user asks once; a server
// whose password is refused or not given leaves the rest of the profile
// usable. A certificate that is not trusted is shown and trusted on the
// user's word only, once for both servers. A server that keeps the logon
// or the logoff waiting keeps the window answering, and Esc ends the wait.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/NetworkWait.h"
#include "core/base/SettingsStore.h"
#include "core/import/Importers.h"
#include "core/mail/Backend.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "gui/app/frmMain.h"
#include "gui/settings/frmSettings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

const QString kRefused = QStringLiteral("The password was refused.\n");

} // namespace

class tst_Logon : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    QHash<QString, QString> srv;
    PasswordScript passwords;

    // A profile "Remote" with an IMAP store (STARTTLS) and, when asked for,
    // an SMTP transport (STARTTLS), both as the fixture's user.
    Profile RemoteProfile(bool imap, bool smtp,
                          const QString& imapHost = QStringLiteral("127.0.0.1"),
                          bool trust = true) {
        Profile p = smtp ? SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")),
                                           QStringLiteral("STARTTLS"),
                                           srv.value(QStringLiteral("SMTP_PORT")).toInt(), trust)
                         : LocalProfile(QString(), env->TempPath(QStringLiteral("md")));
        p.name = QStringLiteral("Remote");
        if (imap) {
            StoreConfig s;
            s.type = QStringLiteral("IMAP");
            s.name = QStringLiteral("Remote");
            s.host = imapHost;
            s.security = QStringLiteral("STARTTLS");
            s.port = srv.value(QStringLiteral("IMAP_PORT")).toInt();
            s.user = srv.value(QStringLiteral("IMAP_USER"));
            if (trust)
                s.trustedCertificate = srv.value(QStringLiteral("CERT"));
            p.stores.insert(p.stores.begin(), s);
        }
        return p;
    }
    // The default profile "Stalled", whose IMAP store or outgoing server
    // (with a user, so checked at logon) is the server on `port`.
    void StalledProfile(const QString& protocol, int port) {
        Profile p = LocalProfile(QStringLiteral("Stalled"), env->TempPath(QStringLiteral("md")));
        if (protocol == QLatin1String("imap")) {
            p.stores.insert(p.stores.begin(),
                            LoopbackImapStore(port, srv.value(QStringLiteral("CERT"))));
        } else {
            p.transport.type = QStringLiteral("SMTP");
            p.transport.host = QStringLiteral("localhost");
            p.transport.port = port;
            p.transport.security = QStringLiteral("STARTTLS");
            p.transport.user = QStringLiteral("tester");
            p.transport.trustedCertificate = srv.value(QStringLiteral("CERT"));
        }
        WriteProfile(p);
        SetDefaultProfileName(p.name);
    }
    // Far beyond the Esc or close of a test, short enough that a logon that
    // blocks the window fails the test rather than hanging it.
    static void LimitWaits() {
        netwait::Limits limits;
        limits.connectMs = limits.replyMs = 20000;
        netwait::SetLimits(limits);
    }
    QString Right() const { return srv.value(QStringLiteral("SMTP_PASSWORD")); }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(srv.contains(QStringLiteral("IMAP_PORT")), "the mail server fixture did not run");
        QCOMPARE(srv.value(QStringLiteral("IMAP_PASSWORD")), Right());
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        MailSession().reset();
        passwords.Install(Right());
    }
    void cleanup() {
        MailSession().reset();
        SetProfileChooser(nullptr);
        SetEndProgramHandler(nullptr);
        PasswordScript::Uninstall();
        netwait::SetLimits({});
        App().CancelRequested = false;
        env.reset();
    }

    // The prompt names the kind of server, its host and the user; a wrong
    // password is said to be refused and asked again, and three refusals
    // leave that server out with the server's reply; the session goes on.
    void refusedPasswordIsAskedAgain_data() {
        QTest::addColumn<bool>("imap");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("serverOk");
        QTest::addColumn<QString>("reply"); // why the server was left out
        const QStringList wrongThenRight{QStringLiteral("wrong"), Right()};
        const QStringList wrong3{QStringLiteral("wrong"), QStringLiteral("wrong2"),
                                 QStringLiteral("wrong3")};
        QTest::newRow("IMAP, wrong then right") << true << wrongThenRight << true << "";
        QTest::newRow("SMTP, wrong then right") << false << wrongThenRight << true << "";
        QTest::newRow("IMAP, wrong three times")
            << true << wrong3 << false << "Authentication failed";
        QTest::newRow("SMTP, wrong three times") << false << wrong3 << false << "535";
    }
    void refusedPasswordIsAskedAgain() {
        QFETCH(bool, imap);
        QFETCH(QStringList, answers);
        QFETCH(bool, serverOk);
        QFETCH(QString, reply);
        const Profile p = RemoteProfile(imap, !imap);
        WriteProfile(p);
        for (const QString& a : answers)
            passwords.queue << a;
        Session s;
        s.Logon(p.name, false);
        QVERIFY(s.LoggedOn());
        QCOMPARE(s.LeftOut().size(), serverOk ? 0 : 1);
        if (!serverOk) {
            const QString why = s.LeftOut().first();
            QVERIFY2(why.contains(reply), qPrintable(why));
            QVERIFY(why.contains(QStringLiteral("3 times")));
            for (const QString& a : answers)
                QVERIFY(!why.contains(a));
        }
        const QString prompt =
            imap ? QStringLiteral("Password for the incoming mail server 127.0.0.1, user tester")
                 : QStringLiteral("Password for the outgoing mail server localhost, user tester");
        QStringList expected{prompt};
        for (qsizetype i = 1; i < answers.size(); ++i)
            expected << kRefused + prompt;
        QCOMPARE(passwords.prompts, expected);
    }

    // No password is asked before the server's certificate was checked.
    void certificateIsCheckedFirst_data() {
        QTest::addColumn<bool>("imap");
        QTest::newRow("IMAP") << true;
        QTest::newRow("SMTP") << false;
    }
    void certificateIsCheckedFirst() {
        QFETCH(bool, imap);
        const Profile p = RemoteProfile(imap, !imap, QStringLiteral("127.0.0.1"), false);
        WriteProfile(p);
        Session s;
        try {
            s.Logon(p.name, false);
            QFAIL("the logon succeeded");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::NoAccess));
            QVERIFY2(e.description.contains(QStringLiteral("certificate")),
                     qPrintable(e.description));
        }
        QCOMPARE(passwords.asked, 0);
    }

    // An incoming and an outgoing server on one host with one user ask once;
    // on different hosts each is asked for.
    void oneHostAndUserAskOnce_data() {
        QTest::addColumn<QString>("imapHost");
        QTest::addColumn<QStringList>("prompts");
        QTest::newRow("same host")
            << "localhost"
            << QStringList{
                   QStringLiteral("Password for the incoming mail server localhost, user tester")};
        QTest::newRow("other host")
            << "127.0.0.1"
            << QStringList{
                   QStringLiteral("Password for the incoming mail server 127.0.0.1, user tester"),
                   QStringLiteral("Password for the outgoing mail server localhost, user tester")};
    }
    void oneHostAndUserAskOnce() {
        QFETCH(QString, imapHost);
        QFETCH(QStringList, prompts);
        const Profile p = RemoteProfile(true, true, imapHost);
        WriteProfile(p);
        Session s;
        s.Logon(p.name, false);
        QCOMPARE(passwords.prompts, prompts);
        QCOMPARE(s.InfoStores()->Count(), 2);
        QVERIFY(s.HasTransport());
    }

    // A message a program that ended was delivering goes to the Failed
    // folder at the next logon, and the user is told so.
    void claimedMessageMovedToFailedIsTold() {
        const Profile p = LocalProfile(QStringLiteral("Local"), env->TempPath(QStringLiteral("md")));
        WriteProfile(p);
        SetDefaultProfileName(QStringLiteral("Local"));
        const QString outbox = OutboxPathFor(p);
        QVERIFY(MakeMaildir(outbox));
        QProcess ended; // a process number no running program has
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForFinished());
        const QString name = QStringLiteral("1700000000.P1Q1R0000000a.host");
        WriteFileBytes(outbox + QStringLiteral("/tmp/sending.P%1.").arg(ended.processId()) + name,
                       QueuedFile("bob@example.org", SimpleMessage("a@b.c", "bob@example.org",
                                                                   "half sent")));
        QVERIFY(CreateSessionAndLogon());
        QCOMPARE(MaildirFiles(FailedPathFor(outbox)).size(), 1);
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY2(env->boxes->shown.first().text.contains(FailedPathFor(outbox)),
                 qPrintable(env->boxes->shown.first().text));
        // Once only.
        QVERIFY(LogonWithProfile(QStringLiteral("Local")));
        QCOMPARE(env->boxes->shown.size(), 1);
    }

    // With Profile=Prompt a refused password for the chosen profile is asked
    // again, and a server that keeps refusing it is reported and left out:
    // the logon never falls back to the default profile.
    void chosenProfileNeverSwitches_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("loggedOn");
        QTest::newRow("wrong, then right") << QStringList{QStringLiteral("wrong"), Right()} << true;
        QTest::newRow("wrong three times")
            << QStringList{QStringLiteral("w1"), QStringLiteral("w2"), QStringLiteral("w3")}
            << false;
    }
    void chosenProfileNeverSwitches() {
        QFETCH(QStringList, answers);
        QFETCH(bool, loggedOn);
        WriteProfile(LocalProfile(QStringLiteral("Local"), env->TempPath(QStringLiteral("local"))));
        SetDefaultProfileName(QStringLiteral("Local"));
        WriteProfile(RemoteProfile(true, false));
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Profile"),
                     QStringLiteral("Prompt"));
        int chooser = 0;
        SetProfileChooser([&] {
            ++chooser;
            return std::optional<QString>(QStringLiteral("Remote"));
        });
        int ended = 0;
        SetEndProgramHandler([&] { ++ended; });
        for (const QString& a : answers)
            passwords.queue << a;

        QVERIFY(CreateSessionAndLogon());

        QCOMPARE(chooser, 1);
        QCOMPARE(ended, 0);
        QCOMPARE(passwords.asked, int(answers.size()));
        QVERIFY(passwords.prompts.last().startsWith(kRefused));
        QCOMPARE(MailSession()->ProfileName(), QStringLiteral("Remote"));
        if (loggedOn) {
            QVERIFY(env->boxes->shown.isEmpty());
        } else {
            QCOMPARE(env->boxes->shown.size(), 1);
            const ShownBox& box = env->boxes->shown.first();
            QCOMPARE(box.style, int(MsgStyle::Exclamation));
            QVERIFY(box.text.contains(QStringLiteral("refused the password")));
            QVERIFY(box.text.contains(
                QStringLiteral("The rest of the mail profile \"Remote\" can be used")));
        }
    }

    // A cancelled password prompt at start-up leaves that server out and
    // nothing else: no question whether to start, the local store and the
    // Outbox work, the folder list shows the local folders, and the server
    // asks for its password again when it is needed.
    void cancelledPasswordKeepsProfileUsable_data() {
        QTest::addColumn<bool>("imap");
        QTest::newRow("IMAP") << true;
        QTest::newRow("SMTP") << false;
    }
    void cancelledPasswordKeepsProfileUsable() {
        QFETCH(bool, imap);
        Profile p = RemoteProfile(imap, !imap);
        MakeMaildir(p.stores.back().path + QStringLiteral("/.Lists"));
        PutMessage(p.stores.back().path + QStringLiteral("/.Lists"), QStringLiteral("1.x:2,S"),
                   SimpleMessage("reader@example.com", "owner@example.org", "Remove"));
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        int ended = 0;
        SetEndProgramHandler([&] { ++ended; });
        passwords.queue << std::nullopt; // Cancel at the prompt

        QVERIFY(CreateSessionAndLogon());

        QCOMPARE(ended, 0);
        QVERIFY2(env->boxes->shown.isEmpty(), qPrintable(env->boxes->shown.value(0).text));
        QCOMPARE(passwords.asked, 1);
        Session& s = *MailSession();
        QVERIFY(s.LoggedOn());
        QVERIFY(s.LeftOut().isEmpty());
        // The local store reads, and the Outbox takes a message.
        const InfoStorePtr local = s.InfoStores(QStringLiteral("Mail"));
        QCOMPARE(local->RootFolder()->Folders(QStringLiteral("Lists"))->Messages()->Count(), 1);
        s.QueueMessage(QStringLiteral("owner@example.org"), {QStringLiteral("a@example.org")},
                       "Subject: x\r\n\r\nx\r\n");
        QCOMPARE(s.QueuedCount(), 1);
        // The folder list still shows the local store's folders; the
        // server, when needed, asks again.
        if (imap)
            passwords.queue << std::nullopt;
        const QStringList folders = LoadMailFolderPaths(s);
        QVERIFY2(folders.contains(QStringLiteral("Mail\\Lists")), qPrintable(folders.join(u',')));
        if (imap) {
            QCOMPARE(passwords.asked, 2);
            QVERIFY(s.InfoStores(QStringLiteral("Remote"))->RootFolder()->Folders()->Count() > 0);
        } else {
            QCOMPARE(passwords.asked, 1);
            s.SendTransport()->Connect();
        }
        QCOMPARE(passwords.asked, imap ? 3 : 2);
        QVERIFY(passwords.prompts.last().startsWith(QStringLiteral("Password for the ")));
    }

    // An untrusted certificate at logon is shown with its details; trusting
    // it keeps it in the profile's folder and logs on. One click covers both
    // servers, as they present the same certificate. Without the click
    // nothing is trusted.
    void untrustedCertificateAtLogon_data() {
        QTest::addColumn<bool>("trust");
        QTest::newRow("trusted") << true;
        QTest::newRow("refused") << false;
    }
    void untrustedCertificateAtLogon() {
        QFETCH(bool, trust);
        const Profile p = RemoteProfile(true, true, QStringLiteral("localhost"), false);
        WriteProfile(p);
        SetCertificateTruster([&](const QString&) { return trust; });

        QCOMPARE(LogonWithProfile(p.name), trust);

        const QStringList offers = TestInteraction().trustOffers;
        SetCertificateTruster(nullptr);
        QCOMPARE(offers.size(), 1);
        for (const QString& part :
             {QStringLiteral("certificate of the IMAP server localhost:"),
              QStringLiteral("SHA-256 fingerprint: "), QStringLiteral("Issued by: CN=localhost"),
              QStringLiteral("Valid from "), QStringLiteral("Host names: localhost, 127.0.0.1")})
            QVERIFY2(offers[0].contains(part), qPrintable(offers[0]));
        Profile saved;
        QVERIFY(ReadProfile(p.name, &saved));
        if (!trust) {
            QVERIFY(!MailSession());
            QVERIFY(saved.stores[0].trustedCertificate.isEmpty());
            QVERIFY(saved.transport.trustedCertificate.isEmpty());
            return;
        }
        QVERIFY(MailSession() && MailSession()->LoggedOn());
        const QString file = saved.stores[0].trustedCertificate;
        QVERIFY(file.contains(QStringLiteral("/Profiles/Remote/localhost-")));
        QCOMPARE(saved.transport.trustedCertificate, file);
        QCOMPARE(TestEnvironment::ReadFile(file).trimmed(),
                 TestEnvironment::ReadFile(srv.value(QStringLiteral("CERT"))).trimmed());
    }

    // A server that never greets (an IMAP store's, or an outgoing server
    // checked at logon because the profile names its user) keeps the
    // window's events running while the logon waits, and Esc ends the wait
    // at once: at start-up with the question whether to start all the
    // same, after a profile was edited without a word.
    void stalledServerKeepsWindowAnswering_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("startup");
        QTest::newRow("IMAP, start-up") << "imap" << true;
        QTest::newRow("SMTP with a user, start-up") << "smtp" << true;
        QTest::newRow("IMAP, edited profile") << "imap" << false;
    }
    void stalledServerKeepsWindowAnswering() {
        QFETCH(QString, protocol);
        QFETCH(bool, startup);
        HostileServer server;
        QVERIFY(server.Start(protocol, QStringLiteral("stall-greeting")));
        LimitWaits();
        StalledProfile(protocol, server.port);
        int ended = 0;
        SetEndProgramHandler([&] { ++ended; });
        env->boxes->answers << MsgResult::Yes; // start all the same

        // The window's thread: a timer ticking throughout, and Esc a second in.
        WindowTicks window([] { App().CancelRequested = true; });
        window.EscAfterASecond();

        const bool loggedOn =
            startup ? CreateSessionAndLogon() : LogonWithProfile(QStringLiteral("Stalled"));

        window.Stop();
        QVERIFY(!loggedOn);
        QVERIFY(!MailSession());
        QVERIFY2(window.sinceEsc.isValid(),
                 qPrintable(env->boxes->shown.value(0).text)); // ended by Esc
        QVERIFY2(window.sinceEsc.elapsed() < 5000,
                 qPrintable(QString::number(window.sinceEsc.elapsed())));
        QVERIFY2(window.Answered(2000), qPrintable(window.Text()));
        QCOMPARE(ended, 0);
        if (startup) {
            QCOMPARE(env->boxes->shown.size(), 1);
            QVERIFY2(env->boxes->shown.first().text.contains(
                         QStringLiteral("Do you still want to start Rostrel?")),
                     qPrintable(env->boxes->shown.first().text));
        } else {
            QVERIFY2(env->boxes->shown.isEmpty(), qPrintable(env->boxes->shown.value(0).text));
        }
    }

    // A server that never answers LOGOUT keeps the window answering while
    // the session logs off (alone, at a switch to another profile, at the
    // window's close, after the settings dialog edited the profile), and Esc
    // drops the connection at once: the session is gone either way, and what
    // comes after the logoff goes on. In the settings dialog Esc leaves the
    // dialog open.
    void stalledLogoffKeepsWindowAnswering_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("logoff") << "logoff";
        QTest::newRow("profile switch") << "switch";
        QTest::newRow("window closed") << "close";
        QTest::newRow("settings dialog") << "settings";
    }
    void stalledLogoffKeepsWindowAnswering() {
        QFETCH(QString, when);
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), QStringLiteral("stall-logout")));
        LimitWaits();
        StalledProfile(QStringLiteral("imap"), server.port);
        WriteProfile(LocalProfile(QStringLiteral("Local"), env->TempPath(QStringLiteral("md2"))));
        frmMain* form = when == QLatin1String("close") ? env->OpenMainWindow(true) : nullptr;
        QVERIFY2(CreateSessionAndLogon(), qPrintable(env->boxes->shown.value(0).text));
        QCOMPARE(MailSession()->ProfileName(), QStringLiteral("Stalled"));
        std::unique_ptr<frmSettings> settings;
        if (when == QLatin1String("settings")) {
            settings = std::make_unique<frmSettings>();
            settings->show();
            QVERIFY(QTest::qWaitForWindowExposed(settings.get()));
        }

        WindowTicks window([&] {
            if (settings)
                QTest::keyClick(settings.get(), Qt::Key_Escape);
            else
                App().CancelRequested = true;
        });
        window.EscAfterASecond();

        if (when == QLatin1String("logoff") || settings)
            LogoffMailSession();
        else if (when == QLatin1String("switch"))
            QVERIFY(LogonWithProfile(QStringLiteral("Local")));
        else
            QVERIFY(form->close());

        window.Stop();
        QVERIFY(window.sinceEsc.isValid()); // still logging off a second in
        QVERIFY2(window.sinceEsc.elapsed() < 5000,
                 qPrintable(QString::number(window.sinceEsc.elapsed())));
        QVERIFY2(window.Answered(2000), qPrintable(window.Text()));
        if (when == QLatin1String("switch"))
            QCOMPARE(MailSession()->ProfileName(), QStringLiteral("Local"));
        else
            QVERIFY(!MailSession());
        if (form)
            QVERIFY(!form->isVisible());
        if (settings)
            QVERIFY(settings->isVisible());
        QVERIFY2(env->boxes->shown.isEmpty(), qPrintable(env->boxes->shown.value(0).text));
    }

    // Closing the window while a logon waits for its server stops the wait
    // as Esc does; the window closes once the logon has ended, never under
    // its feet.
    void closeDuringLogon() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), QStringLiteral("stall-greeting")));
        LimitWaits();
        StalledProfile(QStringLiteral("imap"), server.port);
        frmMain* form = env->OpenMainWindow(true);
        env->boxes->answers << MsgResult::Yes; // start all the same
        QElapsedTimer sinceClose;
        QTimer::singleShot(1000, form, [&] {
            sinceClose.start();
            form->close();
        });

        QVERIFY(!CreateSessionAndLogon());

        QVERIFY(sinceClose.isValid());
        QVERIFY2(sinceClose.elapsed() < 5000, qPrintable(QString::number(sinceClose.elapsed())));
        QVERIFY(form->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
        QVERIFY(!MailSession());
    }
};

QTEST_MAIN(tst_Logon)
#include "tst_logon.moc"
