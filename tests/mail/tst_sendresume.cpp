// A send run over a list as a responsible mailer does it, against real SMTP
// servers: the send log and resuming a run that was killed (each address
// gets the message once), recipients refused for good skipped and logged,
// the sending limits seen in the log's times, the List-Unsubscribe header,
// and several connections at once, also when they fail one by one.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/SettingsStore.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/send/SendListMail.h"
#include "core/send/SendLog.h"
#include "gui/app/frmMain.h"
#include "gui/mail/SendCommand.h"
#include "gui/mail/frmSendMail.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

MessageDraft Draft() {
    MessageDraft d;
    d.subject = QStringLiteral("News");
    d.body = QStringLiteral("Hello\r\n");
    return d;
}

// Reads the list file named in the environment and sends Draft() to it with
// the profile named there; the parent kills this process in the middle.
// A child's start: the password from the environment, the list file's
// entries in the list, the session logged on with the profile named there.
// False when the list file cannot be read.
bool SetUpChild(const QString& listPath) {
    SetKeyringEnabled(false);
    const QString password = qEnvironmentVariable("ROSTREL_CHILD_PASSWORD");
    SetPasswordPrompter([password](const QString&) { return std::optional<QString>(password); });
    QFile f(listPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            AddressList().Insert(QString::fromUtf8(line.trimmed()));
    MailSession() = std::make_shared<Session>();
    MailSession()->Logon(qEnvironmentVariable("ROSTREL_CHILD_PROFILE"), false);
    return true;
}

int RunSendChild() {
    const QString listPath = qEnvironmentVariable("ROSTREL_CHILD_LIST");
    if (!SetUpChild(listPath))
        return 2;
    TextProgress progress;
    SendListOptions options;
    options.listPath = listPath;
    SendListMail(Draft(), AddressList(), progress, options);
    return 0;
}

// Answers Yes to every question (the resume question among them).
class YesToAll : public MessageBoxPresenter {
public:
    int Present(const QString&, int, const QString&) override { return MsgResult::Yes; }
};

// Runs inside a mount namespace where the profile's store (the Outbox and
// the send logs) is a small file system of its own: fills it up but for
// ROSTREL_CHILD_ROOM bytes, sends (every recipient deferred once, so each
// message goes into the Outbox until the disk is full), frees the disk,
// then does what the next Send Mail does (the Outbox delivered, the rest
// resumed) and delivers what that run queued. Prints each run's summary.
int RunDiskFullChild() {
    SetMessageBoxPresenter(std::make_unique<YesToAll>());
    const QString listPath = qEnvironmentVariable("ROSTREL_CHILD_LIST");
    const QString store = qEnvironmentVariable("ROSTREL_CHILD_STORE");
    if (!SetUpChild(listPath))
        return 2;
    MailSession()->QueuedCount(); // the Outbox exists before the disk fills

    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(store).constData(), &fs) != 0)
        return 3;
    const qint64 room = qEnvironmentVariable("ROSTREL_CHILD_ROOM").toLongLong();
    const qint64 fill = qint64(fs.f_bavail) * qint64(fs.f_frsize) - room;
    const QString fillerPath = store + QStringLiteral("/filler");
    QFile filler(fillerPath);
    if (fill <= 0 || !filler.open(QIODevice::WriteOnly) ||
        filler.write(QByteArray(fill, 'x')) != fill || !filler.flush())
        return 4;
    filler.close();

    TextProgress progress;
    SendListOptions options;
    options.listPath = listPath;
    std::printf("first: %s\n",
                qPrintable(SendListMail(Draft(), AddressList(), progress, options).statusText));
    QFile::remove(fillerPath);
    MailSession()->DeliverQueued();
    if (!OfferResume(Draft(), AddressList(), &options) || !options.resume)
        return 5;
    std::printf("resumed: %s\n",
                qPrintable(SendListMail(Draft(), AddressList(), progress, options).statusText));
    MailSession()->DeliverQueued();
    std::printf("left in the Outbox: %lld\n", qlonglong(MailSession()->QueuedCount()));
    std::fflush(stdout);
    // The program's own end: log off before the session goes.
    MailSession()->Logoff();
    MailSession().reset();
    return 0;
}

} // namespace

class tst_SendResume : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    QHash<QString, QString> srv;
    PasswordScript passwords;
    StoredMessages stored;
    QStringList texts;

    Profile FixtureProfile() {
        return SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")), QStringLiteral("STARTTLS"),
                               srv.value(QStringLiteral("SMTP_PORT")).toInt());
    }
    Profile OwnProfile(int port) {
        return SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")), QStringLiteral("STARTTLS"),
                               port);
    }
    void LogOn(const Profile& p) { LogOnWithProfile(p); }
    void UseOwnServer() { stored.All(env->TempPath(QStringLiteral("own-out"))); }
    // The recipients of each message the server took since the test began.
    QStringList NewRecipients() { return stored.Recipients(); }
    QByteArray LastMessage() {
        const QList<StoredMessage> all = stored.Messages();
        return all.isEmpty() ? QByteArray() : all.last().data;
    }
    static QStringList Addresses(const QString& prefix, int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("%1%2@example.com").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }
    void SetList(const QStringList& entries) {
        for (const QString& e : entries)
            AddressList().Insert(e);
    }
    QString LogDir() const { return SendLogPathFor(MailSession()->OutboxPath()); }
    // The only send log of the test.
    SendLogState OnlyLog() {
        const QStringList logs =
            QDir(LogDir()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
        [&] { QCOMPARE(logs.size(), 1); }();
        return ReadSendLog(LogDir() + QLatin1Char('/') + logs.value(0)).value_or(SendLogState{});
    }
    // The recipients of the messages waiting in the Outbox.
    QStringList QueuedRecipients() {
        QStringList out;
        auto messages = MailSession()->Outbox()->Messages();
        for (MessagePtr m = messages->GetFirst(); m; m = messages->GetNext())
            out << m->Recipients()->Item(1)->AddressEntry()->Address();
        return out;
    }
    // What the log says about one address, a line per record.
    static QString LogLinesFor(const SendLogState& log, const QString& address) {
        QString out;
        for (const SendLogState::Event& e : log.events)
            if (e.address == address)
                out += e.time.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + e.kind +
                       QLatin1Char(' ') + e.reply + QLatin1Char('\n');
        return out;
    }
    // What a child of this test program (`mode`) reads: the list file, the
    // profile and the server's password.
    QProcessEnvironment ChildEnvironment(const QString& mode, const QString& listPath,
                                         const QString& profile) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(mode, QStringLiteral("1"));
        e.insert(QStringLiteral("ROSTREL_CHILD_LIST"), listPath);
        e.insert(QStringLiteral("ROSTREL_CHILD_PROFILE"), profile);
        e.insert(QStringLiteral("ROSTREL_CHILD_PASSWORD"),
                 srv.value(QStringLiteral("SMTP_PASSWORD")));
        return e;
    }
    // Send Mail of `draft` asks nothing before its run.
    void VerifyNothingAsked(const MessageDraft& draft, SendListOptions& options) {
        env->boxes->shown.clear();
        QVERIFY(OfferResume(draft, AddressList(), &options));
        QVERIFY(env->boxes->shown.isEmpty());
    }
    static void VerifyNoRepeats(const QStringList& got) {
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(!srv.isEmpty(), "the mail server fixture did not run");
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(srv.value(QStringLiteral("SMTP_PASSWORD")));
        form = env->OpenMainWindow(false);
        texts.clear();
        SetSendProgressObserver([this](frmSendMail& d) { texts.append(d.lblUpdate->text()); });
        stored.From(srv.value(QStringLiteral("SMTP_OUT")));
    }
    void cleanup() {
        SetSendProgressObserver(nullptr);
        PasswordScript::Uninstall();
        MailSession().reset();
        env.reset();
    }

    // The program is killed (SIGKILL) while the server holds the reply to
    // a message it stored: the log says "sending" for that address and
    // nothing more. Resuming asks with the counts, names the address in
    // doubt and offers to include it (off by default); the resumed run
    // writes its doubt record, sends to the addresses not reached, and its
    // summary names the one in doubt. Left out, every address gets the
    // message exactly once; included, the one in doubt gets it again.
    void killedRunResumedSendsEachOnce_data() {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<bool>("includeDoubt");
        QTest::newRow("one command at a time") << QStringList() << false;
        QTest::newRow("pipelining") << QStringList{QStringLiteral("--pipelining")} << false;
        QTest::newRow("pipelining, in doubt included")
            << QStringList{QStringLiteral("--pipelining")} << true;
    }
    void killedRunResumedSendsEachOnce() {
        QFETCH(QStringList, serverOptions);
        QFETCH(bool, includeDoubt);
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        UseOwnServer();
        OwnSmtpServer server;
        QVERIFY(server.Start(port, stored.Dir(),
                             serverOptions + QStringList{QStringLiteral("--hold")}));
        const Profile p = OwnProfile(port);
        WriteProfile(p);
        const QString held = QStringLiteral("hold@example.com");
        const QStringList list = Addresses(QStringLiteral("a"), 10) + QStringList{held} +
                                 Addresses(QStringLiteral("z"), 10);
        const QString listPath =
            env->WriteFile(QStringLiteral("list.txt"), list.join(QLatin1Char('\n')).toUtf8());

        QProcess child;
        child.setProcessEnvironment(
            ChildEnvironment(QStringLiteral("ROSTREL_SEND_CHILD"), listPath, p.name));
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.Said("held") == 1, 60000);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(NewRecipients(), list.mid(0, 11));

        LogOn(p);
        SetList(list);
        env->boxes->answers.enqueue(MsgResult::Yes);
        env->boxes->checks.enqueue(includeDoubt);
        SendListOptions options;
        options.listPath = listPath;
        QVERIFY(OfferResume(Draft(), AddressList(), &options));
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("The last send to this list did not finish: 10 of 21 sent, 1 in "
                                "doubt (the program stopped while their messages were going "
                                "out; they may or may not have arrived). Send to the remaining "
                                "10?"));
        QCOMPARE(env->boxes->shown[0].checkText,
                 QStringLiteral("Also send to the address in doubt"));
        QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::YesNoCancel | MsgStyle::Question));
        QVERIFY(options.resume);
        QCOMPARE(options.resendInDoubt, includeDoubt);
        QVERIFY(options.resume->inDoubt.contains(held));

        TextProgress progress;
        const SendListResult result = SendListMail(Draft(), AddressList(), progress, options);
        QCOMPARE(result.sent, includeDoubt ? 11 : 10);
        // The summary names the address in doubt and what became of it.
        QCOMPARE(env->boxes->shown.size(), 2);
        QVERIFY2(env->boxes->shown[1].text.contains(QStringLiteral("\r\n") + held),
                 qPrintable(env->boxes->shown[1].text));
        QVERIFY(env->boxes->shown[1].text.contains(
            includeDoubt ? QStringLiteral("sent again:") : QStringLiteral("not sent again:")));
        QCOMPARE(result.statusText, includeDoubt
                                        ? QStringLiteral("Sending finished: 11 sent.")
                                        : QStringLiteral("Sending finished: 10 sent, 1 in doubt."));
        // The log says what the question said: a doubt record for it.
        const SendLogState log = OnlyLog();
        QVERIFY2(LogLinesFor(log, held).contains(QStringLiteral(" doubt ")),
                 qPrintable(LogLinesFor(log, held)));
        const QStringList got = NewRecipients();
        QStringList expected = list;
        if (includeDoubt)
            expected << held;
        std::sort(expected.begin(), expected.end());
        QStringList sorted = got;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, expected);
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QVERIFY(server.Stop());
    }

    // A run that finished complete is not started again without a word:
    // Send Mail asks, with the run's date and size, and No (the default)
    // sends nothing. A test send is never asked about.
    void completeRunAskedAboutAgain_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("savedList");
        QTest::newRow("No, list file") << int(MsgResult::No) << true;
        QTest::newRow("Yes, list file") << int(MsgResult::Yes) << true;
        QTest::newRow("No, list without a file") << int(MsgResult::No) << false;
    }
    void completeRunAskedAboutAgain() {
        QFETCH(int, answer);
        QFETCH(bool, savedList);
        LogOn(FixtureProfile());
        const QStringList list = Addresses(QStringLiteral("s"), 3);
        const QString listPath = savedList ? env->WriteFile(QStringLiteral("list.txt"),
                                                            list.join(QLatin1Char('\n')).toUtf8())
                                           : QString();
        SetList(list);
        TextProgress progress;
        // A test send before: never counted as a run of the list.
        QCOMPARE(SendTestMessage(Draft(), QStringLiteral("me@example.com"), progress).sent, 1);
        SendListOptions options;
        options.listPath = listPath;
        QVERIFY(OfferResume(Draft(), AddressList(), &options));
        QVERIFY(env->boxes->shown.isEmpty());
        const SendListResult first = SendListMail(Draft(), AddressList(), progress, options);
        QCOMPARE(first.sent, 3);
        QCOMPARE(first.statusText, QStringLiteral("Sending finished: 3 sent."));

        env->boxes->answers.enqueue(answer);
        QCOMPARE(OfferResume(Draft(), AddressList(), &options), answer == MsgResult::Yes);
        QCOMPARE(env->boxes->shown.size(), 1);
        const QString text = env->boxes->shown[0].text;
        QVERIFY2(
            text.startsWith(QStringLiteral("This message was already sent to this list on ")) &&
                text.endsWith(QStringLiteral(" (3 addresses). Send it to everyone again?")),
            qPrintable(text));
        QCOMPARE(env->boxes->shown[0].style,
                 int(MsgStyle::YesNo | MsgStyle::Question | MsgStyle::DefaultButton2));
        QVERIFY(!options.resume);
        // Another message to the same list asks nothing.
        MessageDraft other = Draft();
        other.subject = QStringLiteral("Other news");
        VerifyNothingAsked(other, options);
    }

    // A test send goes to the one address only, is logged as a test, and
    // a cancelled run of the same message to the list is still the one
    // offered for resuming.
    void testSendGoesToOneAddress() {
        LogOn(FixtureProfile());
        const QStringList list = Addresses(QStringLiteral("t"), 4);
        SetList(list);
        TextProgress progress;
        const SendListResult r =
            SendTestMessage(Draft(), QStringLiteral("me@example.com"), progress);
        QCOMPARE(r.statusText, QStringLiteral("Test message sent to me@example.com."));
        QCOMPARE(NewRecipients(), QStringList{QStringLiteral("me@example.com")});
        const SendLogState log = OnlyLog();
        QVERIFY(log.test);
        QVERIFY(log.complete);
        SendListOptions options;
        QVERIFY(OfferResume(Draft(), AddressList(), &options));
        QVERIFY(!options.resume);
        QVERIFY(env->boxes->shown.isEmpty());
    }

    // The disk that holds the Outbox and the send log fills up during a
    // run that keeps every deferred message in the Outbox: the next Send
    // Mail (the Outbox delivered, then the rest resumed) still gives every
    // address exactly one message. Needs a small file system of its own: a
    // tmpfs in a mount namespace (as root, or in a user namespace).
    void diskFullNeverDoubles() {
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        UseOwnServer();
        OwnSmtpServer server;
        QVERIFY(server.Start(port, stored.Dir(),
                             {QStringLiteral("--pipelining"), QStringLiteral("--defer-once")}));
        Profile p = OwnProfile(port);
        p.skipRefused = true;
        WriteProfile(p);
        const QString store = p.stores.front().path;
        // More messages than the disk holds, with or without the log's room.
        QStringList list;
        for (int i = 0; i < 600; ++i)
            list << QStringLiteral("once%1@example.com").arg(i, 3, 10, QLatin1Char('0'));
        const QString listPath =
            env->WriteFile(QStringLiteral("list.txt"), list.join(QLatin1Char('\n')).toUtf8());

        QProcess child;
        QProcessEnvironment e =
            ChildEnvironment(QStringLiteral("ROSTREL_DISKFULL_CHILD"), listPath, p.name);
        e.insert(QStringLiteral("ROSTREL_CHILD_STORE"), store);
        e.insert(QStringLiteral("ROSTREL_CHILD_ROOM"), QString::number(1400 * 1024));
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=8m tmpfs \"$ROSTREL_CHILD_STORE\" || exit 97; "
                           "cd \"$ROSTREL_CHILD_STORE\" && mkdir cur new tmp && exec \"$0\"");
        const QStringList namespaceArgs =
            ::geteuid() == 0 ? QStringList{QStringLiteral("-m")}
                             : QStringList{QStringLiteral("-r"), QStringLiteral("-m")};
        child.start(QStringLiteral("unshare"),
                    namespaceArgs + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script,
                                                QCoreApplication::applicationFilePath()});
        if (!child.waitForStarted())
            QSKIP("unshare is not available");
        QVERIFY(child.waitForFinished(300000));
        const QString said = QString::fromUtf8(child.readAll());
        if (child.exitCode() == 97 || said.contains(QStringLiteral("unshare: ")))
            QSKIP(qPrintable(QStringLiteral("no small file system of its own here: ") + said));
        QVERIFY2(
            child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            qPrintable(QStringLiteral("exit %1 (%2): %3")
                           .arg(child.exitCode())
                           .arg(child.exitStatus() == QProcess::NormalExit ? "normal" : "crashed")
                           .arg(said)));
        // The first run really ran into the full disk, with messages kept.
        QVERIFY2(said.contains(QStringLiteral("first: Sending stopped by an error: 0 sent")) &&
                     said.contains(QStringLiteral("kept in the Outbox")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("left in the Outbox: 0")), qPrintable(said));
        QStringList got = NewRecipients();
        std::sort(got.begin(), got.end());
        QStringList expected = list;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
        QVERIFY(server.Stop());
    }

    // Cancel ends a run that the next Send Mail offers to resume; No sends
    // to everyone again and closes the old run, Cancel sends nothing.
    void cancelledRunOffered_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("sentAfter");
        QTest::addColumn<bool>("savedList");
        QTest::newRow("Yes") << int(MsgResult::Yes) << 4 << true;
        QTest::newRow("No") << int(MsgResult::No) << 6 << true;
        QTest::newRow("Cancel") << int(MsgResult::Cancel) << 2 << true;
        QTest::newRow("Yes, list without a file") << int(MsgResult::Yes) << 4 << false;
    }
    void cancelledRunOffered() {
        QFETCH(int, answer);
        QFETCH(int, sentAfter);
        QFETCH(bool, savedList);
        LogOn(FixtureProfile());
        const QStringList list = Addresses(QStringLiteral("c"), 4);
        const QString listPath =
            env->WriteFile(QStringLiteral("list.txt"), list.join(QLatin1Char('\n')).toUtf8());
        SetList(list);
        class CancelAfter : public TextProgress {
        public:
            bool CancelRequested() override {
                return texts.size() && texts.last().endsWith("(2 of 4)");
            }
        } first;
        SendListOptions options;
        options.listPath = savedList ? listPath : QString();
        const SendListResult cancelled = SendListMail(Draft(), AddressList(), first, options);
        QCOMPARE(cancelled.statusText, QStringLiteral("Sending cancelled: 2 sent."));
        QCOMPARE(NewRecipients(), list.mid(0, 2));
        // The run's end is the log's last record: nothing of the addresses
        // it did not reach (their intents, say) comes after it.
        {
            QFile log(OnlyLog().path);
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
            QVERIFY2(lines.last().endsWith("\tend\tcancelled"), lines.last().constData());
        }

        env->boxes->answers.enqueue(answer);
        QCOMPARE(OfferResume(Draft(), AddressList(), &options), answer != MsgResult::Cancel);
        QCOMPARE(env->boxes->shown.value(0).text,
                 QStringLiteral("The last send to this list did not finish: 2 of 4 sent. Send to "
                                "the remaining 2?"));
        if (answer != MsgResult::Cancel) {
            TextProgress second;
            SendListMail(Draft(), AddressList(), second, options);
        }
        QCOMPARE(NewRecipients().size(), sentAfter);
        // Only a changed message makes a new run: another body asks nothing.
        MessageDraft other = Draft();
        other.body = QStringLiteral("Something else\r\n");
        VerifyNothingAsked(other, options);
    }

    // With SkipRefused a recipient refused for good (550) is skipped and
    // logged with the server's reply, one refused for now (451) waits in
    // the Outbox, and the run goes on; its summary offers to remove the
    // refused address from the list.
    void refusedSkippedAndLogged_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("remove them") << int(MsgResult::Yes);
        QTest::newRow("keep them") << int(MsgResult::No);
    }
    void refusedSkippedAndLogged() {
        QFETCH(int, answer);
        Profile p = FixtureProfile();
        p.skipRefused = true;
        LogOn(p);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), QStringLiteral("0"));
        const QStringList list = {
            QStringLiteral("alpha@example.com"), QStringLiteral("reject@example.com"),
            QStringLiteral("defer@example.com"), QStringLiteral("omega@example.com")};
        SetList(list);
        form->txtEmailSubject->setText(QStringLiteral("S"));
        form->txtEmailBody->setPlainText(QStringLiteral("B"));
        env->boxes->answers.enqueue(answer);

        SendListMail();

        QCOMPARE(NewRecipients(), QStringList({QStringLiteral("alpha@example.com"),
                                               QStringLiteral("omega@example.com")}));
        QCOMPARE(QueuedRecipients(), QStringList{QStringLiteral("defer@example.com")});
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox& box = env->boxes->shown[0];
        QVERIFY2(box.style == int(MsgStyle::YesNo | MsgStyle::Question), qPrintable(box.text));
        const QStringList lines = box.text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("2 sent, 1 refused, 1 kept in the Outbox"));
        QVERIFY2(lines.value(1).contains(QStringLiteral("reject@example.com")) &&
                     lines.value(1).contains(QStringLiteral("550")),
                 qPrintable(box.text));
        QCOMPARE(lines.last(),
                 QStringLiteral("Do you want to remove the refused addresses from the list?"));

        const SendLogState log = OnlyLog();
        QVERIFY(log.finished);
        QCOMPARE(log.refused, QSet<QString>{QStringLiteral("reject@example.com")});
        QCOMPARE(log.queued, QSet<QString>{QStringLiteral("defer@example.com")});
        QCOMPARE(log.accepted, (QSet<QString>{QStringLiteral("alpha@example.com"),
                                              QStringLiteral("omega@example.com")}));
        for (const SendLogState::Event& e : log.events)
            if (e.kind == QLatin1String("refused"))
                QVERIFY2(e.reply.contains(QStringLiteral("550 5.1.1")), qPrintable(e.reply));
            else if (e.kind == QLatin1String("accepted"))
                QVERIFY2(e.reply.startsWith(QStringLiteral("250")), qPrintable(e.reply));

        QStringList left;
        for (qsizetype i = 0; i < AddressList().Count(); ++i)
            left << AddressList().At(i);
        QStringList want = list;
        if (answer == MsgResult::Yes)
            want.removeAll(QStringLiteral("reject@example.com"));
        left.sort();
        want.sort();
        QCOMPARE(left, want);
        QCOMPARE(App().ListChanged, answer == MsgResult::Yes);
    }

    // The sending limits spread the messages evenly: the log's "sending"
    // times lie at least the allowed interval apart, and a pause of half a
    // second or more shows in the dialog with its end.
    void limitsSpaceTheMessages_data() {
        QTest::addColumn<int>("perMinute");
        QTest::addColumn<int>("perHour");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("600 a minute") << 600 << 0 << 100;
        QTest::newRow("6000 an hour") << 0 << 6000 << 600;
        QTest::newRow("both, the hour stricter") << 1200 << 6000 << 600;
    }
    void limitsSpaceTheMessages() {
        QFETCH(int, perMinute);
        QFETCH(int, perHour);
        QFETCH(int, intervalMs);
        Profile p = FixtureProfile();
        p.maxPerMinute = perMinute;
        p.maxPerHour = perHour;
        LogOn(p);
        const QStringList list = Addresses(QStringLiteral("t"), 3);
        SetList(list);
        form->txtEmailSubject->setText(QStringLiteral("S"));
        form->txtEmailBody->setPlainText(QStringLiteral("B"));

        SendListMail();

        QCOMPARE(NewRecipients(), list);
        QVector<QDateTime> times;
        for (const SendLogState::Event& e : OnlyLog().events)
            if (e.kind == QLatin1String("sending"))
                times << e.time;
        QCOMPARE(times.size(), 3);
        for (int i = 1; i < times.size(); ++i) {
            const qint64 gap = times[i - 1].msecsTo(times[i]);
            QVERIFY2(gap >= intervalMs, qPrintable(QString::number(gap)));
        }
        const bool paused = std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(QStringLiteral("Pausing for the sending limit until "));
        });
        QCOMPARE(paused, intervalMs >= 500);
    }

    // List-Unsubscribe names the sender address as a mailto URI that asks
    // for removal; what is not a plain URI character is percent-encoded.
    // No List-Unsubscribe-Post: that needs an https URI.
    void listUnsubscribeHeader_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("off") << false << "owner@example.org" << QByteArray();
        QTest::newRow("plain") << true << "owner@example.org"
                               << QByteArray("<mailto:owner@example.org?subject=remove>");
        QTest::newRow("URI characters encoded")
            << true << "list+news?x&y@example.org"
            << QByteArray("<mailto:list%2Bnews%3Fx%26y@example.org?subject=remove>");
    }
    void listUnsubscribeHeader() {
        QFETCH(bool, on);
        QFETCH(QString, sender);
        QFETCH(QByteArray, header);
        Profile p = FixtureProfile();
        p.listUnsubscribe = on;
        p.senderAddress = sender;
        LogOn(p);
        SetList({QStringLiteral("reader@example.com")});
        form->txtEmailSubject->setText(QStringLiteral("S"));
        form->txtEmailBody->setPlainText(QStringLiteral("B"));

        SendListMail();

        QCOMPARE(NewRecipients(), QStringList{QStringLiteral("reader@example.com")});
        const QByteArray m = LastMessage();
        const QByteArray head = m.left(m.indexOf("\r\n\r\n") + 2);
        if (header.isEmpty())
            QVERIFY(!head.contains("List-Unsubscribe"));
        else
            QVERIFY2(head.contains("\r\nList-Unsubscribe: " + header + "\r\n"), head.constData());
        QVERIFY(!head.contains("List-Unsubscribe-Post"));
    }

    // Several connections at once: each address once. When the server
    // drops every connection once it has confirmed its third message (the
    // envelope pipelined behind it gets no reply), the addresses of a
    // failed connection go to the others; once none is left the message in
    // hand waits in the Outbox, the rest waits for the resumed run, and in
    // the end every address has had its message exactly once.
    void severalConnections_data() {
        QTest::addColumn<int>("dropAfter");
        QTest::newRow("steady") << 0;
        QTest::newRow("each dropped after 3") << 3;
    }
    void severalConnections() {
        QFETCH(int, dropAfter);
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        UseOwnServer();
        OwnSmtpServer server;
        QStringList serverOptions{QStringLiteral("--pipelining")};
        if (dropAfter)
            serverOptions << QStringLiteral("--drop-after") << QString::number(dropAfter);
        QVERIFY(server.Start(port, stored.Dir(), serverOptions));
        Profile p = OwnProfile(port);
        p.connections = 3;
        LogOn(p);
        const QStringList list = Addresses(QStringLiteral("m"), 24);
        const QString listPath =
            env->WriteFile(QStringLiteral("list.txt"), list.join(QLatin1Char('\n')).toUtf8());
        SetList(list);

        SendListOptions options;
        options.listPath = listPath;
        int runs = 0;
        do {
            env->boxes->answers.enqueue(MsgResult::Yes);
            QVERIFY(OfferResume(Draft(), AddressList(), &options));
            if (runs > 0 && !options.resume)
                break; // every address is accounted for: sent, or kept in the Outbox
            QCOMPARE(bool(options.resume), runs > 0);
            TextProgress progress;
            SendListMail(Draft(), AddressList(), progress, options);
            const QStringList got = NewRecipients();
            const QStringList queued = QueuedRecipients();
            VerifyNoRepeats(got + queued);
            ++runs;
        } while (dropAfter && runs < 10 &&
                 NewRecipients().size() + QueuedRecipients().size() < list.size());
        if (!dropAfter)
            QCOMPARE(runs, 1);
        const SendLogState log = OnlyLog();
        QVERIFY(log.finished);
        for (int i = 0; i < 10 && MailSession()->QueuedCount() > 0; ++i) {
            try {
                MailSession()->DeliverNow();
            } catch (const MailError&) {
                // a dropped connection: the rest stays queued for the next try
            }
        }
        // Every address has had its message exactly once. The one exception
        // is a message the log has in doubt (its data went out whole, the
        // connection broke before the reply): the server may or may not
        // have it, and it is never sent again, so it arrived at most once.
        const QStringList got = NewRecipients();
        VerifyNoRepeats(got);
        const QSet<QString> arrived(got.begin(), got.end());
        for (const QString& address : list)
            QVERIFY2(arrived.contains(address) || log.inDoubt.contains(address),
                     qPrintable(address + QStringLiteral(" never arrived; the send log says:\n") +
                                LogLinesFor(log, address)));
        QCOMPARE(arrived - QSet<QString>(list.begin(), list.end()), QSet<QString>());
        if (!dropAfter)
            QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(server.Stop());
    }
};

ROSTREL_TEST_MAIN(tst_SendResume, {"ROSTREL_SEND_CHILD", RunSendChild},
                  {"ROSTREL_DISKFULL_CHILD", RunDiskFullChild})

#include "tst_sendresume.moc"
