// The importers against the Dovecot test server: the folder list of an IMAP
// store, senders and message text read in batches, unread only from the
// server's own unread state, and no message changed (no flag set).
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/import/Importers.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"
#include "gui/import/ImportCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>

namespace {

// Three hundred bulk Inbox messages; with every third one seen, the unread count works out to 300
// − 100 = 200.
constexpr int kBulk = 300;

const QByteArray kQuotedPrintable = "From: =?UTF-8?Q?J=C3=BCrgen?= <Juergen@Example.DE>\n"
                                    "To: Team: carl@example.com, dora@example.com;\n"
                                    "Subject: qp\n"
                                    "MIME-Version: 1.0\n"
                                    "Content-Type: text/plain; charset=utf-8\n"
                                    "Content-Transfer-Encoding: quoted-printable\n"
                                    "\n"
                                    "Caf=C3=A9 owner: long.name@exa=\n"
                                    "mple.org.\n";

} // namespace

// The Maildir built in initTestCase is shared by every test, so each test must leave its messages
// and flags as they were.
class tst_ImportImap : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // Values from the mail server fixture, such as ports, user, password, certificate path,
    // Dovecot log path and mail home.
    QHash<QString, QString> srv;
    PasswordScript passwords;
    // The IMAP user's Maildir on disk, that is MAILHOME/IMAP_USER, written directly so the server
    // serves these exact files.
    QString mailbox;
    // Counted while the messages are written, so the expectations follow kBulk.
    int unread = 0;

    // Writes profile "I" with one IMAPS store named "Remote" and replaces the global session with
    // a new one logged on to it. A port of 0 means the fixture's IMAPS port; a nonzero port points
    // the store at another server.
    void Logon(int port = 0) {
        Profile p;
        p.name = QStringLiteral("I");
        p.senderAddress = QStringLiteral("owner@example.org");
        StoreConfig s;
        s.type = QStringLiteral("IMAP");
        s.name = QStringLiteral("Remote");
        s.host = QStringLiteral("127.0.0.1");
        s.security = QStringLiteral("IMAPS");
        s.port = port ? port : srv.value(QStringLiteral("IMAPS_PORT")).toInt();
        s.user = srv.value(QStringLiteral("IMAP_USER"));
        s.trustedCertificate = srv.value(QStringLiteral("CERT"));
        p.stores.push_back(s);
        WriteProfile(p);
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
    }
    // Parses the number after the last "Logged out in=" in the Dovecot log, up to the next space;
    // for example "Logged out in=812 out=…" gives 812. Returns -1 when no such line exists,
    // including when the log cannot be read.
    qint64 LastSessionBytesIn() {
        QFile f(srv.value(QStringLiteral("DOVECOT_LOG")));
        f.open(QIODevice::ReadOnly);
        const QByteArray log = f.readAll();
        const qsizetype at = log.lastIndexOf("Logged out in=");
        if (at < 0)
            return -1;
        const qsizetype from = at + qsizetype(strlen("Logged out in="));
        return log.mid(from, log.indexOf(' ', from) - from).toLongLong();
    }
    // Counted before and after a session so the test can wait until that session's own logout line
    // has been written.
    int LoggedOutLines() {
        QFile f(srv.value(QStringLiteral("DOVECOT_LOG")));
        f.open(QIODevice::ReadOnly);
        return int(f.readAll().count("Logged out in="));
    }

private Q_SLOTS:
    // The mailbox is removed first so a rerun does not add to an earlier run's messages.
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(srv.contains(QStringLiteral("IMAPS_PORT")), "the mail server fixture did not run");
        mailbox = srv.value(QStringLiteral("MAILHOME")) + QLatin1Char('/') +
                  srv.value(QStringLiteral("IMAP_USER"));
        QDir(mailbox).removeRecursively();
        for (int i = 1; i <= kBulk; ++i) {
            // Unread messages alternate between new (odd i) and cur without flags (even i). Unread
            // therefore cannot be read off the directory; it must come from the server's own
            // state.
            const bool seen = i % 3 == 0;
            unread += seen ? 0 : 1;
            // Pads i to four digits, so i = 7 gives 1700000000.M0007P1.imp.
            const QString name = QStringLiteral("1700000000.M%1P1.imp").arg(i, 4, 10, QLatin1Char('0'));
            const QByteArray msg =
                SimpleMessage("Sender" + QByteArray::number(i) + "@Example.com",
                              "list@example.org", "Bulk " + QByteArray::number(i),
                              "Contact body" + QByteArray::number(i) + "@example.com today.\n");
            if (seen)
                PutMessage(mailbox, name + QStringLiteral(":2,S"), msg);
            else
                PutMessage(mailbox, name, msg, i % 2 ? "new" : "cur");
        }
        // Maildir++ names make .Lists a top-level folder and .Lists.Archive its empty child, which
        // gives Remote\Lists\Archive in the folder list.
        PutMessage(mailbox + QStringLiteral("/.Lists"), QStringLiteral("1.M1P1.l"),
                   kQuotedPrintable, "new");
        MakeMaildir(mailbox + QStringLiteral("/.Lists.Archive"));
        // Comes after every message is written, so all the files are handed over.
        QVERIFY(GiveMailHomeToMailUser(srv));
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(srv.value(QStringLiteral("IMAP_PASSWORD")));
    }
    // The session is dropped before the password script and environment it may still use.
    void cleanup() {
        MailSession().reset();
        PasswordScript::Uninstall();
        env.reset();
    }

    // ccBcc adds the group's members to the decoded, lowercased sender. The Text source reads the
    // decoded body, where the soft break has joined the address.
    void folderList() {
        Logon();
        QCOMPARE(LoadMailFolderPaths(*MailSession()),
                 (QStringList{"Remote\\Inbox", "Remote\\Lists", "Remote\\Lists\\Archive"}));
        auto lists = ResolveFolderPath(*MailSession(), QStringLiteral("Remote\\Lists"));
        ImportProgress progress;
        std::vector<QString> found;
        FolderImport how;
        how.ccBcc = true;
        ImportFolderAddresses(lists, how, progress, found);
        QCOMPARE(QStringList(found.begin(), found.end()),
                 (QStringList{"juergen@example.de", "carl@example.com", "dora@example.com"}));
        how.source = FolderImport::Source::Text;
        found.clear();
        ImportFolderAddresses(lists, how, progress, found);
        QCOMPARE(QStringList(found.begin(), found.end()), QStringList{"long.name@example.org"});
    }

    // A server that never answers LIST: the folder list is read aside, so
    // the window goes on and Esc ends the wait at once, quietly (no error
    // box, no folder dialog).
    void folderListEndsAtEsc() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("imap"), QStringLiteral("stall-list")));
        Logon(server.port);
        // Esc half a second in; the 20-second bound below fails a wait that ignored it.
        QTimer::singleShot(500, [] { App().CancelRequested = true; });
        QElapsedTimer clock;
        clock.start();
        ImportFromFolders();
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Senders and message text, all or unread only: the server's unread
    // state decides, the messages stay as they were, and the whole text
    // import takes a handful of commands rather than one per message.
    void importLeavesMessagesUnread_data() {
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("unreadOnly");
        QTest::newRow("senders, all") << false << false;
        QTest::newRow("senders, unread") << false << true;
        QTest::newRow("text, all") << true << false;
        QTest::newRow("text, unread") << true << true;
    }
    void importLeavesMessagesUnread() {
        QFETCH(bool, text);
        QFETCH(bool, unreadOnly);
        // Maildir keeps flags in file names, so an unchanged list of names means no flag was set.
        const QStringList before = MaildirFiles(mailbox);
        const int loggedOut = LoggedOutLines();
        Logon();
        ImportProgress progress;
        std::vector<QString> found;
        FolderImport how;
        how.source = text ? FolderImport::Source::Text : FolderImport::Source::People;
        how.unreadOnly = unreadOnly;
        ImportFolderAddresses(MailSession()->Inbox(), how, progress, found);
        // 200 addresses for unread only, else 300.
        QCOMPARE(qsizetype(found.size()), qsizetype(unreadOnly ? unread : kBulk));
        QCOMPARE(progress.total.load(), qint64(found.size()));
        for (int i = 1; i <= kBulk; ++i) {
            const QString expected = QStringLiteral("%1%2@example.com")
                                         .arg(text ? QStringLiteral("body") : QStringLiteral("sender"))
                                         .arg(i);
            QCOMPARE(std::count(found.begin(), found.end(), expected),
                     std::ptrdiff_t(unreadOnly && i % 3 == 0 ? 0 : 1));
        }
        auto msgs = MailSession()->Inbox()->Messages();
        msgs->Filter().Unread = true;
        // The server still reports all 200 messages unread after the import.
        QCOMPARE(msgs->Count(), qsizetype(unread));
        MailSession()->Logoff();
        QCOMPARE(MaildirFiles(mailbox), before);
        QTRY_VERIFY(LoggedOutLines() > loggedOut);
        const qint64 in = LastSessionBytesIn();
        // Under 6000 bytes for 300 messages is under 20 bytes a message, so the import must fetch
        // in batches, not with a command per message.
        QVERIFY2(in > 0 && in < 6000, qPrintable(QStringLiteral("client sent %1 bytes").arg(in)));
    }
};

ROSTREL_TEST_MAIN(tst_ImportImap)
#include "tst_importimap.moc"
