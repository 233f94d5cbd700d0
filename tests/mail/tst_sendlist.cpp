// Send Mail against the real SMTP test server: one message per valid entry,
// the command's questions and logon, the dialog's progress and Cancel,
// delivery of the queue after a complete run and before the list, the
// server going away in the middle of a run, vanished attachments, bodies in
// every character set, entries that are not one address, and recipients
// chosen in the address books.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/NetworkWait.h"
#include "core/base/Operation.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/Backend.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/send/SendListMail.h"
#include "gui/app/frmMain.h"
#include "gui/compose/frmAttachments.h"
#include "gui/mail/SendCommand.h"
#include "gui/mail/frmSendMail.h"
#include "core/base/Constants.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kNoSubject =
    QStringLiteral("This message has no subject. Are you sure you want to send it?");
const QString kBlank = QStringLiteral("This message is blank.  Are you sure you want to send it?");
const QString kLogging = QStringLiteral("Logging on to mail service...");
const QString kEach = QStringLiteral("Sending message to each address...");

} // namespace

class tst_SendList : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    QHash<QString, QString> srv;
    PasswordScript passwords;
    QStringList texts; // every progress text, in order
    std::function<void(frmSendMail&)> onProgress;
    StoredMessages stored; // what the server in use accepts

    Profile SmtpProfile(int port) {
        return SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")), QStringLiteral("STARTTLS"),
                               port);
    }
    Profile FixtureProfile() { return SmtpProfile(srv.value(QStringLiteral("SMTP_PORT")).toInt()); }
    void LogOn(const Profile& p) { LogOnWithProfile(p); }
    // Messages the server accepted since the test began, in order.
    QList<StoredMessage> NewMessages() { return stored.Messages(); }
    QStringList NewRecipients() { return stored.Recipients(); }
    void SetMessage(const QString& subject, const QString& body) {
        form->txtEmailSubject->setText(subject);
        form->txtEmailBody->setPlainText(body);
    }
    void SetList(const QStringList& entries) {
        for (const QString& e : entries)
            AddressList().Insert(e);
    }
    QString Attach(const QString& name, const QByteArray& bytes) {
        const QString path = env->TempPath(name);
        WriteFileBytes(path, bytes);
        env->chooser->fileAnswers.enqueue({true, path});
        Attachments().AddFile();
        return path;
    }
    // A queued message in the profile's Outbox, as an earlier failed run leaves it.
    void PutQueued(const Profile& p, const QByteArray& to, const QString& name = "queued.1") {
        PutMessage(
            OutboxPathFor(p), name,
            QueuedFile(to, SimpleMessage("owner@example.org", to, "Queued").replace("\n", "\r\n")),
            "new");
    }
    // The box that lists the entries the run skipped.
    void VerifySkippedBox(const ShownBox& box, const QStringList& lines) {
        QCOMPARE(box.style, int(MsgStyle::Exclamation));
        QCOMPARE(box.text.split(QStringLiteral("\r\n")), lines);
    }
    void VerifyErrorBox(long number, const QString& inDescription) {
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox& box = env->boxes->shown.first();
        QCOMPARE(box.style, int(MsgStyle::Critical));
        QVERIFY(box.text.startsWith(
            QStringLiteral("An error occurred while trying to send mail.\r\n")));
        // The support address stands alone on the third line.
        QCOMPARE(box.text.split(QStringLiteral("\r\n")).mid(1, 3),
                 (QStringList{QStringLiteral("Please report the following information to"),
                              kSupportEmail, QString()}));
        QVERIFY(box.text.contains(QStringLiteral("\r\nError Location: SendListMail\r\n")));
        QVERIFY2(box.text.contains(QStringLiteral("\r\nError Number: %1\r\n").arg(number)),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(inDescription), qPrintable(box.text));
    }
    bool DialogGone() const { return form->findChildren<frmSendMail*>().isEmpty(); }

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
        onProgress = nullptr;
        SetSendProgressObserver([this](frmSendMail& d) {
            texts.append(d.lblUpdate->text());
            if (onProgress)
                onProgress(d);
        });
        stored.From(srv.value(QStringLiteral("SMTP_OUT")));
    }
    void cleanup() {
        SetSendProgressObserver(nullptr);
        SetRecipientChooser(nullptr);
        PasswordScript::Uninstall();
        netwait::SetLimits({});
        App().CancelRequested = false;
        if (AttachmentFiles().size())
            Attachments().RemoveAllFiles();
        MailSession().reset();
        SelectedRecipients().reset();
        env.reset();
    }

    // One message per valid entry, each naming only its own recipient, with
    // the subject, the body and two line breaks, the importance, the
    // attachment and the headers of a proper message.
    void sendsOneMessageToEachValidEntry() {
        LogOn(FixtureProfile());
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Urgency"), QStringLiteral("2"));
        SetList({QStringLiteral("alpha@example.com"), QStringLiteral("bravo-no-address"),
                 QStringLiteral("charlie@example.com"), QStringLiteral("SMTP:delta@example.com")});
        SetMessage(QString::fromUtf8("Grüße from the list"), QStringLiteral("Hello\nWorld"));
        Attach(QStringLiteral("notes.txt"), "attached text\n");

        SendListMail();

        QCOMPARE(texts, QStringList({kLogging, kEach,
                                     QStringLiteral("Sending message to each address (1 of 4)"),
                                     QStringLiteral("Sending message to each address (3 of 4)"),
                                     QStringLiteral("Sending message to each address (4 of 4)")}));
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(DialogGone());
        const QList<StoredMessage> got = NewMessages();
        QCOMPARE(got.size(), 3);
        const QStringList want = {QStringLiteral("alpha@example.com"),
                                  QStringLiteral("charlie@example.com"),
                                  QStringLiteral("delta@example.com")};
        QSet<QByteArray> ids;
        for (int i = 0; i < 3; ++i) {
            const QByteArray& m = got[i].data;
            QCOMPARE(got[i].rcpts, QStringList{want[i]});
            QVERIFY2(m.contains("\r\nTo: " + want[i].toUtf8() + "\r\n"), m.constData());
            for (const QString& other : want)
                if (other != want[i])
                    QVERIFY(!m.contains(other.toUtf8()));
            QVERIFY(m.startsWith("From: List Owner <owner@example.org>\r\n") ||
                    m.contains("\r\nFrom: List Owner <owner@example.org>\r\n"));
            QVERIFY(m.contains("\r\nSubject: =?UTF-8?"));
            QVERIFY(m.startsWith("Date: ") || m.contains("\r\nDate: "));
            QVERIFY(m.contains("\r\nMIME-Version: 1.0\r\n"));
            QVERIFY(m.contains("\r\nImportance: high\r\n"));
            QVERIFY(m.contains("charset=utf-8"));
            QVERIFY(m.contains("filename=notes.txt") || m.contains("filename=\"notes.txt\""));
            QVERIFY(m.contains(QByteArray("attached text\n").toBase64()));
            const qsizetype mid = m.indexOf("\r\nMessage-Id: <");
            QVERIFY(mid >= 0);
            ids.insert(m.mid(mid, m.indexOf('\n', mid + 2) - mid));
            mailimpl::MessageData d;
            d.headers = m.left(m.indexOf("\r\n\r\n") + 2);
            mailimpl::ParseHeaders(d);
            QCOMPARE(d.subject, QString::fromUtf8("Grüße from the list"));
            QCOMPARE(mailimpl::ExtractText(m), QStringLiteral("Hello\r\nWorld\r\n\r\n"));
        }
        QCOMPARE(ids.size(), 3);
        QCOMPARE(MailSession()->QueuedCount(), 0);
    }

    // A password not given at logon is asked for when the send's first
    // connection needs it, on the window's thread while the connection
    // waits aside; the send then goes on as usual.
    void passwordAskedAtFirstConnection() {
        passwords.queue << std::nullopt; // Cancel at the logon's prompt
        LogOn(FixtureProfile());
        QVERIFY(!MailSession()->SendPasswordKnown());
        int asked = 0;
        bool onWindowThread = true;
        SetPasswordPrompter([&](const QString& prompt) -> std::optional<QString> {
            ++asked;
            onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
            if (!prompt.startsWith(QStringLiteral("Password for the outgoing mail server")))
                return std::nullopt;
            return srv.value(QStringLiteral("SMTP_PASSWORD"));
        });
        SetList({QStringLiteral("alpha@example.com"), QStringLiteral("bravo@example.com")});
        SetMessage(QStringLiteral("Asked late"), QStringLiteral("Hello"));

        SendListMail();

        QCOMPARE(asked, 1);
        QVERIFY(onWindowThread);
        QVERIFY2(env->boxes->shown.isEmpty(), qPrintable(env->boxes->shown.value(0).text));
        QCOMPARE(NewMessages().size(), 2);
        QVERIFY(MailSession()->SendPasswordKnown());
    }

    // Bodies reach the receiver as written, whichever characters they
    // hold: decoded by Python's mail parser from what the server stored.
    void bodyCharactersArriveIntact_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("ASCII") << QStringLiteral("Plain text, nothing else.");
        QTest::newRow("Latin-1 letters only") << QString::fromUtf8("Köln, Äpfel und süß");
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("5 € — Łódź, 東京, 🙂");
        QTest::newRow("mixed, long lines")
            << QString::fromUtf8("Grüße aus Köln\nPrix: 5 € ou 4,50 £\n") +
                   QString::fromUtf8("ß").repeated(120);
    }
    void bodyCharactersArriveIntact() {
        QFETCH(QString, body);
        LogOn(FixtureProfile());
        SetList({QStringLiteral("reader@example.com")});
        SetMessage(QStringLiteral("Charset"), body);

        SendListMail();

        QVERIFY(env->boxes->shown.isEmpty());
        const QList<StoredMessage> got = NewMessages();
        QCOMPARE(got.size(), 1);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, email, email.policy\n"
                                     "m = email.message_from_binary_file(sys.stdin.buffer, "
                                     "policy=email.policy.default)\n"
                                     "sys.stdout.buffer.write(m.get_body(('plain',)).get_content()"
                                     ".encode('utf-8'))\n")});
        QVERIFY(python.waitForStarted());
        python.write(got[0].data);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.exitCode(), 0);
        QString decoded = QString::fromUtf8(python.readAllStandardOutput());
        decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(decoded, body + QStringLiteral("\n\n"));
        QVERIFY(got[0].data.contains("charset=utf-8"));
    }

    // The command: questions for an empty subject or body, logon when there
    // is no session, and what an empty subject and body turn into.
    void sendCommand_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("focus");
        using R = QList<int>;
        QTest::newRow("no subject, No")
            << ""
            << "Body" << R{MsgResult::No} << QStringList{kNoSubject} << false << "txtEmailSubject";
        QTest::newRow("no subject, Cancel")
            << ""
            << "Body" << R{MsgResult::Cancel} << QStringList{kNoSubject} << false
            << "txtEmailSubject";
        QTest::newRow("blank, No")
            << "Subject"
            << "" << R{MsgResult::No} << QStringList{kBlank} << false << "txtEmailBody";
        QTest::newRow("no subject and blank, Yes Yes")
            << ""
            << "" << R{MsgResult::Yes, MsgResult::Yes} << QStringList{kNoSubject, kBlank} << true
            << "";
        QTest::newRow("filled") << "Subject"
                                << "Body" << R{} << QStringList{} << true << "";
    }
    void sendCommand() {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, sent);
        QFETCH(QString, focus);
        const Profile p = FixtureProfile();
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        SetList({QStringLiteral("only@example.com")});
        SetMessage(subject, body);
        form->show();
        QApplication::setActiveWindow(form);
        for (int a : answers)
            env->boxes->answers.enqueue(a);

        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSend")));

        QStringList asked;
        for (const ShownBox& b : env->boxes->shown) {
            QCOMPARE(b.style, int(MsgStyle::YesNoCancel | MsgStyle::Question));
            asked << b.text;
        }
        QCOMPARE(asked, questions);
        QCOMPARE(bool(MailSession()), sent); // the logon comes after the questions
        QVERIFY(App().ToolbarHoverEnabled);
        if (!focus.isEmpty())
            QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                     : QString(),
                         focus);
        const QList<StoredMessage> got = NewMessages();
        QCOMPARE(got.size(), sent ? 1 : 0);
        if (!sent)
            return;
        // The run's summary stays in the status bar.
        QCOMPARE(GetStatusText(), QStringLiteral("Sending finished: 1 sent."));
        QVERIFY(!QApplication::overrideCursor());
        mailimpl::MessageData d;
        d.headers = got[0].data.left(got[0].data.indexOf("\r\n\r\n") + 2);
        mailimpl::ParseHeaders(d);
        // A subject of one space goes out as a Subject header with a blank value.
        QVERIFY(got[0].data.contains("\r\nSubject: "));
        QCOMPARE(d.subject.trimmed(), subject);
        QCOMPARE(mailimpl::ExtractText(got[0].data), body + QStringLiteral("\r\n\r\n"));
        QVERIFY(!got[0].data.contains("Importance:")); // Urgency 1: normal
    }

    // Cancel stops the run before the next address and skips DeliverNow;
    // a complete run delivers the queue when SendNow is 1.
    void cancelAndSendNow_data() {
        QTest::addColumn<QString>("sendNow");
        QTest::addColumn<QString>("cancelAt");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<int>("queuedAfter");
        const QString a = QStringLiteral("a@example.com"), b = QStringLiteral("b@example.com"),
                      c = QStringLiteral("c@example.com"), q = QStringLiteral("queued@example.com");
        QTest::newRow("SendNow 0") << "0"
                                   << "" << QStringList{a, b, c} << 1;
        QTest::newRow("SendNow 1") << "1"
                                   << "" << QStringList{a, b, c, q} << 0;
        QTest::newRow("cancel while logging on") << "1" << kLogging << QStringList{} << 1;
        QTest::newRow("cancel after the first")
            << "1"
            << "Sending message to each address (1 of 3)" << QStringList{a} << 1;
    }
    void cancelAndSendNow() {
        QFETCH(QString, sendNow);
        QFETCH(QString, cancelAt);
        QFETCH(QStringList, recipients);
        QFETCH(int, queuedAfter);
        const Profile p = FixtureProfile();
        PutQueued(p, "queued@example.com");
        LogOn(p);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), sendNow);
        SetList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                 QStringLiteral("c@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        bool hidden = false;
        onProgress = [&](frmSendMail& d) {
            if (d.lblUpdate->text() == cancelAt) {
                QTest::mouseClick(d.cmdCancelSend, Qt::LeftButton);
                hidden = !d.isVisible();
            }
        };

        SendListMail();

        QCOMPARE(NewRecipients(), recipients);
        QCOMPARE(MailSession()->QueuedCount(), qsizetype(queuedAfter));
        QCOMPARE(hidden, !cancelAt.isEmpty());
        QCOMPARE(App().DialogCancelled, !cancelAt.isEmpty());
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(DialogGone());
    }

    // The server goes away in the middle of a run: the run ends with the
    // error box, the message in hand stays queued, later addresses get
    // nothing, and DeliverNow later delivers the queued one exactly once.
    void serverStoppedMidRun_data() { AddServerKindRows(); }
    void serverStoppedMidRun() {
        QFETCH(QStringList, serverOptions);
        const int port = FreeLoopbackPort();
        QVERIFY(port > 0);
        stored.All(env->TempPath(QStringLiteral("own-out")));
        LogOn(SmtpProfile(port));
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), QStringLiteral("1"));
        QStringList list;
        for (int i = 0; i < 20; ++i)
            list << QStringLiteral("m%1@example.com").arg(i, 2, 10, QLatin1Char('0'));
        SetList(list);
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        {
            // The server goes away once it has confirmed the fifth message:
            // it answers nothing the client sent after it and takes no new
            // connection.
            OwnSmtpServer server;
            QVERIFY(server.Start(
                port, stored.Dir(),
                serverOptions + QStringList{QStringLiteral("--stop-after"), QStringLiteral("5")}));
            SendListMail();
        }
        VerifyErrorBox(MailErr::NetworkError, QStringLiteral("kept in the Outbox"));
        QVERIFY(DialogGone());
        QCOMPARE(NewRecipients(), list.mid(0, 5));
        QCOMPARE(MailSession()->QueuedCount(), 1);
        const auto queued = MailSession()->Outbox()->Messages()->GetFirst();
        QCOMPARE(queued->Recipients()->Item(1)->AddressEntry()->Address(), list[5]);

        OwnSmtpServer server;
        QVERIFY(server.Start(port, stored.Dir(), serverOptions));
        MailSession()->DeliverNow();
        MailSession()->DeliverNow();
        QCOMPARE(NewRecipients(), list.mid(0, 6));
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QVERIFY(server.Stop());
    }

    // A server that took a message's data and never answers: Cancel ends
    // the wait within a moment (not the reply's deadline), the message
    // counts as in doubt (not queued, not sent again), and the run sends
    // no other.
    void cancelEndsAStalledReply() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("smtp"), QStringLiteral("stall-data")));
        const Profile p = PlainSmtpProfile(env->TempPath(QStringLiteral("md")), server.port);
        LogOn(p);
        SetList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        QPointer<frmSendMail> dialog;
        onProgress = [&](frmSendMail& d) { dialog = &d; };
        QTimer press;
        press.setInterval(50);
        connect(&press, &QTimer::timeout, [&] {
            if (dialog && server.Stored() == 1) {
                press.stop();
                QTest::mouseClick(dialog->cmdCancelSend, Qt::LeftButton);
            }
        });
        press.start();
        QElapsedTimer clock;
        clock.start();
        SendListMail();
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!press.isActive());
        QCOMPARE(server.Stored(), 1);
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QVERIFY(DialogGone());
    }

    // A queued message whose data went out whole but got no reply may have
    // arrived: the Outbox gives it up to the Failed folder, with the reason,
    // and never sends it again.
    void queuedMessageInDoubtIsNotSentAgain() {
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("smtp"), QStringLiteral("stall-data")));
        const Profile p = PlainSmtpProfile(env->TempPath(QStringLiteral("md")), server.port);
        PutMessage(OutboxPathFor(p), QStringLiteral("queued.1"),
                   QueuedFile("doubt@example.com",
                              "From: owner@example.org\r\nTo: doubt@example.com\r\n"
                              "Subject: S\r\n\r\nB\r\n"));
        LogOn(p);
        netwait::Limits limits;
        limits.replyMs = 1000;
        netwait::SetLimits(limits);
        const OutboxDelivery first = MailSession()->DeliverQueued();
        QTRY_COMPARE(server.Stored(), 1);
        QCOMPARE(first.sent, qsizetype(0));
        QCOMPARE(int(first.problems.size()), 1);
        QCOMPARE(first.problems.front().fate, OutboxDelivery::Fate::MovedToFailed);
        QVERIFY2(first.problems.front().text.contains(QStringLiteral("may have arrived")),
                 qPrintable(first.problems.front().text));
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QCOMPARE(MaildirFiles(FailedPathFor(OutboxPathFor(p))).size(), 1);
        MailSession()->DeliverQueued();
        QCOMPARE(server.Stored(), 1);
    }

    // Delivering the Outbox waits for its server aside: a server that never
    // greets keeps the window's events running until its deadline, or until
    // Esc, which ends the whole command (the list is not sent); the message
    // stays queued either way.
    void outboxDeliveryKeepsWindowAnswering_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("deadline") << false;
        QTest::newRow("Esc") << true;
    }
    void outboxDeliveryKeepsWindowAnswering() {
        QFETCH(bool, esc);
        HostileServer server;
        QVERIFY(server.Start(QStringLiteral("smtp"), QStringLiteral("stall-greeting")));
        netwait::Limits limits;
        limits.connectMs = limits.replyMs = esc ? 20000 : 5000;
        netwait::SetLimits(limits);
        const Profile p = PlainSmtpProfile(env->TempPath(QStringLiteral("md")), server.port);
        PutQueued(p, "queued@example.com");
        LogOn(p);
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        env->boxes->answers.enqueue(MsgResult::Yes); // send the Outbox now
        int listSends = 0;
        SetRecipientChooser(
            [&](const QString&, const QString&,
                const std::vector<AddressListPtr>&) -> std::optional<std::vector<AddressEntryPtr>> {
                ++listSends;
                return {};
            });
        WindowTicks window([] { App().CancelRequested = true; });
        if (esc)
            window.EscAfterASecond();

        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSend")));

        window.Stop();
        QVERIFY2(window.longestGap < 2500, qPrintable(window.Text()));
        if (esc) {
            QVERIFY(window.sinceEsc.isValid());
            QVERIFY2(window.sinceEsc.elapsed() < 5000,
                     qPrintable(QString::number(window.sinceEsc.elapsed())));
        }
        QVERIFY(env->boxes->shown.size() >= 2);
        QVERIFY2(env->boxes->shown[1].text.startsWith(
                     QStringLiteral("The message in the Outbox could not be sent:")),
                 qPrintable(env->boxes->shown[1].text));
        QCOMPARE(listSends, esc ? 0 : 1);
        QCOMPARE(MailSession()->QueuedCount(), 1);
        QCOMPARE(server.Stored(), 0);
    }

    // A vanished attachment fails the message before it reaches the
    // transport: nothing half-sent, nothing queued, the rest unsent.
    void vanishedAttachment_data() {
        QTest::addColumn<QString>("removeAt");
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("before the run") << kLogging << QStringList{};
        QTest::newRow("after the first message") << "Sending message to each address (1 of 2)"
                                                 << QStringList{QStringLiteral("a@example.com")};
    }
    void vanishedAttachment() {
        QFETCH(QString, removeAt);
        QFETCH(QStringList, recipients);
        LogOn(FixtureProfile());
        SetList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        const QString path = Attach(QStringLiteral("report.pdf"), "%PDF-1.4 data");
        onProgress = [&](frmSendMail& d) {
            if (d.lblUpdate->text() == removeAt)
                QFile::remove(path);
        };

        SendListMail();

        VerifyErrorBox(MailErr::DiskError, path);
        QCOMPARE(NewRecipients(), recipients);
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QVERIFY(DialogGone());
    }

    // An entry that passes the address rule but is not exactly one address
    // never reaches an SMTP command or a header, and never the Outbox: it is
    // skipped, the run goes on, and a box at its end names it. "SMTP:" in
    // exact case marks an entry that already carries its type; in any other
    // case it is part of the address, which is then refused.
    void refusedEntriesAreSkipped_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("comma") << "bob,eve@evil.example";
        QTest::newRow("group") << "grp:evil@attacker.example;@example.com";
        QTest::newRow("blank inside") << "bob eve@evil.example";
        QTest::newRow("display name") << "Eve <eve@evil.example>";
        QTest::newRow("lower-case type") << "smtp:evil@example.com";
        QTest::newRow("native type") << "EX:SMTP:evil@example.com";
        QTest::newRow("CR LF command") << "b@example.com\r\nRCPT TO:<evil@example.com>";
        QTest::newRow("LF header") << "b@example.com\nBcc: evil@example.com";
        QTest::newRow("lone CR") << "b@exam\rple.com";
        QTest::newRow("NUL") << QStringLiteral("b@example.com") + QChar(0) + QStringLiteral("evil");
        QTest::newRow("TAB") << "b@example.com\tevil";
        QTest::newRow("DEL") << "b@example.com\x7f";
        QTest::newRow("RCPT parameters") << "b@example.com> NOTIFY=SUCCESS ORCPT=rfc822;evil";
        QTest::newRow("angle brackets") << "b@example.com>,<evil@example.com";
        QTest::newRow("line separator") << QString::fromUtf8("b@example.com\u2028Bcc: evil@x.org");
    }
    void refusedEntriesAreSkipped() {
        QFETCH(QString, entry);
        LogOn(FixtureProfile());
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), QStringLiteral("1"));
        SetList({QStringLiteral("a@example.com"), entry, QStringLiteral("c@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));

        SendListMail();

        QCOMPARE(NewRecipients(),
                 (QStringList{QStringLiteral("a@example.com"), QStringLiteral("c@example.com")}));
        for (const StoredMessage& r : NewMessages())
            QVERIFY(!r.data.contains("evil"));
        QCOMPARE(MailSession()->QueuedCount(), 0);
        QCOMPARE(env->boxes->shown.size(), 1);
        QString shown = entry;
        for (QChar& c : shown)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028)
                c = QChar(QChar::ReplacementCharacter);
        VerifySkippedBox(
            env->boxes->shown[0],
            {QStringLiteral("1 address was skipped because it is not a valid email address:"),
             shown});
        QVERIFY(DialogGone());
    }

    // Many skipped entries: the box counts them all and lists the first ten.
    void manySkippedEntriesListedInShort() {
        LogOn(FixtureProfile());
        QStringList bad;
        for (int i = 0; i < 13; ++i)
            bad << QStringLiteral("m%1,evil@example.com").arg(i, 2, 10, QLatin1Char('0'));
        SetList(bad + QStringList{QStringLiteral("z@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));

        SendListMail();

        QCOMPARE(NewRecipients(), QStringList{QStringLiteral("z@example.com")});
        QCOMPARE(env->boxes->shown.size(), 1);
        VerifySkippedBox(env->boxes->shown[0],
                         QStringList{QStringLiteral("13 addresses were skipped because they are "
                                                    "not valid email addresses:")} +
                             bad.mid(0, 10) + QStringList{QStringLiteral("and 3 more")});
    }

    // File > Send Mail offers to send what the Outbox holds before the
    // list: Yes sends it first and reports in one box what could not be
    // sent (a permanent refusal moves to the Failed folder), No sends only
    // the list, Cancel ends the command. With SendNow 1 the queue goes out
    // after the run, and its failures are reported the same way.
    void outboxOfferedBeforeSending_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("sendNow");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<bool>("reported");
        const QString a = QStringLiteral("a@example.com"), q = QStringLiteral("queued@example.com");
        QTest::newRow("Yes") << int(MsgResult::Yes) << "0" << QStringList{q, a} << true;
        QTest::newRow("No") << int(MsgResult::No) << "0" << QStringList{a} << false;
        QTest::newRow("Cancel") << int(MsgResult::Cancel) << "0" << QStringList{} << false;
        QTest::newRow("No, SendNow 1") << int(MsgResult::No) << "1" << QStringList{a, q} << true;
    }
    void outboxOfferedBeforeSending() {
        QFETCH(int, answer);
        QFETCH(QString, sendNow);
        QFETCH(QStringList, recipients);
        QFETCH(bool, reported);
        const Profile p = FixtureProfile();
        PutQueued(p, "queued@example.com", QStringLiteral("queued.1"));
        PutQueued(p, "reject@example.com", QStringLiteral("queued.2"));
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), sendNow);
        SetList({QStringLiteral("a@example.com")});
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        env->boxes->answers.enqueue(answer);

        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSend")));

        QCOMPARE(NewRecipients(), recipients);
        QVERIFY(env->boxes->shown.size() >= 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("The Outbox holds 2 messages that were not sent yet. Do you want "
                                "to send them now?"));
        QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::YesNoCancel | MsgStyle::Question));
        QCOMPARE(env->boxes->shown.size(), reported ? 2 : 1);
        const QString failed = FailedPathFor(OutboxPathFor(p));
        if (reported) {
            const QStringList lines = env->boxes->shown[1].text.split(QStringLiteral("\r\n"));
            QCOMPARE(env->boxes->shown[1].style, int(MsgStyle::Exclamation));
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines[0],
                     QStringLiteral("1 of the 2 messages in the Outbox could not be sent:"));
            QVERIFY2(
                lines[1].contains(QStringLiteral("reject@example.com")) &&
                    lines[1].contains(QStringLiteral("550 5.1.1")) &&
                    lines[1].endsWith(QStringLiteral(" It was moved to the folder \"Failed\".")),
                qPrintable(lines[1]));
            QCOMPARE(lines[2], QString());
            QCOMPARE(lines[3], QStringLiteral("The folder \"Failed\" is %1.").arg(failed));
            QCOMPARE(MaildirFiles(failed), QStringList{QStringLiteral("queued.2")});
            QCOMPARE(MailSession()->QueuedCount(), 0);
        } else {
            QCOMPARE(MailSession()->QueuedCount(), 2);
            QVERIFY(MaildirFiles(failed).isEmpty());
        }
        QVERIFY(App().ToolbarHoverEnabled);
        QVERIFY(!OperationBusy());
    }

    // An empty list: the recipient chooser, lists expanded one level, and
    // the ways of choosing nothing.
    void chosenRecipients_data() {
        QTest::addColumn<int>("choice"); // 0 cancel, 1 nothing, 2 person and list, 3 native member
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QString>("box");
        const QString p1 = QStringLiteral("Sending message to each address (1 of 3)");
        QTest::newRow("cancelled") << 0 << QStringList{} << QStringList{kLogging} << "";
        QTest::newRow("nothing chosen")
            << 1 << QStringList{} << QStringList{kLogging} << "No recipients were selected.";
        QTest::newRow("person and list")
            << 2
            << QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com"),
                           QStringLiteral("carl@example.com")}
            << QStringList{kLogging, kEach, p1,
                           QStringLiteral("Sending message to each address (2 of 3)"),
                           QStringLiteral("Sending message to each address (3 of 3)")}
            << "";
        QTest::newRow("native member")
            << 3 << QStringList{} << QStringList{kLogging, kEach} << "not an Internet address";
    }
    void chosenRecipients() {
        QFETCH(int, choice);
        QFETCH(QStringList, recipients);
        QFETCH(QStringList, progress);
        QFETCH(QString, box);
        // Only a run that went through delivers the queue with SendNow 1.
        const Profile p = FixtureProfile();
        PutQueued(p, "queued@example.com");
        LogOn(p);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"), QStringLiteral("1"));
        const bool complete = choice == 2;
        if (complete)
            recipients << QStringLiteral("queued@example.com");
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        QString title, label;
        SetRecipientChooser(
            [&](const QString& t, const QString& l,
                const std::vector<AddressListPtr>&) -> std::optional<std::vector<AddressEntryPtr>> {
                title = t;
                label = l;
                auto person = [](const char* a) {
                    return std::make_shared<AddressEntry>(QString::fromLatin1(a),
                                                          QString::fromLatin1(a));
                };
                auto group = [](std::vector<AddressEntryPtr> members) {
                    return std::make_shared<AddressEntry>(
                        QStringLiteral("Team"), std::make_shared<AddressEntryCollection>(members));
                };
                switch (choice) {
                case 0:
                    return std::nullopt;
                case 1:
                    return std::vector<AddressEntryPtr>{};
                case 2:
                    return std::vector<AddressEntryPtr>{
                        person("ann@example.com"),
                        group({person("bob@example.com"), person("carl@example.com")})};
                default:
                    return std::vector<AddressEntryPtr>{group({person("bob")})};
                }
            });

        SendListMail();

        QCOMPARE(title, QStringLiteral("Select Recipients"));
        QCOMPARE(label, QStringLiteral("&To"));
        QCOMPARE(NewRecipients(), recipients);
        QCOMPARE(MailSession()->QueuedCount(), complete ? 0 : 1);
        QCOMPARE(texts, progress);
        if (box.isEmpty()) {
            QVERIFY(env->boxes->shown.isEmpty());
        } else if (choice == 1) {
            QCOMPARE(env->boxes->shown.size(), 1);
            QCOMPARE(env->boxes->shown[0].text, box);
            QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::Exclamation));
        } else {
            VerifyErrorBox(MailErr::NotFound, QStringLiteral("\"EX:bob\""));
        }
        QVERIFY(DialogGone());
    }

    // A send lets window events run: meanwhile the commands that change the
    // list are refused, and closing the window asks whether to stop. Yes
    // stops the run after the message in hand and then closes the window
    // (which logs off); No lets the run go on.
    void listHeldAndCloseDuringSend_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("sent");
        QTest::newRow("Yes: stop and close") << int(MsgResult::Yes) << 2;
        QTest::newRow("No: go on") << int(MsgResult::No) << 5;
    }
    void listHeldAndCloseDuringSend() {
        QFETCH(int, answer);
        QFETCH(int, sent);
        LogOn(FixtureProfile());
        QStringList list;
        for (int i = 0; i < 5; ++i)
            list << QStringLiteral("m%1@example.com").arg(i);
        SetList(list);
        SetMessage(QStringLiteral("S"), QStringLiteral("B"));
        form->show();
        env->boxes->answers.enqueue(answer);
        bool stillOpen = false;
        onProgress = [&](frmSendMail& d) {
            if (d.lblUpdate->text() != QStringLiteral("Sending message to each address (2 of 5)"))
                return;
            for (const char* command : {"mnuClear", "mnuNew", "mnuRemoveDuplicates"})
                QVERIFY(form->RunNamedCommand(QLatin1String(command)));
            form->close();
            stillOpen = form->isVisible();
        };

        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSend")));

        QVERIFY(stillOpen);
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("Mail is being sent. Do you want to stop sending and close "
                                "Rostrel?"));
        QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::YesNo | MsgStyle::Question));
        QCOMPARE(NewRecipients(), list.mid(0, sent));
        QCOMPARE(AddressList().Count(), qsizetype(list.size()));
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(AddressList().At(i), list[i]);
        QVERIFY(!App().ListChanged);
        if (answer == MsgResult::Yes) {
            QTRY_VERIFY(!form->isVisible());
            QVERIFY(!MailSession());
        } else {
            QCoreApplication::processEvents();
            QVERIFY(form->isVisible());
            QVERIFY(MailSession() && MailSession()->LoggedOn());
        }
    }
};

ROSTREL_TEST_MAIN(tst_SendList)
#include "tst_sendlist.moc"
