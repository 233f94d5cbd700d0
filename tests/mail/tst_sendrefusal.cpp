// File > Send Mail with a profile that cannot send (no sender address, no
// outgoing mail server): it says so before anything is queued, and offers
// the profile editor; once the profile is set up the send goes on.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "core/send/SendListMail.h"
#include "gui/app/frmMain.h"
#include "gui/mail/SendCommand.h"
#include "gui/mail/frmProfiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Ignores every progress update and never asks to cancel, so SendListMail runs to its end without
// showing a progress dialog.
class NoProgress : public ProgressReport {
public:
    void SetText(const QString&) override {}
    void BeginBar() override {}
    void SetBarSteps(qsizetype) override {}
    void StepBar() override {}
    bool CancelRequested() override { return false; }
    void Close() override {}
};

} // namespace

class tst_SendRefusal : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    QString sendmail, sendmailLog;

    // Writes a profile named Local with its maildir under the test's temp directory, makes it the
    // default and logs a fresh session on with it. Passing false for sender clears the sender
    // address; passing true for transport points a Sendmail transport at the script that init
    // writes, so init must have run first.
    Profile MakeProfile(bool sender, bool transport) {
        Profile p = LocalProfile(QStringLiteral("Local"), env->TempPath(QStringLiteral("md")));
        if (!sender)
            p.senderAddress.clear();
        if (transport) {
            p.transport.type = QStringLiteral("Sendmail");
            p.transport.command = sendmail;
        }
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        // The shared session is replaced, so every test starts logged on with only the profile it
        // just wrote.
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
        return p;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        SetKeyringEnabled(false);
        form = env->OpenMainWindow(false);
        // The subject and body give SendMailCommand a message to send. The two addresses below
        // give the status text "2 Addresses", which a refused send must leave as it is.
        form->txtEmailSubject->setText(QStringLiteral("News"));
        form->txtEmailBody->setPlainText(QStringLiteral("Hello."));
        for (const char* a : {"ann@example.org", "bob@example.net"})
            AddressList().Insert(QLatin1String(a));
        // A sendmail stand-in that notes its recipients.
        sendmailLog = env->TempPath(QStringLiteral("sendmail.log"));
        // The script reads the message from stdin and discards it, then appends its arguments as
        // one line to sendmailLog. Each call therefore adds one line, and if sendmail is never run
        // the log file does not exist.
        sendmail = env->WriteFile(QStringLiteral("sendmail.sh"),
                                  "#!/bin/sh\ncat >/dev/null\necho \"$@\" >> '" +
                                      sendmailLog.toUtf8() + "'\n");
        // The transport runs the script directly, so the owner needs execute permission.
        QFile::setPermissions(sendmail, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void cleanup() {
        // The session goes before the environment, so that nothing logged on outlives the temp
        // directory it uses.
        MailSession().reset();
        form = nullptr;
        env.reset();
    }

    // The box names what is missing; Cancel, or Cancel in the editor, ends
    // the command with nothing queued and nothing sent.
    void refusedBeforeQueueing_data() {
        QTest::addColumn<bool>("sender");
        QTest::addColumn<bool>("transport");
        QTest::addColumn<bool>("openEditor");
        QTest::addColumn<QString>("says");
        // The first two rows answer Cancel in the refusal box. The third answers Ok, which opens
        // the editor, and then cancels inside the editor.
        QTest::newRow("no transport")
            << true << false << false << "This profile has no outgoing mail server";
        QTest::newRow("no sender")
            << false << true << false << "This profile has no sender e-mail address";
        QTest::newRow("editor cancelled")
            << true << false << true << "This profile has no outgoing mail server";
    }
    void refusedBeforeQueueing() {
        QFETCH(bool, sender);
        QFETCH(bool, transport);
        QFETCH(bool, openEditor);
        QFETCH(QString, says);
        const Profile p = MakeProfile(sender, transport);
        // Exactly one answer is queued, and the test expects exactly one box to be shown: Ok when
        // the editor should open, Cancel otherwise.
        env->boxes->answers.enqueue(openEditor ? MsgResult::Ok : MsgResult::Cancel);
        bool editorShown = false;
        if (openEditor)
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                editorShown = true;
                e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            });
        SendMailCommand(form);
        QCOMPARE(editorShown, openEditor);
        QCOMPARE(env->boxes->shown.size(), 1);
        // OkCancel with Exclamation is the style of the box that offers the editor. The direct
        // send in sendListMailRefuses shows a Critical box instead.
        QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::OkCancel | MsgStyle::Exclamation));
        QVERIFY2(env->boxes->shown[0].text.startsWith(says), qPrintable(env->boxes->shown[0].text));
        // An empty Outbox and a missing sendmail log show that nothing was queued or handed to
        // sendmail.
        QCOMPARE(MaildirFiles(OutboxPathFor(p)), QStringList());
        QVERIFY(!QFileInfo::exists(sendmailLog));
        QCOMPARE(GetStatusText(), QStringLiteral("2 Addresses"));
    }

    // OK opens the editor on the session's profile; once it names a sender
    // and a transport the program logs on with it again and sends.
    void editorSetsItUpAndTheSendGoesOn() {
        const Profile p = MakeProfile(false, false);
        env->boxes->answers.enqueue(MsgResult::Ok);
        QString editing;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            editing = e->txtName->text();
            e->txtSenderAddress->setText(QStringLiteral("owner@example.org"));
            // The transport is chosen by its item data "Sendmail", not by the text the combo box
            // shows.
            e->cboTransport->setCurrentIndex(e->cboTransport->findData(QStringLiteral("Sendmail")));
            e->txtSendmail->setText(sendmail);
            e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        SendMailCommand(form);
        QCOMPARE(editing, QStringLiteral("Local"));
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY(MailSession() && MailSession()->HasTransport());
        QCOMPARE(MailSession()->SenderAddress(), QStringLiteral("owner@example.org"));
        // Each recipient gets its own sendmail call, with -f set to the sender address just typed
        // in. That is why the log holds exactly two lines, in list order.
        const QStringList calls = QString::fromUtf8(TestEnvironment::ReadFile(sendmailLog))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(calls, (QStringList{"-oi -f owner@example.org -- ann@example.org",
                                     "-oi -f owner@example.org -- bob@example.net"}));
        // The Outbox is still empty afterwards, so both messages went straight to sendmail.
        QCOMPARE(MaildirFiles(OutboxPathFor(p)), QStringList());
    }

    // The send itself refuses such a profile too, whoever calls it: one
    // error box and an empty Outbox.
    void sendListMailRefuses() {
        // The profile has a sender but no transport, and SendListMail is called directly instead
        // of going through SendMailCommand.
        const Profile p = MakeProfile(true, false);
        NoProgress progress;
        SendListMail(MessageDraft{QStringLiteral("News"), QStringLiteral("Hello."), {}, 1, {}},
                     AddressList(), progress);
        QCOMPARE(env->boxes->shown.size(), 1);
        // The box has only the Critical style, with no OkCancel, because this path offers no
        // profile editor.
        QCOMPARE(env->boxes->shown[0].style, int(MsgStyle::Critical));
        QVERIFY(env->boxes->shown[0].text.contains(QStringLiteral("no outgoing mail server")));
        QCOMPARE(MaildirFiles(OutboxPathFor(p)), QStringList());
    }
};

ROSTREL_TEST_MAIN(tst_SendRefusal)
#include "tst_sendrefusal.moc"
