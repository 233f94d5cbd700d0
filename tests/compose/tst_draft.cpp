// The message draft kept on disk: written as the user changes it (also
// when the program is then killed), brought back at the next start in
// place of the start-up signature, and a missing or damaged file changes
// nothing.
#include "TestSupport.h"

#include "core/base/SettingsStore.h"
#include "core/compose/AttachedFiles.h"
#include "core/compose/DraftStore.h"
#include "core/merge/MergeChoice.h"
#include "gui/app/frmMain.h"
#include "gui/compose/MessageEditor.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

MessageDraft SampleDraft() {
    MessageDraft d;
    d.subject = QStringLiteral("Spring meeting");
    d.body = QStringLiteral("Dear members,\r\n\r\nsee you in March.\r\n");
    d.attachments = {QStringLiteral("/tmp/agenda.pdf")};
    d.importance = 2;
    d.mergeDataPath = QStringLiteral("/tmp/members.csv");
    return d;
}

// Hands the sample draft to a keeper, says so, and waits to be killed.
int RunKeeperChild() {
    DraftKeeper keeper(DraftFilePath());
    keeper.Keep(SampleDraft());
    std::puts("kept");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

bool SameDraft(const std::optional<MessageDraft>& a, const MessageDraft& b) {
    return a && a->subject == b.subject && a->body == b.body && a->attachments == b.attachments &&
           a->importance == b.importance && a->mergeDataPath == b.mergeDataPath;
}

} // namespace

class tst_Draft : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        MessageAttachments().Clear();
        MessageMergeData().Clear();
    }
    void cleanup() {
        MessageAttachments().Clear();
        MessageMergeData().Clear();
        env.reset();
    }

    // Killed right after the change: the draft is on disk all the same,
    // whole.
    void draftSurvivesKill() {
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ROSTREL_DRAFT_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(e);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SameDraft(ReadDraftFile(DraftFilePath()), SampleDraft()), 30000);
        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY(SameDraft(ReadDraftFile(DraftFilePath()), SampleDraft()));
        QVERIFY(!QFile::exists(DraftFilePath() + QStringLiteral(".new")));
        QCOMPARE(QFile::permissions(DraftFilePath()) & 0x0077, QFileDevice::Permissions());
    }

    // Typed into the window, kept within moments; the next start shows it
    // and does not append the signature again. Without a kept draft (or
    // with one that cannot be read) the start appends the signature.
    void draftRestoredAtStart_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("kept draft") << QByteArray();
        QTest::newRow("damaged file") << QByteArray("{\"subject\": \"cut sh");
        QTest::newRow("empty draft") << QByteArray("{}");
    }
    void draftRestoredAtStart() {
        QFETCH(QByteArray, damage);
        const QString sig = env->WriteFile(QStringLiteral("sig.txt"), "-- \r\nThe secretary");
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"), sig);
        const QString attachment = env->WriteFile(QStringLiteral("agenda.txt"), "agenda");
        const QString data =
            env->WriteFile(QStringLiteral("members.csv"), "email,name\r\na@x.org,Anna\r\n");

        frmMain* form = env->OpenMainWindow(false);
        const QString startBody = form->txtEmailBody->toPlainText();
        QVERIFY(startBody.endsWith(QStringLiteral("The secretary")));
        form->txtEmailSubject->setText(QStringLiteral("Spring meeting"));
        form->txtEmailBody->setPlainText(QStringLiteral("Dear members,\n") + startBody);
        MessageAttachments().Append(attachment);
        MessageMergeData().Set(data, 1);
        const MessageDraft typed = CurrentMessageDraft(form);
        QTRY_VERIFY_WITH_TIMEOUT(SameDraft(ReadDraftFile(DraftFilePath()), typed), 30000);
        form->Unload();

        if (!damage.isEmpty()) {
            QFile f(DraftFilePath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damage);
            f.close();
        }
        MessageAttachments().Clear();
        MessageMergeData().Clear();
        // Opening again replaces the window, as the next start would.
        const QString kept = QString::fromUtf8(TestEnvironment::ReadFile(DraftFilePath()));
        form = env->OpenMainWindow(false);
        if (damage.isEmpty()) {
            QCOMPARE(CurrentMessageDraft(form).subject, typed.subject);
            QCOMPARE(CurrentMessageDraft(form).body, typed.body);
            QCOMPARE(MessageAttachments().Files(), QStringList{attachment});
            // The data file comes back with its rows counted.
            QCOMPARE(MessageMergeData().Path(), data);
            QCOMPARE(MessageMergeData().Rows(), qsizetype(1));
        } else {
            QVERIFY2(form->txtEmailSubject->text().isEmpty(), qPrintable(kept));
            QCOMPARE(form->txtEmailBody->toPlainText(), startBody);
        }
    }
};

ROSTREL_TEST_MAIN(tst_Draft, {"ROSTREL_DRAFT_CHILD", RunKeeperChild})

#include "tst_draft.moc"
