// The messaging layer over real Maildir folders: profiles, logon, folders,
// reading, filters, the Outbox queue, the sendmail transport, the
// refusal of control characters and the building of outgoing messages.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/SettingsStore.h"
#include "core/mail/Backend.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"

#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtTest>

namespace {

// The message with its multipart boundary replaced by a fixed one: GMime
// draws a new boundary for every build.
QByteArray WithFixedBoundary(QByteArray m) {
    // Only the first boundary parameter is looked at. Its value starts 10 bytes after the match,
    // the length of `boundary="`, and runs to the next quote. For `boundary="abc"`, begin points
    // at 'a' and mid gives "abc". replace then changes every "abc" in the message, so the `--abc`
    // delimiter lines become `--BOUNDARY` along with the header.
    const qsizetype at = m.indexOf("boundary=\"");
    if (at >= 0) {
        const qsizetype begin = at + 10;
        m.replace(m.mid(begin, m.indexOf('"', begin) - begin), "BOUNDARY");
    }
    return m;
}

} // namespace

// Each test runs against a fresh TestEnvironment made in init(). The global MailSession() is
// cleared around every test, so no session, profile or handler carries over from one test to the
// next.
class tst_MailLayer : public QObject {
    Q_OBJECT
private:
    // Recreated in init() and dropped last in cleanup(). It gives the temporary paths and records
    // the message boxes: `boxes->shown` holds what was displayed and `boxes->answers` queues the
    // replies.
    std::unique_ptr<TestEnvironment> env;
    // Installed in init(). Tests set `answer` to what a password prompt would return and read
    // `asked` to count how many prompts there were.
    PasswordScript passwords;
    // Counts the calls to the profile chooser installed in init(). The chooser returns
    // chooserAnswer, and an empty optional stands for a cancelled choice.
    int chooserCalls = 0;
    std::optional<QString> chooserAnswer;
    // Counts the calls to the end-program handler. In logonPaths only the "No" answer to the
    // cancelled-prompt question is expected to raise it, to 1.
    int endCalls = 0;

    // Each test gets its own folder for the Maildir, because env is new for every test.
    QString Maildir() const { return env->TempPath(QStringLiteral("md")); }
    // Writes profile "Test" with its store at Maildir() and logs a new Session on by that name.
    // The caller must keep the returned pointer alive as long as the session is needed;
    // logonErrorNumbersAndRunningSession keeps `first` for exactly that reason.
    MailSessionPtr LogonLocal() {
        WriteProfile(LocalProfile(QStringLiteral("Test"), Maildir()));
        auto s = std::make_shared<Session>();
        s->Logon(QStringLiteral("Test"), false);
        return s;
    }

private Q_SLOTS:
    // env is made first so every later step works in the new temporary area. The global session is
    // cleared so that CreateSessionAndLogon starts with none. The chooser and end handlers capture
    // `this` to update the counters above.
    void init() {
        env = std::make_unique<TestEnvironment>();
        MailSession().reset();
        passwords.Install();
        chooserCalls = 0;
        chooserAnswer.reset();
        endCalls = 0;
        SetProfileChooser([this] {
            ++chooserCalls;
            return chooserAnswer;
        });
        SetEndProgramHandler([this] { ++endCalls; });
    }
    // The session is released and the handlers capturing `this` are removed before the environment
    // goes. This way no lambda that points at this test object outlives the test.
    void cleanup() {
        MailSession().reset();
        SetProfileChooser(nullptr);
        SetEndProgramHandler(nullptr);
        PasswordScript::Uninstall();
        env.reset();
    }

    // With no profiles file, the first logon must build a "Local" profile without showing a box or
    // calling the chooser. It must open one store holding Inbox, Outbox and Sent Items, with no
    // transport. After LogoffMailSession the global session is empty.
    void firstStartMakesLocalProfileSilently() {
        QVERIFY(!QFile::exists(ProfilesFilePath()));
        QVERIFY(CreateSessionAndLogon());
        QVERIFY(env->boxes->shown.isEmpty());
        QCOMPARE(chooserCalls, 0);
        QCOMPARE(DefaultProfileName(), QStringLiteral("Local"));
        QVERIFY(MailSession() && MailSession()->LoggedOn());
        QCOMPARE(MailSession()->InfoStores()->Count(), 1);
        QStringList names;
        // Collections are indexed from 1: Item(1) is the only store here, and readingMessages
        // expects Item(5) to fail when there are 4 messages.
        const auto folders = MailSession()->InfoStores()->Item(1)->RootFolder()->Folders();
        for (const auto& f : *folders)
            names << f->Name();
        QCOMPARE(names, (QStringList{"Inbox", "Outbox", "Sent Items"}));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QFileInfo(data + QStringLiteral("/Rostrel/Mail/cur")).isDir());
        QVERIFY(!MailSession()->HasTransport());
        LogoffMailSession();
        QVERIFY(!MailSession());
    }

    // When a Maildir already exists under the home folder, the generated "Local" profile is
    // expected to point its first store there instead of making a new one.
    void firstStartUsesExistingHomeMaildir() {
        MakeMaildir(QDir::homePath() + QStringLiteral("/Maildir"));
        QVERIFY(CreateSessionAndLogon());
        Profile p;
        QVERIFY(ReadProfile(QStringLiteral("Local"), &p));
        QCOMPARE(p.stores.front().path, QDir::homePath() + QStringLiteral("/Maildir"));
    }

    // Each row sets the "Profile" setting, the stored default name and the chooser's reply. It
    // then states the expected result, the number of chooser calls, the first line of the single
    // box shown (if any) and the number of end-program calls.
    void logonPaths_data() {
        QTest::addColumn<QString>("profileSetting"); // empty: not set
        QTest::addColumn<QString>("defaultProfile");
        QTest::addColumn<QString>("chooser"); // "-" cancels
        QTest::addColumn<int>("answer");      // to a question box
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("chooserCalls");
        QTest::addColumn<QString>("box"); // expected first line of the one box, or empty
        QTest::addColumn<int>("ended");
        // With no Profile setting the stored default "Work" is used directly, so the chooser,
        // which would cancel, is never called.
        QTest::newRow("default, stored name") << ""
                                              << "Work"
                                              << "-" << 0 << true << 0 << "" << 0;
        // "Default" with an empty stored name falls back to asking the chooser once, and its
        // answer "Work" logs on.
        QTest::newRow("default, no stored name: chooser once")
            << "Default"
            << ""
            << "Work" << 0 << true << 1 << "" << 0;
        QTest::newRow("default, no stored name, chooser cancelled")
            << "Default"
            << ""
            << "-" << 0 << false << 1 << "An error occurred while trying to log on" << 0;
        // The setting value "prompt" in lower case does not ask: the chooser count stays 0 and the
        // stored default is used.
        QTest::newRow("lower-case prompt is default") << "prompt"
                                                      << "Work"
                                                      << "-" << 0 << true << 0 << "" << 0;
        QTest::newRow("prompt, chosen") << "Prompt"
                                        << "Work"
                                        << "Work" << 0 << true << 1 << "" << 0;
        // A cancelled prompt shows a Yes/No question. In both this row and the next the logon
        // fails; only the No answer calls the end handler, shown by ended 1 against 0 here.
        QTest::newRow("prompt, cancelled, Yes starts") << "Prompt"
                                                       << "Work"
                                                       << "-" << int(MsgResult::Yes) << false << 1
                                                       << "Rostrel cannot send mail or access" << 0;
        QTest::newRow("prompt, cancelled, No ends")
            << "Prompt"
            << "Work"
            << "-" << int(MsgResult::No) << false << 1 << "Rostrel cannot send mail or access" << 1;
        QTest::newRow("stored default profile missing")
            << ""
            << "Gone"
            << "-" << 0 << false << 0 << "An error occurred while trying to log on" << 0;
        // A chosen profile that does not exist fails like a logon without a
        // running session: the default profile is used.
        QTest::newRow("chosen profile missing") << "Prompt"
                                                << "Work"
                                                << "Nope" << 0 << true << 1 << "" << 0;
    }
    // The profile "Work" always exists. The setting is written only for non-empty rows, and a zero
    // answer queues no box reply. The chooser's "-" leaves chooserAnswer empty, which means
    // cancel.
    void logonPaths() {
        QFETCH(QString, profileSetting);
        QFETCH(QString, defaultProfile);
        QFETCH(QString, chooser);
        QFETCH(int, answer);
        WriteProfile(LocalProfile(QStringLiteral("Work"), Maildir()));
        SetDefaultProfileName(defaultProfile);
        if (!profileSetting.isEmpty())
            WriteSetting(QStringLiteral("Settings"), QStringLiteral("Profile"), profileSetting);
        if (chooser != QLatin1String("-"))
            chooserAnswer = chooser;
        if (answer)
            env->boxes->answers.enqueue(answer);

        // QTEST compares against the column of the same name. bool(MailSession()) must equal the
        // result, so a failed logon leaves no global session behind.
        QTEST(CreateSessionAndLogon(), "result");
        QTEST(chooserCalls, "chooserCalls");
        QTEST(endCalls, "ended");
        QFETCH(bool, result);
        QCOMPARE(bool(MailSession()), result);
        QFETCH(QString, box);
        if (box.isEmpty()) {
            QVERIFY(env->boxes->shown.isEmpty());
        } else {
            QCOMPARE(env->boxes->shown.size(), 1);
            // Box text is split on CR LF and only its first line is compared with the row's "box"
            // column.
            QCOMPARE(env->boxes->shown[0].text.section(QStringLiteral("\r\n"), 0, 0), box);
            // Error boxes are expected to be Critical and to name CreateSessionAndLogon as the
            // error location. The cancelled-prompt box is a Yes/No question instead.
            if (box.startsWith(QLatin1String("An error"))) {
                QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::Critical));
                QVERIFY(env->boxes->shown[0].text.contains(
                    QStringLiteral("Error Location: CreateSessionAndLogon")));
            } else {
                QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::YesNo | MsgStyle::Question));
            }
        }
        // Every successful row ends on "Work", including "chosen profile missing", where the
        // chooser's "Nope" gives way to the default profile.
        if (result)
            QCOMPARE(MailSession()->ProfileName(), QStringLiteral("Work"));
    }

    // Three cases in order. With no session running, the call with two false arguments fails with
    // LogonFailed. A bare Logon() whose chooser returns nothing fails with UserCancel. Once
    // `first` is logged on, the same call attaches to its profile "Test".
    void logonErrorNumbersAndRunningSession() {
        auto s = std::make_shared<Session>();
        try {
            s->Logon(QString(), false, false);
            QFAIL("no running session");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::LogonFailed));
        }
        chooserAnswer.reset();
        try {
            s->Logon();
            QFAIL("cancelled");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::UserCancel));
        }
        // A second session attaches to the profile of the one logged on.
        auto first = LogonLocal();
        s->Logon(QString(), false, false);
        QCOMPARE(s->ProfileName(), QStringLiteral("Test"));
    }

    // No password is asked before the server has been reached and its
    // certificate checked: with the outgoing server down, the logon asks
    // nothing, and the message waits in the Outbox.
    void noPasswordAskedBeforeTheServerAnswers() {
        // The port comes from FreeLoopbackPort, so the outgoing server is expected not to answer.
        // The user name makes a password needed, and `answer` is set so that any prompt would be
        // satisfied and counted.
        Profile p = LocalProfile(QStringLiteral("Smtp"), Maildir());
        p.transport.type = QStringLiteral("SMTP");
        p.transport.host = QStringLiteral("127.0.0.1");
        p.transport.port = FreeLoopbackPort();
        p.transport.user = QStringLiteral("someone");
        WriteProfile(p);
        passwords.answer = QStringLiteral("pw-in-memory");
        Session s;
        s.Logon(QStringLiteral("Smtp"), false);
        auto m = s.Outbox()->Messages()->Add();
        m->SetSubject(QStringLiteral("S"));
        auto r = m->Recipients()->Add();
        r->SetAddress(QStringLiteral("SMTP:a@example.com"));
        r->Resolve();
        // Send must fail. The message still counts as queued, and `asked` stays 0 because no
        // prompt came before the failed connection.
        QVERIFY_THROWS_EXCEPTION(MailError, m->Send(false));
        QCOMPARE(s.QueuedCount(), 1);
        QCOMPARE(passwords.asked, 0);
    }

    // Builds dotted Maildir subfolders (.Lists.Work.Deep) and plain nested ones (Archive/2023),
    // plus a plain directory created with QDir::mkpath instead of MakeMaildir. The expected paths
    // show the dotted names nested under their prefixes, the plain directory absent, and lookup by
    // name ignoring case.
    void maildirFolderTree() {
        const QString md = Maildir();
        MakeMaildir(md);
        MakeMaildir(md + QStringLiteral("/.Lists"));
        MakeMaildir(md + QStringLiteral("/.Lists.Work"));
        MakeMaildir(md + QStringLiteral("/.Lists.Work.Deep"));
        MakeMaildir(md + QStringLiteral("/Archive"));
        MakeMaildir(md + QStringLiteral("/Archive/2023"));
        QDir().mkpath(md + QStringLiteral("/notmail"));
        auto s = LogonLocal();
        FolderPtr root = s->InfoStores(QStringLiteral("Mail"))->RootFolder();
        QCOMPARE(root->Class(), 2);
        QStringList paths;
        // Joins names with backslashes from the store name down. Children are walked with
        // GetFirst/GetNext while the top level uses Count and Item, so both ways of enumerating
        // are exercised.
        std::function<void(FolderPtr, QString)> walk = [&](FolderPtr f, QString parent) {
            const QString path = parent + QLatin1Char('\\') + f->Name();
            paths << path;
            auto subs = f->Folders();
            for (auto c = subs->GetFirst(); c; c = subs->GetNext())
                walk(c, path);
        };
        auto top = root->Folders();
        for (qsizetype i = 1; i <= top->Count(); ++i)
            walk(top->Item(i), QStringLiteral("Mail"));
        QCOMPARE(paths, (QStringList{"Mail\\Inbox", "Mail\\Lists", "Mail\\Lists\\Work",
                                     "Mail\\Lists\\Work\\Deep", "Mail\\Outbox", "Mail\\Archive",
                                     "Mail\\Archive\\2023"}));
        // "lists" finds the folder named "Lists", so names are matched without regard to case. An
        // unknown name throws instead of returning null.
        QCOMPARE(root->Folders(QStringLiteral("lists"))->Folders(QStringLiteral("Work"))->Name(),
                 QStringLiteral("Work"));
        QVERIFY_THROWS_EXCEPTION(MailError, root->Folders(QStringLiteral("Nope")));
    }

    // Four Inbox files: one in cur with the S flag, one in cur with no flags, one in new, and one
    // with flags RS and no From header. The messages are expected in the order of their file
    // names, 1000 to 1003.
    void readingMessages() {
        const QString md = Maildir();
        const QString seen = PutMessage(
            md, QStringLiteral("1000.a.host:2,S"),
            SimpleMessage("\"Doe, Jane\" <Jane.Doe@Example.com>",
                          "a@example.org, Group: g1@example.org, g2@example.org;", "Hello there",
                          "Plain body.\n", "Cc: c@example.org\nBcc: b@example.org\n"));
        const QString unreadCur = PutMessage(
            md, QStringLiteral("1001.b.host:2,"),
            SimpleMessage("x@example.net", "y@example.net", "=?UTF-8?B?UmVtb3ZlIG1lIMOpdMOp?=",
                          "--b\nContent-Type: text/plain; charset=iso-8859-1\n"
                          "Content-Transfer-Encoding: quoted-printable\n\nCaf=E9 remove\n--b\n"
                          "Content-Type: text/html\n\n<p>html</p>\n--b--\n",
                          "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n"));
        const QString unreadNew = PutMessage(
            md, QStringLiteral("1002.c.host"),
            SimpleMessage(
                "Bare <bare@example.net>", "z@example.net", "Other",
                "PGI+SFRNTCBvbmx5PC9iPjwvYm9keT4=\n",
                "MIME-Version: 1.0\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n"),
            "new");
        PutMessage(md, QStringLiteral("1003.d.host:2,RS"), "Subject: no sender\n\nbody\n");
        auto s = LogonLocal();
        auto msgs = s->Inbox()->Messages();
        QCOMPARE(msgs->Count(), 4);
        MessagePtr m = msgs->GetFirst();
        QCOMPARE(m->Subject(), QStringLiteral("Hello there"));
        QVERIFY(!m->Unread());
        QCOMPARE(m->Sender()->Address(), QStringLiteral("Jane.Doe@Example.com"));
        QCOMPARE(m->Sender()->Name(), QStringLiteral("Doe, Jane"));
        QCOMPARE(m->Sender()->Type(), QStringLiteral("SMTP"));
        QStringList rc;
        // Type() is 1 for To, 2 for Cc and 3 for Bcc in the expected list. Address() keeps the
        // "SMTP:" prefix while AddressEntry()->Address() is bare. The To group "Group: g1, g2;" is
        // expected as its two member addresses.
        for (const auto& r : *m->Recipients())
            rc << QStringLiteral("%1 %2 %3")
                      .arg(r->Type())
                      .arg(r->Address(), r->AddressEntry()->Address());
        QCOMPARE(rc, (QStringList{"1 SMTP:a@example.org a@example.org",
                                  "1 SMTP:g1@example.org g1@example.org",
                                  "1 SMTP:g2@example.org g2@example.org",
                                  "2 SMTP:c@example.org c@example.org",
                                  "3 SMTP:b@example.org b@example.org"}));
        QCOMPARE(m->Text(), QStringLiteral("Plain body.\n"));
        m = msgs->GetNext();
        // The encoded-word subject and the quoted-printable iso-8859-1 text part are expected
        // decoded. From multipart/alternative the text/plain part is the one returned by Text().
        QCOMPARE(m->Subject(), QString::fromUtf8("Remove me été"));
        QVERIFY(m->Unread());
        QCOMPARE(m->Text().trimmed(), QString::fromUtf8("Café remove"));
        m = msgs->GetNext();
        // The third message's only body is base64 HTML, and Text() is expected to give "HTML
        // only".
        QCOMPARE(m->Text().trimmed(), QStringLiteral("HTML only"));
        m = msgs->GetNext();
        // Without a From header, Sender() throws instead of returning an empty sender.
        QVERIFY_THROWS_EXCEPTION(MailError, m->Sender());
        QVERIFY(!msgs->GetNext());
        // Reading left every file and flag as it was.
        QVERIFY(QFile::exists(seen) && QFile::exists(unreadCur) && QFile::exists(unreadNew));
        // Enumeration with range-for and index
        int n = 0;
        // The range-for must visit each of the 4 messages, with none of them null.
        for (MessagePtr x : *msgs)
            n += x ? 1 : 0;
        QCOMPARE(n, 4);
        QVERIFY_THROWS_EXCEPTION(MailError, msgs->Item(5));
    }

    // Files 1 (":2," with no S) and 3 (in new) count as unread; 2 and 4 carry S. A subject filter
    // matches a substring without regard to case, so "remove" keeps "Please REMOVE me" and
    // "remove". With both set, a message must pass both.
    void filters_data() {
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << false << ""
                              << QStringList{"Please REMOVE me", "hello", "remove", "x"};
        QTest::newRow("unread") << true << "" << QStringList{"Please REMOVE me", "remove"};
        QTest::newRow("subject, case ignored")
            << false << "remove" << QStringList{"Please REMOVE me", "remove"};
        QTest::newRow("both") << true << "Remove" << QStringList{"Please REMOVE me", "remove"};
        QTest::newRow("no match") << false << "zzz" << QStringList{};
    }
    void filters() {
        QFETCH(bool, unread);
        QFETCH(QString, subject);
        const QString md = Maildir();
        PutMessage(md, QStringLiteral("1.a:2,"),
                   SimpleMessage("a@x.org", "o@x.org", "Please REMOVE me"));
        PutMessage(md, QStringLiteral("2.a:2,S"), SimpleMessage("b@x.org", "o@x.org", "hello"));
        PutMessage(md, QStringLiteral("3.a"), SimpleMessage("c@x.org", "o@x.org", "remove"), "new");
        PutMessage(md, QStringLiteral("4.a:2,FS"), SimpleMessage("d@x.org", "o@x.org", "x"));
        auto s = LogonLocal();
        auto msgs = s->Inbox()->Messages();
        QCOMPARE(msgs->Count(), 4);
        // Filter() is changed in place on the collection and governs GetFirst/GetNext. Count()
        // afterwards must give the filtered number, not 4.
        msgs->Filter().Unread = unread;
        msgs->Filter().Subject = subject;
        QStringList got;
        for (auto m = msgs->GetFirst(); m; m = msgs->GetNext())
            got << m->Subject();
        QTEST(got, "expected");
        QCOMPARE(msgs->Count(), got.size());
    }

    // The header block ends at the first empty line, LF or CR LF, whatever
    // ended the line before it; lines after it are the body, never fields.
    void headerBlockEnd_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("subjects");
        // The CR LF empty line ends the header block even though the line before ended with LF.
        // "Subject: remove" is therefore body text, the subject is "hello", and the filter finds
        // nothing.
        QTest::newRow("LF line, then a CR LF empty line")
            << QByteArray("From: a@x.org\nSubject: hello\n\r\nSubject: remove\r\n")
            << QStringList{};
        QTest::newRow("CR LF line, then an LF empty line")
            << QByteArray("From: a@x.org\r\nSubject: hello\r\n\nSubject: remove\n")
            << QStringList{};
        // An empty first line ends the block at once, so the message has no Subject and nothing
        // matches.
        QTest::newRow("empty first line: no fields")
            << QByteArray("\r\nSubject: remove\r\n\r\nbody\r\n") << QStringList{};
        // In "X: a\r\rb\r\n" the lone CRs end no line, so "Subject: remove" is still a field and
        // the one message matches.
        QTest::newRow("a lone CR ends no line")
            << QByteArray("From: a@x.org\r\nX: a\r\rb\r\nSubject: remove\r\n\r\n")
            << QStringList{"remove"};
    }
    void headerBlockEnd() {
        QFETCH(QByteArray, message);
        PutMessage(Maildir(), QStringLiteral("1.a:2,"), message);
        auto msgs = LogonLocal()->Inbox()->Messages();
        msgs->Filter().Subject = QStringLiteral("remove");
        QStringList got;
        for (auto m = msgs->GetFirst(); m; m = msgs->GetNext())
            got << m->Subject();
        QTEST(got, "subjects");
    }

    // A file name shown in an error: characters that would hide or turn the
    // text around are written out.
    void attachmentNameEscaped() {
        // The file does not exist, so ReadFromFile throws. Its description must write U+202E and
        // the line feed as <U+XXXX> text instead of the raw characters.
        Attachment a;
        try {
            a.ReadFromFile(env->TempPath(QString::fromUtf16(u"gpj.\u202Eexe\nx")));
            QFAIL("missing file");
        } catch (const MailError& e) {
            QVERIFY2(e.description.contains(QStringLiteral("gpj.<U+202E>exe<U+000A>x")),
                     qPrintable(e.description));
        }
    }

    // A message with a non-ASCII subject, High importance, a resolved To and a file attachment is
    // queued with Send(false). It must show up in the Outbox, the file must be the envelope plus
    // Raw(), and DeliverNow must fail while leaving the queue as it was.
    void outboxQueuesWithoutTransport() {
        auto s = LogonLocal();
        const QString att = env->TempPath(QStringLiteral("notes.txt"));
        WriteFileBytes(att, "attached\n");
        auto m = s->Outbox()->Messages()->Add();
        m->SetSubject(QString::fromUtf8("Grüße"));
        m->SetText(QStringLiteral("Body\r\n\r\n"));
        m->SetImportance(MsgImportance::High);
        auto r = m->Recipients()->Add();
        r->SetAddress(QStringLiteral("SMTP:list@example.com"));
        r->SetType(RecipType::To);
        r->Resolve();
        // Resolve takes away the "SMTP:" type prefix for the address entry; the recipient's own
        // Address() keeps it.
        QCOMPARE(r->AddressEntry()->Address(), QStringLiteral("list@example.com"));
        auto a = m->Attachments()->Add();
        a->SetName(QStringLiteral("notes.txt"));
        a->ReadFromFile(att);
        m->Update();
        m->Send(false);
        QCOMPARE(s->QueuedCount(), 1);
        auto queued = s->Outbox()->Messages()->GetFirst();
        QCOMPARE(queued->Subject(), QString::fromUtf8("Grüße"));
        QCOMPARE(queued->Recipients()->Count(), 1);
        QCOMPARE(queued->Recipients()->Item(1)->Address(), QStringLiteral("SMTP:list@example.com"));
        // The queued file keeps the envelope in front of the message as built.
        const QStringList files = MaildirFiles(Maildir() + QStringLiteral("/.Outbox"));
        QCOMPARE(files.size(), 1);
        QFile file(Maildir() + QStringLiteral("/.Outbox/new/") + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QueuedFile("list@example.com", m->Raw()));
        const QByteArray raw = m->Raw();
        QVERIFY(raw.contains("From: List Owner <owner@example.org>\r\n"));
        QVERIFY(raw.contains("Importance: high\r\n"));
        QVERIFY(raw.contains("filename=notes.txt"));
        // Either spelling of the Message-Id header name is accepted.
        QVERIFY(raw.contains("Message-Id: <") || raw.contains("Message-ID: <"));
        try {
            s->DeliverNow();
            QFAIL("no transport");
        } catch (const MailError& e) {
            // The description must explain the missing transport and give the queued count, here
            // "1 message(s)".
            QVERIFY(e.description.contains(QStringLiteral("no outgoing mail transport")));
            QVERIFY(e.description.contains(QStringLiteral("1 message(s)")));
        }
        QCOMPARE(s->QueuedCount(), 1);
        // A failed delivery leaves nothing in tmp/ and the message stays queued.
        QVERIFY(QDir(Maildir() + QStringLiteral("/.Outbox/tmp")).isEmpty());
    }

    // A recipient is exactly one RFC 5321 mailbox: anything that could be
    // read as more than one address, or as something else, is refused
    // before it reaches a header or an envelope.
    void oneAddressIsOneMailbox_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("result"); // the address as sent, or a piece of the refusal
        QTest::addColumn<bool>("accepted");
        const auto ok = [](const char* name, const QString& in, const QString& out) {
            QTest::newRow(name) << in << out << true;
        };
        const auto no = [](const char* name, const QString& in, const QString& why) {
            QTest::newRow(name) << in << why << false;
        };
        ok("plain", "bob@example.com", "bob@example.com");
        ok("atext", "o'neil+list=1/x!#$%&*?^_`{|}~-@mail.example.org",
           "o'neil+list=1/x!#$%&*?^_`{|}~-@mail.example.org");
        ok("capitals kept", "Bob@Example.COM", "Bob@Example.COM");
        ok("international local part", QString::fromUtf8("jörg@example.com"),
           QString::fromUtf8("jörg@example.com"));
        ok("international domain in normal form", QString::fromUtf8("a@BÜCHER.example"),
           QString::fromUtf8("a@bücher.example"));
        ok("address literal", "a@[192.0.2.1]", "a@[192.0.2.1]");
        ok("IPv6 literal", "a@[IPv6:2001:db8::1]", "a@[IPv6:2001:db8::1]");
        no("comma: two addresses", "bob,eve@evil.example", "\",\" is not allowed");
        no("group", "grp:evil@attacker.example;@example.com", "\":\" is not allowed");
        no("route", "@relay.example:bob@example.com", "\"@\" is not allowed");
        // The display-name form is refused with a "blank" message: the space ahead of "<" is what
        // the refusal names.
        no("display name", "Bob <bob@example.com>", "blank");
        no("angle brackets", "<bob@example.com>", "\"<\" is not allowed");
        no("quoted local part", "\"a b\"@example.com", "\"\"\" is not allowed");
        no("blank inside", "bob @example.com", "blank");
        no("no-break space", QString::fromUtf8("bob\u00a0x@example.com"), "blank");
        no("semicolon", "bob;eve@evil.example", "\";\" is not allowed");
        no("comment", "bob(eve@evil.example)@example.com", "\"(\" is not allowed");
        no("two at signs", "bob@eve@evil.example", "\"@\" is not allowed");
        no("no at sign", "bob.example.com", "no \"@\"");
        no("double dot", "a..b@example.com", "two dots");
        no("leading dot", ".a@example.com", "dot begins or ends");
        no("empty domain label", "a@example..com", "dot is misplaced");
        no("trailing dot", "a@example.com.", "dot is misplaced");
        no("hyphen at label end", "a@example-.com", "hyphen");
        no("underscore in domain", "a@ex_ample.com", "\"_\" is not allowed");
        no("bidi override", QString::fromUtf8("a\u202eb@example.com"), "U+202E");
        no("bad literal", "a@[300.1.1.1]", "address literal");
        // Mail software would write another name in the header for it.
        no("ASCII form that stands for no name", "a@xn--exampleam.com",
           "not a valid international domain name");
        no("line break", "bob@example.com\r\nRCPT TO:<eve@evil.example>", "control character");
    }
    // Resolve and Update both sit inside the try, so a refusal from either one counts. Every
    // refusal must carry InvalidParameter and the expected text piece.
    void oneAddressIsOneMailbox() {
        QFETCH(QString, address);
        QFETCH(QString, result);
        QFETCH(bool, accepted);
        auto s = LogonLocal();
        auto m = s->Outbox()->Messages()->Add();
        m->SetSubject(QStringLiteral("s"));
        m->SetText(QStringLiteral("t"));
        auto r = m->Recipients()->Add();
        r->SetAddress(QStringLiteral("SMTP:") + address);
        try {
            r->Resolve();
            m->Update();
            QVERIFY2(accepted, "refused");
        } catch (const MailError& e) {
            QVERIFY2(!accepted, qPrintable(e.description));
            QCOMPARE(e.number, long(MailErr::InvalidParameter));
            QVERIFY2(e.description.contains(result), qPrintable(e.description));
            return;
        }
        // The envelope and the To header name the same one address.
        QCOMPARE(m->EnvelopeTo(), QStringList{result});
        mailimpl::MessageData d;
        // indexOf finds the CR LF CR LF that ends the header block, and +2 keeps the CR LF of the
        // last field. For "To: a\r\n\r\nbody" the result is "To: a\r\n". ParseHeaders then fills
        // to, cc and bcc from that block.
        d.headers = m->Raw().left(m->Raw().indexOf("\r\n\r\n") + 2);
        mailimpl::ParseHeaders(d);
        QCOMPARE(d.to.size(), size_t(1));
        QCOMPARE(d.to.front().address, result);
        QVERIFY(d.cc.empty() && d.bcc.empty());
    }

    // A run killed while it wrote to the Outbox or delivered from it leaves
    // files in tmp/; the next logon queues what is whole, removes what is
    // not, moves a message taken for delivery to the Failed folder and
    // leaves alone what belongs to running processes or other programs.
    void outboxTmpRecoveredAtLogon() {
        // Eight files go into Outbox/tmp. Whole ones from a dead process are queued; ones cut
        // short or with no envelope are removed. A "sending." file of a dead process moves to
        // .Failed under its inner name. Files of this process, of another host or of another
        // naming form stay.
        const QString outbox = Maildir() + QStringLiteral("/.Outbox");
        const QString failed = Maildir() + QStringLiteral("/.Failed");
        MakeMaildir(outbox);
        // The host part must be this machine's name with '/' turned into '_' for a file to count
        // as this host's. File 7 carries "other-host" instead and is kept.
        const QString host =
            QSysInfo::machineHostName().replace(QLatin1Char('/'), QLatin1Char('_'));
        // No process has a number this high.
        const QString gone = QStringLiteral("2147483647");
        const QString me = QString::number(QCoreApplication::applicationPid());
        const auto name = [&](const QString& pid, int n) {
            return QStringLiteral("1700000000.P%1Q%2R0123abcd.%3").arg(pid).arg(n).arg(host);
        };
        const QByteArray message = SimpleMessage("owner@example.org", "a@example.com", "Whole");
        const QByteArray whole = QueuedFile("a@example.com", message);
        const QString tmp = outbox + QStringLiteral("/tmp/");
        WriteFileBytes(tmp + name(gone, 1), whole);
        // chopped(10) drops the last 10 bytes, so the file no longer holds a whole queued message.
        WriteFileBytes(tmp + name(gone, 2), whole.chopped(10)); // cut short
        WriteFileBytes(tmp + name(gone, 3), message);           // no envelope: not finished
        // "sending.P<pid>." in front of a normal name marks a file taken for delivery by that
        // process. With the dead pid it is expected in .Failed as name(gone, 4).
        WriteFileBytes(tmp + QStringLiteral("sending.P") + gone + QLatin1Char('.') + name(gone, 4),
                       whole);
        WriteFileBytes(tmp + name(me, 5), whole); // this process: alone
        WriteFileBytes(tmp + QStringLiteral("sending.P") + me + QLatin1Char('.') + name(gone, 6),
                       whole);
        WriteFileBytes(tmp + QStringLiteral("1700000000.other-program.eml"), message);
        WriteFileBytes(tmp + QStringLiteral("1700000000.P%1Q7R0123abcd.other-host").arg(gone),
                       whole);

        // The recovery happens during logon, so it is done before any check below runs.
        auto s = LogonLocal();

        QCOMPARE(MaildirFiles(outbox), QStringList{name(gone, 1)});
        QCOMPARE(MaildirFiles(failed), QStringList{name(gone, 4)});
        QStringList left = QDir(tmp).entryList(QDir::Files);
        QStringList kept = {QStringLiteral("1700000000.P%1Q7R0123abcd.other-host").arg(gone),
                            QStringLiteral("1700000000.other-program.eml"), name(me, 5),
                            QStringLiteral("sending.P") + me + QLatin1Char('.') + name(gone, 6)};
        // entryList order is not relied on; both lists are sorted before they are compared.
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
        QCOMPARE(s->QueuedCount(), 1);
    }

    // Each row puts one control character (LF, CR, NUL or ESC) into the address, the subject or
    // the attachment name. An empty attachmentName means the message gets no attachment.
    void controlCharactersRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("attachmentName");
        QTest::newRow("LF in address") << "SMTP:a@x.org\nRCPT TO:<evil@x.org>"
                                       << "s"
                                       << "";
        QTest::newRow("CR in address") << "SMTP:a@x.org\rBcc: e@x.org"
                                       << "s"
                                       << "";
        QTest::newRow("NUL in address") << QStringLiteral("SMTP:a@x.org") + QChar(0) << "s"
                                        << "";
        QTest::newRow("LF in subject") << "SMTP:a@x.org"
                                       << "Hi\nBcc: evil@x.org"
                                       << "";
        QTest::newRow("ESC in subject") << "SMTP:a@x.org"
                                        << "Hi\x1b[2J"
                                        << "";
        QTest::newRow("LF in attachment name") << "SMTP:a@x.org"
                                               << "s"
                                               << "a.txt\r\nX-Evil: 1";
    }
    void controlCharactersRefused() {
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QFETCH(QString, attachmentName);
        auto s = LogonLocal();
        auto m = s->Outbox()->Messages()->Add();
        m->SetSubject(subject);
        m->SetText(QStringLiteral("text"));
        // The address is set without Resolve, so the refusal has to come from Update or Send.
        m->Recipients()->Add()->SetAddress(address);
        if (!attachmentName.isEmpty()) {
            const QString att = env->TempPath(QStringLiteral("a.txt"));
            WriteFileBytes(att, "x");
            auto a = m->Attachments()->Add();
            a->SetName(attachmentName);
            a->ReadFromFile(att);
        }
        try {
            m->Update();
            m->Send(false);
            QFAIL("refused");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::InvalidParameter));
            QVERIFY(e.description.contains(QStringLiteral("control character")));
            // The description must not itself contain CR or LF, so the refused value cannot break
            // the error text into lines.
            QVERIFY(!e.description.contains(QLatin1Char('\n')) &&
                    !e.description.contains(QLatin1Char('\r')));
        }
        // Nothing may be queued after a refusal.
        QCOMPARE(s->QueuedCount(), 0);
    }

    // Messages built from the previous one's bytes equal GMime's own build,
    // for plain values and for every kind that must go through GMime.
    void builtMessagesMatchGMime_data() {
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fromAddress");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("importance");
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QString>("toName");
        QTest::addColumn<QStringList>("addresses");
        const QString owner = QStringLiteral("owner@example.org");
        const QStringList plain = {QStringLiteral("alpha@example.com"),
                                   QStringLiteral("B.Ravo+list_1@mail.example-two.net"),
                                   QStringLiteral("c!#$%&'*/=?^`{|}~@x.org")};
        // 60 and 61 'a's plus "@example.com.x" (14 characters) give addresses of 74 and 75
        // characters. After "To: " that is 78 and 79, on each side of the 78-character line length
        // RFC 5322 recommends.
        const QString at74 = QString(60, QLatin1Char('a')) + QStringLiteral("@example.com.x");
        const QString at75 = QString(61, QLatin1Char('a')) + QStringLiteral("@example.com.x");
        QTest::newRow("plain") << "List Owner" << owner << "News" << int(MsgImportance::Normal)
                               << ""
                               << "" << plain;
        QTest::newRow("encoded subject and name, high")
            << QString::fromUtf8("Jürgen Müller") << owner
            << QString::fromUtf8("Grüße, and a subject long enough to be folded by the builder "
                                 "onto a second line")
            << int(MsgImportance::High) << ""
            << "" << plain;
        QTest::newRow("low, attachment")
            << "" << owner << "s" << int(MsgImportance::Low) << "notes.txt"
            << "" << plain;
        QTest::newRow("line length edge") << "" << owner << "s" << int(MsgImportance::Normal) << ""
                                          << "" << QStringList{at74, at75, at74};
        QTest::newRow("addresses GMime changes or quotes")
            << "" << owner << "s" << int(MsgImportance::Normal) << ""
            << ""
            << QStringList{QStringLiteral("a@EXAMPLE.com"),
                           QString::fromUtf8("b@bücher.example"),
                           QString::fromUtf8("jörg@example.com"),
                           QStringLiteral("a..b@x.org"),
                           QStringLiteral(".a@x.org"),
                           QStringLiteral("\"a b\"@x.org"),
                           QStringLiteral("a@x..org"),
                           QStringLiteral("plain@example.com")};
        QTest::newRow("recipient name") << "" << owner << "s" << int(MsgImportance::Normal) << ""
                                        << "Ann Example" << plain;
        QTest::newRow("long sender domain")
            << "" << QStringLiteral("o@") + QString(50, QLatin1Char('d')) + QStringLiteral(".org")
            << "s" << int(MsgImportance::Normal) << ""
            << "" << plain;
    }
    void builtMessagesMatchGMime() {
        QFETCH(QString, fromName);
        QFETCH(QString, fromAddress);
        QFETCH(QString, subject);
        QFETCH(int, importance);
        QFETCH(QString, attachment);
        QFETCH(QString, toName);
        QFETCH(QStringList, addresses);
        mailimpl::OutgoingMessage o;
        o.fromName = fromName;
        o.fromAddress = fromAddress;
        o.subject = subject;
        o.text = QString::fromUtf8("Hello,\r\nthe news: 5 € off.\r\n\r\n");
        o.importance = importance;
        if (!attachment.isEmpty())
            o.attachments.push_back({attachment, QByteArray("attached\n")});
        const QByteArray domain = fromAddress.section(QLatin1Char('@'), 1).toUtf8();
        qint64 when = 1700000000; // the Date changes from one message to the next
        int n = 0;
        // The same OutgoingMessage is reused with only `to` changed. Each build therefore follows
        // the previous one, and each must match the build made with the last argument false.
        for (const QString& a : addresses) {
            o.to = {{toName, a}};
            const QByteArray id = "m" + QByteArray::number(++n) + ".x.y@" + domain;
            const QByteArray fast = mailimpl::BuildMessageAt(o, when, id);
            QCOMPARE(WithFixedBoundary(fast),
                     WithFixedBoundary(mailimpl::BuildMessageAt(o, when, id, false)));
            QVERIFY(fast.contains("\r\nMessage-Id: <" + id + ">\r\n"));
            // A step of 61 seconds changes both the minute and the second of the next Date:
            // 1700000000, then 1700000061.
            when += 61;
        }
    }

    // Messages that differ only in their subject and text (merged for each
    // recipient) share one template where both are plain, and every one is
    // what GMime builds; the others go through GMime whole.
    void mergedMessagesMatchGMime_data() {
        QTest::addColumn<QString>("attachment");
        QTest::newRow("text only") << "";
        QTest::newRow("attachment") << "notes.txt";
    }
    // The list mixes plain subjects and texts with ones holding special characters, lengths one
    // character apart, bare LF, lone CR, DEL, non-ASCII and empty text. Plain and non-plain
    // messages alternate, so the builder switches between template and full build in both
    // directions.
    void mergedMessagesMatchGMime() {
        QFETCH(QString, attachment);
        const QString longLine = QString(900, QLatin1Char('x'));
        const QList<std::pair<QString, QString>> messages = {
            {"News for Anna", "Dear Anna,\r\nsee you.\r\n\r\n"},
            {"News for Bo", "Dear Bo,\r\nsee you.\r\n\r\n"},
            {"(Re:) \"quoted\" <x> & more; a=b, c: d!", "Dear Cy,\r\n\ttabbed\r\n"},
            {QString(61, QLatin1Char('s')), longLine + "\r\n"},
            {QString(62, QLatin1Char('s')), longLine + "x\r\n"},
            {"two  spaces", "From here\r\n"},
            {" leading", "line\nbare LF\r\n"},
            {"=?utf-8?q?x?=", "end without line break"},
            {QString::fromUtf8("Grüße"), QString::fromUtf8("Dear Jürgen,\r\n")},
            {"Back to plain", ".\r\n..dots\r\n \r\n"},
            {"Control inside", "abcdefg\x7fh\r\n"},
            {"Lone CR inside", "abcdef\rghijkl\r\n"},
            {"Plain again", QString::fromUtf8("price 5 \u20ac only\r\n")},
            {"Same again", "Dear Bo,\r\nsee you.\r\n\r\n"},
            {"Last", ""},
        };
        mailimpl::OutgoingMessage o;
        o.fromName = QStringLiteral("List Owner");
        o.fromAddress = QStringLiteral("owner@example.org");
        if (!attachment.isEmpty())
            o.attachments.push_back({attachment, QByteArray("attached\n")});
        qint64 when = 1700000000;
        int n = 0;
        // Only subject, text and recipient change between builds; sender and attachment stay
        // fixed.
        for (const auto& [subject, text] : messages) {
            o.subject = subject;
            o.text = text;
            o.to = {{QString(), QStringLiteral("r%1@example.com").arg(n)}};
            const QByteArray id = "m" + QByteArray::number(++n) + ".x.y@example.org";
            const QByteArray fast = mailimpl::BuildMessageAt(o, when, id);
            QCOMPARE(WithFixedBoundary(fast),
                     WithFixedBoundary(mailimpl::BuildMessageAt(o, when, id, false)));
            when += 61;
        }
    }

    // The error for an unreadable attachment must name the file it tried to read.
    void attachmentThatCannotBeReadFails() {
        auto s = LogonLocal();
        auto a = s->Outbox()->Messages()->Add()->Attachments()->Add();
        try {
            a->ReadFromFile(env->TempPath(QStringLiteral("missing.bin")));
            QFAIL("missing file");
        } catch (const MailError& e) {
            QVERIFY(e.description.contains(QStringLiteral("missing.bin")));
        }
    }

    // An "EX:" address cannot be resolved, and Resolve throws instead of leaving it unresolved.
    void exAddressIsNotResolved() {
        auto s = LogonLocal();
        auto r = s->Outbox()->Messages()->Add()->Recipients()->Add();
        r->SetAddress(QStringLiteral("EX:/o=Org/cn=someone"));
        QVERIFY_THROWS_EXCEPTION(MailError, r->Resolve());
    }

    void sendmailTransport() {
        // A sendmail stand-in that records its arguments and input.
        const QString log = env->TempPath(QStringLiteral("sendmail.log"));
        const QString script = env->TempPath(QStringLiteral("sendmail"));
        // The script writes each argument on its own line to the log and its standard input to log
        // + ".msg". When any argument contains "fail@" it prints "unknown user" to stderr and
        // exits with 67.
        WriteFileBytes(script,
                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                           log.toUtf8() + "'\ncat > '" + log.toUtf8() +
                           ".msg'\n"
                           "case \"$*\" in *fail@*) echo 'unknown user' >&2; exit 67;; esac\n");
        // The script must be executable by its owner for the transport to run it.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Profile p = LocalProfile(QStringLiteral("SM"), Maildir());
        p.transport.type = QStringLiteral("Sendmail");
        p.transport.command = script;
        WriteProfile(p);
        Session s;
        s.Logon(QStringLiteral("SM"), false);
        auto send = [&](const QString& to) {
            auto m = s.Outbox()->Messages()->Add();
            m->SetSubject(QStringLiteral("S"));
            m->SetText(QStringLiteral("T"));
            m->Recipients()->Add()->SetAddress(to);
            m->Update();
            m->Send(false);
        };
        // The recipient begins with "-oQ". It must come after "--" so that it is read as an
        // address, while "-f" carries the sender's address.
        send(QStringLiteral("SMTP:-oQ/tmp/x@example.org"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{"-oi", "-f", "owner@example.org", "--", "-oQ/tmp/x@example.org"}));
        QFile msg(log + QStringLiteral(".msg"));
        QVERIFY(msg.open(QIODevice::ReadOnly));
        const QByteArray body = msg.readAll();
        QVERIFY(body.contains("To: -oQ/tmp/x@example.org\n"));
        // The message handed to sendmail has bare LF line ends, with no CR at all.
        QVERIFY(!body.contains('\r'));
        // A successful sendmail run leaves nothing queued.
        QCOMPARE(s.QueuedCount(), 0);
        try {
            send(QStringLiteral("SMTP:fail@example.org"));
            QFAIL("sendmail failed");
        } catch (const MailError& e) {
            // A non-zero exit fails the send. The description must hold the program's stderr and
            // its exit code, and the message stays queued, giving the count of 1 below.
            QVERIFY(e.description.contains(QStringLiteral("unknown user")));
            QVERIFY(e.description.contains(QStringLiteral("exit code 67")));
        }
        QCOMPARE(s.QueuedCount(), 1);
    }
};

ROSTREL_TEST_MAIN(tst_MailLayer)
#include "tst_maillayer.moc"
