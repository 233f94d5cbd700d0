// Process Remove Requests on the inbox of the Dovecot test server: the
// command logs on first, takes off the senders of the "remove" messages
// (all, or the unread ones only, by the server's own state), and leaves
// every message as it was: no flag set, none moved or deleted; with the
// bounce box, a delivery status report's failed recipient goes too.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "gui/app/frmMain.h"
#include "gui/removes/RemoveDialogs.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Each row of inboxRequests runs Process Remove Requests against the same five-message inbox that
// initTestCase builds once; a row may share it only because the command changes no message.
class tst_RemovesImap : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // Context object given to WhenDialogShows; init makes a new one for each row and cleanup
    // resets it first, before the session and the environment.
    std::unique_ptr<QObject> answering;
    QHash<QString, QString> srv;
    PasswordScript passwords;
    // The IMAP user's Maildir, MAILHOME/IMAP_USER, as the server stores it; the test writes and
    // reads its files directly.
    QString mailbox;

    // The profile holds no password, so the logon's one prompt is answered by the PasswordScript
    // installed in init, which the test counts.
    void WriteImapProfile() {
        Profile p;
        p.name = QStringLiteral("I");
        p.senderAddress = QStringLiteral("owner@example.org");
        StoreConfig s;
        s.type = QStringLiteral("IMAP");
        s.name = QStringLiteral("Remote");
        s.host = QStringLiteral("127.0.0.1");
        s.security = QStringLiteral("IMAPS");
        s.port = srv.value(QStringLiteral("IMAPS_PORT")).toInt();
        s.user = srv.value(QStringLiteral("IMAP_USER"));
        s.trustedCertificate = srv.value(QStringLiteral("CERT"));
        p.stores.push_back(s);
        WriteProfile(p);
        // Becoming the default profile is what lets mnuProcessRemoves log on without asking for
        // one.
        SetDefaultProfileName(p.name);
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(srv.contains(QStringLiteral("IMAPS_PORT")), "the mail server fixture did not run");
        mailbox = srv.value(QStringLiteral("MAILHOME")) + QLatin1Char('/') +
                  srv.value(QStringLiteral("IMAP_USER"));
        // Starts from an empty Maildir so the unread count and the file snapshot hold exactly
        // these five messages.
        QDir(mailbox).removeRecursively();
        PutMessage(mailbox, QStringLiteral("1700000001.M1P1.rm:2,"),
                   SimpleMessage("Ann <ANN@example.com>", "list@example.org", "Remove"));
        // The ",S" suffix marks bob's message as read, so it counts only when unreadOnly is false.
        PutMessage(mailbox, QStringLiteral("1700000002.M2P1.rm:2,S"),
                   SimpleMessage("bob@example.com", "list@example.org", "please remove me"));
        // Carl's subject has no "remove", so carl stays in every row.
        PutMessage(mailbox, QStringLiteral("1700000003.M3P1.rm:2,"),
                   SimpleMessage("carl@example.com", "list@example.org", "Hello"));
        // Flagged ("F") but unread; its subject matches despite the upper case and other words
        // around it.
        PutMessage(mailbox, QStringLiteral("1700000004.M4P1.rm:2,F"),
                   SimpleMessage("dora@example.com", "list@example.org", "UNSUBSCRIBE / REMOVE"));
        PutMessage(mailbox, QStringLiteral("1700000005.M5P1.rm:2,"),
                   "From: MAILER-DAEMON@mx.example.net\r\nTo: list@example.org\r\n"
                   "Subject: Undelivered Mail\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/report; report-type=delivery-status; "
                   "boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nBounced.\r\n"
                   "--b\r\nContent-Type: message/delivery-status\r\n\r\n"
                   "Reporting-MTA: dns; mx.example.net\r\n\r\n"
                   "Final-Recipient: rfc822; Eve@example.com\r\nAction: failed\r\n"
                   "Status: 5.1.1\r\n\r\n--b--\r\n");
        QVERIFY(GiveMailHomeToMailUser(srv));
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        answering = std::make_unique<QObject>();
        passwords.Install(srv.value(QStringLiteral("IMAP_PASSWORD")));
    }
    void cleanup() {
        answering.reset();
        MailSession().reset();
        PasswordScript::Uninstall();
        env.reset();
    }

    void inboxRequests_data() {
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<bool>("bounces");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("box");
        // All three requests match, ann despite the upper-case "ANN" in her From, leaving 2 of 5
        // entries: "3 addresses removed.".
        QTest::newRow("all") << false << false << QStringList{"carl@example.com", "eve@example.com"}
                             << QString();
        // Bob's request is already read on the server, so only ann and dora go: 5 - 3 = 2 removed.
        QTest::newRow("unread only")
            << true << false
            << QStringList{"bob@example.com", "carl@example.com", "eve@example.com"} << QString();
        // No message was ever sent to eve: her bounce report removes nothing.
        QTest::newRow("all, and bounces")
            << false << true << QStringList{"carl@example.com", "eve@example.com"}
            << QStringLiteral("Bounce reports ignored because no message was sent to these "
                              "addresses (the reports may be forged):");
    }
    void inboxRequests() {
        QFETCH(bool, unreadOnly);
        QFETCH(bool, bounces);
        QFETCH(QStringList, left);
        QFETCH(QString, box);
        WriteImapProfile();
        // File names carry the Maildir flags, so this snapshot also catches a message that the
        // command marks read, moves or deletes.
        const QStringList before = MaildirFiles(mailbox);
        frmMain* form = env->OpenMainWindow(false);
        for (const char* a : {"ann@example.com", "bob@example.com", "carl@example.com",
                              "dora@example.com", "eve@example.com"})
            AddressList().Insert(QLatin1String(a));
        // Answers the dialog when it appears: inbox source, the row's two options, then OK.
        WhenDialogShows<frmRemoves>(answering.get(), [=](frmRemoves* d) {
            d->optRemoveFromInbox->setChecked(true);
            d->chkUnreadOnly->setChecked(unreadOnly);
            d->chkBounces->setChecked(bounces);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
        QVERIFY(MailSession());
        // One prompt: the logon asks once and nothing later asks again.
        QCOMPARE(passwords.asked, 1);
        if (box.isEmpty())
            QVERIFY2(env->boxes->shown.isEmpty(), qPrintable(env->boxes->shown.value(0).text));
        else
            QVERIFY2(env->boxes->shown.size() == 1 && env->boxes->shown[0].text.startsWith(box),
                     qPrintable(env->boxes->shown.value(0).text));
        // The remaining entries are compared in list order, which matches the order of each row's
        // expected list.
        const auto entries = AddressList().Store().ToStrings();
        QCOMPARE(QStringList(entries.begin(), entries.end()), left);
        // The count is derived from the row, e.g. "all": 5 - 2 = "3 addresses removed.".
        QCOMPARE(GetStatusText(), QStringLiteral("%1 addresses removed.").arg(5 - left.size()));
        QVERIFY(App().ListChanged);

        // The server's flags are as they were: the same unread messages,
        // the same files with the same flags.
        auto unread = MailSession()->Inbox()->Messages();
        // Four unread: messages 1, 3, 4 and the bounce; a request that got marked read would drop
        // this to 3 or fewer.
        unread->Filter().Unread = true;
        QCOMPARE(unread->Count(), 4);
        // After the session's own view is checked it logs off, and the Maildir on disk is compared
        // with the snapshot taken before the command ran.
        MailSession()->Logoff();
        QCOMPARE(MaildirFiles(mailbox), before);
    }
};

ROSTREL_TEST_MAIN(tst_RemovesImap)
#include "tst_removesimap.moc"
