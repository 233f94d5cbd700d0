// Insert > Merge Data... and View > Preview Message in the main window: the
// data file chosen and shown beside the subject, chosen again to remove it,
// a file that cannot be used refused with its reason, and the preview of
// the message as the chosen recipient gets it.
#include "TestSupport.h"

#include "core/list/AddressList.h"
#include "core/merge/MergeChoice.h"
#include "gui/app/frmMain.h"
#include "gui/compose/MessageEditor.h"
#include "gui/merge/frmPreview.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

class tst_MergeCommands : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;

    QLabel* DataLabel() { return form->findChild<QLabel*>(QStringLiteral("lblMergeData")); }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        MessageMergeData().Clear();
        form = env->OpenMainWindow(true);
    }
    void cleanup() {
        MessageMergeData().Clear();
        env.reset();
    }

    // Chosen: its name and rows beside the subject, the duplicates told,
    // kept in the draft. Chosen again: Yes removes it.
    void chooseAndRemove() {
        const QString data = env->WriteFile(
            QStringLiteral("people.csv"),
            "email,first_name\r\na@x.org,Anna\r\nb@x.org,Bo\r\nA@X.org,Again\r\n");
        env->ChooseFile(data);
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuInsertMergeData")));
        QCOMPARE(MessageMergeData().Path(), data);
        QCOMPARE(CurrentMessageDraft(form).mergeDataPath, data);
        QVERIFY(DataLabel()->isVisible());
        QCOMPARE(DataLabel()->property("fullText").toString(),
                 QStringLiteral("Data: people.csv, 3 rows"));
        QCOMPARE(DataLabel()->toolTip(), data);
        // Beside the subject, which keeps most of the strip.
        QVERIFY(DataLabel()->geometry().left() > form->txtEmailSubject->geometry().right());
        QVERIFY(form->txtEmailSubject->width() > DataLabel()->width());
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("1 row of the data file names an address that an earlier row "
                                "names already; only the first row of each address is used."));

        env->boxes->answers.enqueue(MsgResult::Yes);
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuInsertMergeData")));
        QVERIFY(env->boxes->shown[1].text.contains(data));
        QVERIFY(MessageMergeData().Path().isEmpty());
        QVERIFY(!DataLabel()->isVisible());
        QVERIFY(CurrentMessageDraft(form).mergeDataPath.isEmpty());
    }

    void unusableFileRefused() {
        const QString data = env->WriteFile(QStringLiteral("towns.csv"), "name,town\nAnna,Oslo\n");
        env->ChooseFile(data);
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuInsertMergeData")));
        QVERIFY(MessageMergeData().Path().isEmpty());
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY(env->boxes->shown[0].text.contains(QStringLiteral("no column of e-mail addresses")));
    }

    // The first address of the list by default, another one chosen, and
    // the addresses without a row named.
    void preview() {
        const QString data = env->WriteFile(QStringLiteral("people.csv"),
                                            "email;first_name\r\nb@x.org;Bo\r\nc@x.org;Cy\r\n");
        MessageMergeData().Set(data, 2);
        for (const char* a : {"a@x.org", "b@x.org", "c@x.org"})
            AddressList().Insert(QString::fromLatin1(a));
        form->txtEmailSubject->setText(QStringLiteral("For {{first_name|you}}"));
        form->txtEmailBody->setPlainText(QStringLiteral("Dear {{first_name|member}},\nbye"));
        bool seen = false;
        WhenDialogShows<frmPreview>(this, [&](frmPreview* d) {
            QCOMPARE(d->cboRecipient->currentText(), QStringLiteral("a@x.org"));
            QCOMPARE(d->txtSubject->text(), QStringLiteral("For you"));
            QCOMPARE(d->txtBody->toPlainText(), QStringLiteral("Dear member,\nbye"));
            QVERIFY(d->lblRow->isVisible());
            QCOMPARE(d->lblMissing->text(),
                     QStringLiteral("1 of the list's 3 addresses have no row in the data file "
                                    "and get the fallbacks: a@x.org."));
            d->cboRecipient->setCurrentIndex(2);
            QCOMPARE(d->txtSubject->text(), QStringLiteral("For Cy"));
            QCOMPARE(d->txtBody->toPlainText(), QStringLiteral("Dear Cy,\nbye"));
            QVERIFY(!d->lblRow->isVisible());
            seen = true;
            d->cmdClose->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuPreview")));
        QVERIFY(seen);
    }
};

ROSTREL_TEST_MAIN(tst_MergeCommands)
#include "tst_mergecommands.moc"
