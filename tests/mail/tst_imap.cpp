// IMAP stores against the Dovecot test server: STARTTLS and IMAPS with the
// server's self-signed certificate trusted by the profile, the folder tree,
// batched enumeration, UID SEARCH filters, reading without setting \Seen,
// and the refusals: untrusted certificate, wrong host name, wrong password.
#include "MailTestUtil.h"
#include "core/base/NetworkWait.h"
#include "TestSupport.h"

#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"

#include <QProcess>
#include <QtTest>

namespace {

// Number of plain bulk messages written into the inbox; the inbox also gets three special
// messages, so it holds kBulk + 3 = 503 in all.
constexpr int kBulk = 500;

// Zero-pads the number to four digits, e.g. 7 gives "Bulk message 0007", so the subject filter
// "message 04" matches exactly 0400 to 0499, that is 100 messages.
QByteArray BulkSubject(int i) {
    return "Bulk message " + QByteArray::number(i).rightJustified(4, '0');
}

// Unread message, since it is written into "new" without flags, with a multipart/alternative body
// whose plain part is quoted-printable and a Cc group; the search, read and recipient tests rely
// on its subject, decoded text and four recipients.
const QByteArray kRemoveMessage = "From: Ann Smith <ann@example.com>\n"
                                  "To: list@example.org, Bob Jones <bob@example.net>\n"
                                  "Cc: Team: carl@example.com, \"Dora D.\" <dora@example.com>;\n"
                                  "Subject: Please REMOVE me\n"
                                  "Date: Tue, 2 Jan 2024 10:00:00 +0000\n"
                                  "Message-ID: <remove-1@example.com>\n"
                                  "MIME-Version: 1.0\n"
                                  "Content-Type: multipart/alternative; boundary=\"b1\"\n"
                                  "\n"
                                  "--b1\n"
                                  "Content-Type: text/plain; charset=utf-8\n"
                                  "Content-Transfer-Encoding: quoted-printable\n"
                                  "\n"
                                  "Please remove ann@example.com from the list. Caf=C3=A9.\n"
                                  "--b1\n"
                                  "Content-Type: text/html\n"
                                  "\n"
                                  "<p>Please remove</p>\n"
                                  "--b1--\n";

// Already read, since its name ends in ":2,S": it matches a case-ignoring "remove" search but
// drops out once the unread filter is added.
const QByteArray kSeenRemove = "From: zed@example.com\n"
                               "To: list@example.org\n"
                               "Subject: remove request\n"
                               "Date: Tue, 2 Jan 2024 11:00:00 +0000\n"
                               "\n"
                               "remove zed@example.com\n";

// Subject and sender are RFC 2047 encoded-words; the tests expect the decoded text, and search it
// with upper-case non-ASCII letters.
const QByteArray kEncoded = "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jurgen@example.de>\n"
                            "To: list@example.org\n"
                            "Subject: =?UTF-8?Q?R=C3=A9sum=C3=A9_attached?=\n"
                            "Date: Tue, 2 Jan 2024 12:00:00 +0000\n"
                            "\n"
                            "See attached.\n";

} // namespace

class tst_Imap : public QObject {
    Q_OBJECT
private:
    // Recreated in init and reset in cleanup, so each test starts with a fresh environment.
    std::unique_ptr<TestEnvironment> env;
    QHash<QString, QString> srv;
    // Supplies the password when the store asks for one; `answer` overrides it and `asked` counts
    // the requests within one test.
    PasswordScript passwords;
    // Set by initTestCase from the messages it writes: 334 unread bulk messages plus the two
    // unread special ones give 336.
    int expectedUnread = 0;

    // One profile with a single IMAP store named "Remote"; IMAPS uses the IMAPS port and any other
    // security value uses the plain IMAP port, where STARTTLS is negotiated. With trust false the
    // store has no trusted certificate.
    Profile ImapProfile(const QString& security, bool trust = true,
                        const QString& host = QStringLiteral("127.0.0.1")) {
        Profile p;
        p.name = QStringLiteral("I");
        p.senderAddress = QStringLiteral("owner@example.org");
        StoreConfig s;
        s.type = QStringLiteral("IMAP");
        s.name = QStringLiteral("Remote");
        s.host = host;
        s.security = security;
        s.port = srv.value(security == QLatin1String("IMAPS") ? QStringLiteral("IMAPS_PORT")
                                                              : QStringLiteral("IMAP_PORT"))
                     .toInt();
        s.user = srv.value(QStringLiteral("IMAP_USER"));
        if (trust)
            s.trustedCertificate = srv.value(QStringLiteral("CERT"));
        p.stores.push_back(s);
        return p;
    }
    // The profile is written before the logon so the session can find it by name; a MailError from
    // the logon reaches the caller, which is how the refusal tests observe it.
    std::unique_ptr<Session> Logon(const Profile& p) {
        WriteProfile(p);
        auto s = std::make_unique<Session>();
        s->Logon(p.name, false);
        return s;
    }
    std::unique_ptr<Session> Logon(const QString& security = QStringLiteral("IMAPS")) {
        return Logon(ImapProfile(security));
    }
    // Filters the folder's messages by subject and throws NotFound unless exactly one matches,
    // e.g. "please remove" matches only "Please REMOVE me", because "remove request" lacks
    // "please".
    static MessagePtr Only(const FolderPtr& f, const QString& subject) {
        auto msgs = f->Messages();
        msgs->Filter().Subject = subject;
        if (msgs->Count() != 1)
            throw MailError(MailErr::NotFound, QStringLiteral("not exactly one: ") + subject);
        return msgs->GetFirst();
    }
    // Counts the session ends recorded in the server log so far; an unopenable log reads as empty
    // and counts 0.
    int LoggedOutLines() {
        QFile f(srv.value(QStringLiteral("DOVECOT_LOG")));
        f.open(QIODevice::ReadOnly);
        return int(f.readAll().count("Logged out in="));
    }
    // The bytes the client sent in its last IMAP session, from Dovecot's log.
    qint64 LastSessionBytesIn() {
        // Takes the number after the last "Logged out in=", e.g. "Logged out in=123 out=456" gives
        // 123, and returns -1 when no session has ended yet.
        QFile f(srv.value(QStringLiteral("DOVECOT_LOG")));
        f.open(QIODevice::ReadOnly);
        const QByteArray log = f.readAll();
        const qsizetype at = log.lastIndexOf("Logged out in=");
        if (at < 0)
            return -1;
        const qsizetype from = at + qsizetype(strlen("Logged out in="));
        // When no space follows, indexOf returns -1, the length goes negative and mid returns the
        // rest of the log.
        return log.mid(from, log.indexOf(' ', from) - from).toLongLong();
    }

private Q_SLOTS:
    // The mailbox is built before any session so every test sees the same fixed content.
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(srv.contains(QStringLiteral("IMAPS_PORT")) &&
                     srv.contains(QStringLiteral("DOVECOT_LOG")),
                 "the mail server fixture did not start Dovecot");
        // The test user's mailbox, written as Maildir files before any
        // connection: a bulk of messages in the inbox, every third one read,
        // a few to search and read, and a folder tree in Maildir++ names.
        const QString box =
            srv.value(QStringLiteral("MAILHOME")) + QLatin1Char('/') + srv.value("IMAP_USER");
        // Removing the old mailbox first keeps counts like expectedUnread exact across reruns.
        QDir(box).removeRecursively();
        int unread = 0;
        // Every third message (i % 3 == 0) is written with the Maildir seen flag; unread ones
        // alternate between "new" (odd i) and "cur" (even i), so unread messages in both
        // directories are covered. Of the 500, 166 are seen and 334 unread.
        for (int i = 1; i <= kBulk; ++i) {
            const bool seen = i % 3 == 0;
            unread += seen ? 0 : 1;
            const QString name =
                QStringLiteral("1700000000.M%1P1.test").arg(i, 4, 10, QLatin1Char('0'));
            if (seen)
                PutMessage(box, name + QStringLiteral(":2,S"),
                           SimpleMessage("sender@example.com", "list@example.org", BulkSubject(i)));
            else
                PutMessage(box, name,
                           SimpleMessage("sender@example.com", "list@example.org", BulkSubject(i)),
                           i % 2 ? "new" : "cur");
        }
        // Of these three, only the middle one carries the seen flag, so two count as unread.
        PutMessage(box, QStringLiteral("1700000001.M1P1.special"), kRemoveMessage, "new");
        PutMessage(box, QStringLiteral("1700000001.M2P1.special:2,S"), kSeenRemove);
        PutMessage(box, QStringLiteral("1700000001.M3P1.special:2,"), kEncoded);
        // kRemoveMessage and kEncoded are the two unread special messages.
        expectedUnread = unread + 2;
        // Maildir++ dotted names make "Lists" a top-level folder with "Archive" as its child,
        // which foldersOverStarttlsAndImaps checks.
        PutMessage(box + QStringLiteral("/.Lists"), QStringLiteral("1.M1P1.l"),
                   SimpleMessage("a@example.com", "list@example.org", "In Lists"));
        for (int i = 1; i <= 2; ++i)
            PutMessage(box + QStringLiteral("/.Lists.Archive"), QStringLiteral("%1.M1P1.a").arg(i),
                       SimpleMessage("a@example.com", "list@example.org",
                                     "Archived " + QByteArray::number(i)));
        // An empty folder, so the listing test can check a zero message count.
        MakeMaildir(box + QStringLiteral("/.Sent"));
        MakeMaildir(box + QStringLiteral("/.Caf&AOk-")); // "Café" in modified UTF-7
        // Dovecot reads and writes the mailbox as its mail user.
        QVERIFY(GiveMailHomeToMailUser(srv));
    }
    // Installs the server's real password as the default answer; individual tests replace it
    // through `answer`.
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(srv.value(QStringLiteral("IMAP_PASSWORD")));
    }
    // Resets the network limits even when a test stopped early after setting them, so later tests
    // run with defaults.
    void cleanup() {
        netwait::SetLimits({});
        PasswordScript::Uninstall();
        env.reset();
    }

    void foldersOverStarttlsAndImaps_data() {
        QTest::addColumn<QString>("security");
        QTest::newRow("STARTTLS") << "STARTTLS";
        QTest::newRow("IMAPS") << "IMAPS";
    }
    void foldersOverStarttlsAndImaps() {
        QFETCH(QString, security);
        auto s = Logon(security);
        // One logon must ask for the password exactly once.
        QCOMPARE(passwords.asked, 1);
        auto store = s->InfoStores(QStringLiteral("Remote"));
        auto root = store->RootFolder();
        QVERIFY(root);
        QCOMPARE(root->Class(), 2);
        QStringList names;
        auto top = root->Folders();
        for (const auto& f : *top)
            names << f->Name();
        QCOMPARE(names, (QStringList{"Inbox", QStringLiteral("Caf\u00e9"), "Lists", "Sent"}));
        auto lists = root->Folders(QStringLiteral("Lists"));
        QCOMPARE(lists->Messages()->Count(), 1);
        auto archive = lists->Folders(QStringLiteral("Archive"));
        QCOMPARE(archive->Messages()->Count(), 2);
        QCOMPARE(archive->Messages()->GetFirst()->Subject(), QStringLiteral("Archived 1"));
        QCOMPARE(archive->Folders()->Count(), 0);
        QCOMPARE(root->Folders(QStringLiteral("Sent"))->Messages()->Count(), 0);
        // 503 messages whether the inbox is reached through the session or as a child of the root
        // folder.
        QCOMPARE(s->Inbox()->Messages()->Count(), kBulk + 3);
        QCOMPARE(root->Folders(QStringLiteral("Inbox"))->Messages()->Count(), kBulk + 3);
    }

    // Every message's subject and flag, read with a few UID FETCHes: the
    // whole session sends far fewer bytes than one command per message would.
    void enumeratesInBatches() {
        // Taken before the session so the poll below can wait for this session's own end to appear
        // in the log.
        const int before = LoggedOutLines();
        {
            auto s = Logon();
            auto msgs = s->Inbox()->Messages();
            QSet<QString> subjects;
            int unread = 0;
            for (auto m = msgs->GetFirst(); m; m = msgs->GetNext()) {
                subjects.insert(m->Subject());
                unread += m->Unread() ? 1 : 0;
            }
            QCOMPARE(subjects.size(), kBulk + 3);
            for (int i = 1; i <= kBulk; ++i)
                QVERIFY(subjects.contains(QString::fromLatin1(BulkSubject(i))));
            QVERIFY(subjects.contains(QStringLiteral("R\u00e9sum\u00e9 attached")));
            QCOMPARE(unread, expectedUnread);
            // Item(3) is the third bulk message; 3 is a multiple of three, so it was written seen.
            QCOMPARE(msgs->Item(3)->Subject(), QString::fromLatin1(BulkSubject(3)));
            QVERIFY(!msgs->Item(3)->Unread());
            // The session must end before the log shows its byte count; the poll waits for the new
            // logout line.
            s->Logoff();
        }
        QTRY_VERIFY(LoggedOutLines() > before);
        const qint64 in = LastSessionBytesIn();
        // With 503 messages, one command per message would far exceed 4000 bytes, so staying below
        // it shows the data was fetched in batches.
        QVERIFY2(in > 0 && in < 4000, qPrintable(QStringLiteral("client sent %1 bytes").arg(in)));
    }

    // The bounds of one command's answer grow with the messages it brings:
    // with bounds below the size of a batch (but above one message), every
    // message's headers and text are read all the same.
    void answerBoundsArePerMessage() {
        netwait::Limits limits;
        // Below the size of a batch of messages but above a single one, so a bound applied to the
        // whole batch would fail the reads.
        limits.answerBytes = 8 * 1024;
        limits.answerLines = 200;
        netwait::SetLimits(limits);
        auto s = Logon();
        auto msgs = s->Inbox()->Messages();
        msgs->ReadTextsAhead(true);
        int read = 0;
        for (auto m = msgs->GetFirst(); m; m = msgs->GetNext()) {
            read += m->Text().isEmpty() ? 0 : 1;
            // Drops each message's data after reading it, so memory does not build up over the
            // walk.
            m->Release();
        }
        // Reset before the comparison, because a failed comparison returns at once.
        netwait::SetLimits({});
        QCOMPARE(read, kBulk + 3);
    }

    void filtersWithSearch_data() {
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("expected"); // empty: check the count only
        QTest::addColumn<int>("count");
        // A count of -1 stands for expectedUnread, which is only known after initTestCase.
        QTest::newRow("unread") << true << QString() << QStringList() << -1;
        QTest::newRow("subject, case ignored")
            << false << "remove" << QStringList{"Please REMOVE me", "remove request"} << 2;
        QTest::newRow("unread and subject")
            << true << "REMOVE" << QStringList{"Please REMOVE me"} << 1;
        QTest::newRow("encoded subject, non-ASCII text")
            << false << QStringLiteral("R\u00c9SUM\u00c9")
            << QStringList{"R\u00e9sum\u00e9 attached"} << 1;
        QTest::newRow("no match") << false << "no such subject" << QStringList() << 0;
        QTest::newRow("bulk range") << false << "message 04" << QStringList() << 100;
    }
    void filtersWithSearch() {
        QFETCH(bool, unread);
        QFETCH(QString, subject);
        QFETCH(QStringList, expected);
        QFETCH(int, count);
        auto s = Logon();
        auto msgs = s->Inbox()->Messages();
        msgs->Filter().Unread = unread;
        msgs->Filter().Subject = subject;
        // The count comes from the filter, before the loop below checks each message against it.
        QCOMPARE(msgs->Count(), count < 0 ? expectedUnread : count);
        QStringList got;
        for (const auto& m : *msgs) {
            if (unread)
                QVERIFY(m->Unread());
            QVERIFY(m->Subject().contains(subject, Qt::CaseInsensitive));
            got << m->Subject();
        }
        if (!expected.isEmpty())
            QCOMPARE(got, expected);
    }

    void readsTextSenderAndRecipients() {
        // Uses STARTTLS so that reading is also covered over the non-IMAPS port.
        auto s = Logon(QStringLiteral("STARTTLS"));
        auto m = Only(s->Inbox(), QStringLiteral("please remove"));
        QCOMPARE(m->Text().trimmed(),
                 QStringLiteral("Please remove ann@example.com from the list. Caf\u00e9."));
        auto from = m->Sender();
        QCOMPARE(from->Name(), QStringLiteral("Ann Smith"));
        QCOMPARE(from->Address(), QStringLiteral("ann@example.com"));
        QCOMPARE(from->Type(), QStringLiteral("SMTP"));
        QStringList got;
        for (const auto& r : *m->Recipients())
            got << QStringLiteral("%1|%2|%3|%4")
                       .arg(r->Type())
                       .arg(r->Name(), r->Address(), r->AddressEntry()->Address());
        // Type 1 marks To and 2 marks Cc; without a display name the name falls back to the
        // address. Address carries the "SMTP:" prefix while the address entry gives the bare
        // address. The group name itself yields no recipient, and the quotes around the display
        // name are removed.
        QCOMPARE(got, (QStringList{"1|list@example.org|SMTP:list@example.org|list@example.org",
                                   "1|Bob Jones|SMTP:bob@example.net|bob@example.net",
                                   "2|carl@example.com|SMTP:carl@example.com|carl@example.com",
                                   "2|Dora D.|SMTP:dora@example.com|dora@example.com"}));
        auto enc = Only(s->Inbox(), QStringLiteral("attached"));
        QCOMPARE(enc->Sender()->Name(), QStringLiteral("J\u00fcrgen M\u00fcller"));
        QCOMPARE(enc->Text().trimmed(), QStringLiteral("See attached."));
    }

    // Reading subjects, senders and texts leaves every \Seen flag as it was.
    void readingLeavesSeenUntouched() {
        {
            auto s = Logon();
            auto msgs = s->Inbox()->Messages();
            msgs->Filter().Unread = true;
            int n = 0;
            // Reads at most 40 unread messages' texts and senders, enough to touch many messages
            // without walking the whole inbox.
            for (auto m = msgs->GetFirst(); m && n < 40; m = msgs->GetNext(), ++n) {
                QVERIFY(!m->Text().isNull());
                m->Sender();
            }
            QVERIFY(!Only(s->Inbox(), QStringLiteral("please remove"))->Text().isEmpty());
        }
        // The first session ends at the closing brace, so this second logon shows what the server
        // kept; the unread count must still be 336.
        auto s = Logon(QStringLiteral("STARTTLS"));
        auto msgs = s->Inbox()->Messages();
        msgs->Filter().Unread = true;
        QCOMPARE(msgs->Count(), expectedUnread);
        QVERIFY(Only(s->Inbox(), QStringLiteral("please remove"))->Unread());
    }

    void refusesUntrustedServers_data() {
        QTest::addColumn<QString>("security");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("altHost");
        QTest::addColumn<QString>("trustFile");
        QTest::addColumn<long>("number");
        QTest::addColumn<QString>("text");
        // Held as a long so it can be compared directly with MailError::number.
        const long noAccess = MailErr::NoAccess;
        for (const char* sec : {"IMAPS", "STARTTLS"}) {
            const QString s = QString::fromLatin1(sec);
            QTest::addRow("%s, certificate not trusted", sec)
                << s << false << false << QString() << noAccess
                << "not signed by a trusted authority";
            QTest::addRow("%s, wrong host name", sec)
                << s << true << true << QString() << noAccess << "not issued for the host name";
        }
        // A missing certificate file is reported as a disk error that names the path, rather than
        // as an access refusal.
        QTest::newRow("trusted certificate file missing")
            << "IMAPS" << true << false << "/nonexistent/cert.pem" << long(MailErr::DiskError)
            << "/nonexistent/cert.pem";
    }
    void refusesUntrustedServers() {
        QFETCH(QString, security);
        QFETCH(bool, trust);
        QFETCH(bool, altHost);
        QFETCH(QString, trustFile);
        QFETCH(long, number);
        QFETCH(QString, text);
        QString host = QStringLiteral("127.0.0.1");
        if (altHost) {
            // An empty value means the fixture could not bind the second address, so the row is
            // skipped instead of failing.
            host = srv.value(QStringLiteral("IMAP_ALT_HOST"));
            if (host.isEmpty())
                QSKIP("127.0.0.2 cannot be bound here");
        }
        Profile p = ImapProfile(security, trust, host);
        // A non-empty file path replaces whatever certificate setting ImapProfile chose.
        if (!trustFile.isEmpty())
            p.stores[0].trustedCertificate = trustFile;
        try {
            Logon(p);
            QFAIL("the logon succeeded");
        } catch (const MailError& e) {
            QCOMPARE(e.number, number);
            QVERIFY2(e.description.contains(text), qPrintable(e.description));
            // No refusal message may contain the real password.
            QVERIFY(!e.description.contains(srv.value(QStringLiteral("IMAP_PASSWORD"))));
        }
    }

    void wrongPasswordReportsServerReply_data() {
        QTest::addColumn<QString>("security");
        QTest::newRow("STARTTLS") << "STARTTLS";
        QTest::newRow("IMAPS") << "IMAPS";
    }
    void wrongPasswordReportsServerReply() {
        QFETCH(QString, security);
        // The wrong password is given only through the script, so the store's other settings stay
        // valid.
        passwords.answer = QStringLiteral("not-the-password");
        // The store is left out with the server's reply; the session goes on.
        auto s = Logon(security);
        // A refused password does not throw: the store is left out with the server's reply, and
        // the reply must name the user but not the password.
        QCOMPARE(s->LeftOut().size(), 1);
        const QString why = s->LeftOut().first();
        QVERIFY2(why.contains(QStringLiteral("Authentication failed")), qPrintable(why));
        QVERIFY(why.contains(QStringLiteral("tester")));
        QVERIFY(!why.contains(QStringLiteral("not-the-password")));
    }

    // A line break in the user name or password would end the LOGIN command
    // and start another one: such credentials are refused before they are
    // sent, and the error does not show the password.
    void controlCharactersInCredentialsAreRefused_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        const QString user = QStringLiteral("tester"), pw = QStringLiteral("s3cret");
        QTest::newRow("CR LF in the password") << user << pw + QStringLiteral("\r\nA2 LOGOUT");
        QTest::newRow("LF in the user name") << user + QStringLiteral("\nA2 LOGOUT") << pw;
        // QChar(0) places a NUL inside the password.
        QTest::newRow("NUL in the password") << user << pw + QChar(0) + QStringLiteral("more");
    }
    void controlCharactersInCredentialsAreRefused() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        Profile p = ImapProfile(QStringLiteral("STARTTLS"));
        // The user name from the row replaces the profile's user; the password row is given as the
        // script's answer.
        p.stores[0].user = user;
        passwords.answer = password;
        try {
            Logon(p);
            QFAIL("the logon succeeded");
        } catch (const MailError& e) {
            // The refusal must be InvalidParameter, and the message must name the control
            // character without showing the password.
            QCOMPARE(e.number, long(MailErr::InvalidParameter));
            QVERIFY2(e.description.contains(QStringLiteral("control character")),
                     qPrintable(e.description));
            QVERIFY(!e.description.contains(QStringLiteral("s3cret")));
        }
    }
};

ROSTREL_TEST_MAIN(tst_Imap)
#include "tst_imap.moc"
