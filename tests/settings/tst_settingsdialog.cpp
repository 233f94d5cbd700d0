// Tools > Settings...: what the dialog shows from the stored keys, what OK
// stores and applies, what Cancel keeps, the drawn tabs, Browse, and the
// Signature command's way through the dialog.
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "gui/app/Toolbar.h"
#include "gui/app/frmMain.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/mail/frmProfiles.h"
#include "gui/settings/frmSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using Key = Settings::Key;

class tst_SettingsDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;

    // Runs Tools > Settings... as the menu does and answers the dialog.
    void RunSettings(std::function<void(frmSettings*)> answer) {
        bool shown = false;
        WhenDialogShows<frmSettings>(this, [&](frmSettings* d) {
            shown = true;
            answer(d);
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSettings")));
        QVERIFY(shown);
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        SetKeyringEnabled(false);
        form = env->OpenMainWindow(false);
        App().StartupComplete = true;
    }
    void cleanup() {
        MailSession().reset();
        form = nullptr;
        env.reset();
    }

    // The item is enabled; the dialog opens under its status text and the
    // command ends with the address count.
    void menuItemAndStatusTexts() {
        QVERIFY(form->Action(QStringLiteral("mnuSettings"))->isEnabled());
        QString whileShown;
        RunSettings([&](frmSettings* d) {
            whileShown = GetStatusText();
            QCOMPARE(d->windowTitle(), QStringLiteral("Settings"));
            d->cmdCancel->click();
        });
        QCOMPARE(whileShown, QStringLiteral("Customize program settings."));
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));
    }

    // OK without touching anything stores every key (the defaults of a
    // fresh store) and leaves both fonts as they were.
    void okWithoutChangesStoresEveryKey() {
        const QFont listFont = form->lstAddresses->font();
        const QFont bodyFont = form->txtEmailBody->font();
        App().DialogCancelled = true;
        RunSettings([](frmSettings* d) { d->cmdOK->click(); });
        const QList<std::pair<Key, QString>> expected = {
            {Key::Dups, "1"},         {Key::Icons, "0"},       {Key::Tips, "1"},
            {Key::Urgency, "1"},      {Key::SendNow, "0"},     {Key::Profile, "Default"},
            {Key::Sig, ""},           {Key::AFont, "Tahoma"},  {Key::MFont, "Tahoma"},
            {Key::AFontSize, "8.25"}, {Key::MFontSize, "8.25"}};
        for (const auto& [key, text] : expected) {
            QVERIFY2(AppSettings().Exists(key), qPrintable(Settings::Name(key)));
            QCOMPARE(AppSettings().Text(key), text);
        }
        QCOMPARE(form->lstAddresses->font(), listFont);
        QCOMPARE(form->txtEmailBody->font(), bodyFont);
        QVERIFY(!App().DialogCancelled);
        QVERIFY(AppSettings().FilterDuplicates());
    }

    // The controls show the stored keys; a stored importance the box
    // cannot show leaves it at Normal.
    void showsStoredKeys_data() {
        QTest::addColumn<QString>("urgency");
        QTest::addColumn<int>("importance");
        QTest::newRow("high") << "2" << 2;
        QTest::newRow("low") << "0" << 0;
        QTest::newRow("out of range") << "7" << 1;
        QTest::newRow("no number") << "x" << 1;
    }
    void showsStoredKeys() {
        QFETCH(QString, urgency);
        QFETCH(int, importance);
        Settings& s = AppSettings();
        s.SetText(Key::Dups, "0");
        s.SetText(Key::Icons, "1");
        s.SetText(Key::Tips, "0");
        s.SetText(Key::Urgency, urgency);
        s.SetText(Key::SendNow, "1");
        s.SetText(Key::Profile, "Prompt");
        s.SetText(Key::Sig, "/tmp/sig.txt");
        RunSettings([&](frmSettings* d) {
            QVERIFY(!d->chkLoadDuplicates->isChecked());
            QVERIFY(d->chkLargeIcons->isChecked());
            QVERIFY(!d->chkToolTips->isChecked());
            QCOMPARE(d->cboImportance->currentIndex(), importance);
            QVERIFY(d->chkSendNow->isChecked());
            QVERIFY(d->optMailProfile[1]->isChecked());
            QCOMPARE(d->txtSignature->text(), QStringLiteral("/tmp/sig.txt"));
            // The face the window draws with, not the stored name of a face
            // this machine does not have.
            QCOMPARE(d->cboAddressFonts->currentText(),
                     QFontInfo(form->lstAddresses->font()).family());
            QVERIFY(d->cboAddressFonts->currentText() != QStringLiteral("Tahoma"));
            QCOMPARE(d->cboMessageFontSize->currentText(), QStringLiteral("8.25"));
            d->cmdCancel->click();
        });
    }

    // What OK stores and applies at once: check boxes, importance, profile
    // choice, signature, fonts (a typed size beyond 2160 becomes 2160) and
    // the icon size the toolbar is laid out with.
    void okStoresAndApplies() {
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        const QString face = families.last();
        RunSettings([&](frmSettings* d) {
            d->chkLoadDuplicates->setChecked(false);
            d->chkLargeIcons->setChecked(true);
            d->chkToolTips->setChecked(false);
            d->SelectTab(2);
            d->chkSendNow->setChecked(true);
            d->cboImportance->setCurrentIndex(2);
            d->optMailProfile[1]->setChecked(true);
            d->txtSignature->setText(QStringLiteral("/x/sig.txt"));
            d->cboAddressFonts->setEditText(face);
            d->cboAddressFontSize->setEditText(QStringLiteral("3000"));
            d->cboMessageFontSize->setEditText(QStringLiteral("12.5"));
            d->cmdOK->click();
        });
        QCOMPARE(AppSettings().Text(Key::Dups), QStringLiteral("0"));
        QCOMPARE(AppSettings().Text(Key::Icons), QStringLiteral("1"));
        QCOMPARE(AppSettings().Text(Key::Tips), QStringLiteral("0"));
        QCOMPARE(AppSettings().Text(Key::SendNow), QStringLiteral("1"));
        QCOMPARE(AppSettings().Text(Key::Urgency), QStringLiteral("2"));
        QCOMPARE(AppSettings().Text(Key::Profile), QStringLiteral("Prompt"));
        QCOMPARE(AppSettings().Text(Key::Sig), QStringLiteral("/x/sig.txt"));
        QCOMPARE(AppSettings().Text(Key::AFont), face);
        QCOMPARE(AppSettings().Text(Key::AFontSize), QStringLiteral("2160"));
        QCOMPARE(AppSettings().Text(Key::MFontSize), QStringLiteral("12.5"));
        QVERIFY(!AppSettings().FilterDuplicates());
        QVERIFY(AppSettings().LargeIcons());
        QVERIFY(!AppSettings().ShowToolTips());
        QCOMPARE(form->lstAddresses->font().family(), face);
        QCOMPARE(form->lstAddresses->font().pointSizeF(), 2160.0);
        QCOMPARE(form->txtEmailBody->font().pointSizeF(), 12.5);
        QCOMPARE(form->ButtonSize(), 38);
        // The buttons moved and show their large pictures at once.
        QCOMPARE(form->CoolBars()->CoolBar[12]->geometry(), QRect(528 - 38, 4, 38, 38));
        QVERIFY(form->CoolBars()->BtnImageColor[12]->isVisibleTo(form));
        QVERIFY(!form->CoolBars()->BtnImageColorSm[12]->isVisibleTo(form));
    }

    // A size box that holds no positive number is refused: the dialog
    // stays open, says why, and stores nothing.
    void refusesBadSizes_data() {
        QTest::addColumn<QString>("size");
        QTest::newRow("word") << "big";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-4";
        QTest::newRow("comma") << "10,5";
    }
    void refusesBadSizes() {
        QFETCH(QString, size);
        bool stayedOpen = false;
        RunSettings([&](frmSettings* d) {
            d->SelectTab(2);
            d->cboMessageFontSize->setEditText(size);
            d->cmdOK->click();
            stayedOpen = d->isVisible();
            QCOMPARE(d->SelectedTab(), 1); // the box is shown again
            d->cmdCancel->click();
        });
        QVERIFY(stayedOpen);
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY(env->boxes->shown[0].text.contains(QStringLiteral("positive number")));
        QVERIFY(!AppSettings().Exists(Key::MFontSize));
        QVERIFY(!AppSettings().Exists(Key::Dups));
    }

    // Cancel, Esc and the title bar's close change no font and no key and
    // set DialogCancelled.
    void cancelKeepsEverything_data() {
        QTest::addColumn<int>("how"); // 0 Cancel, 1 Esc, 2 close
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("title bar") << 2;
    }
    void cancelKeepsEverything() {
        QFETCH(int, how);
        const QFont listFont = form->lstAddresses->font();
        const QFont bodyFont = form->txtEmailBody->font();
        App().DialogCancelled = false;
        RunSettings([&](frmSettings* d) {
            d->cboAddressFonts->setEditText(QFontDatabase::families().value(0));
            d->cboAddressFontSize->setEditText(QStringLiteral("30"));
            d->cboMessageFontSize->setEditText(QStringLiteral("20"));
            d->chkLargeIcons->setChecked(true);
            if (how == 0)
                d->cmdCancel->click();
            else if (how == 1)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
        });
        QVERIFY(App().DialogCancelled);
        QCOMPARE(form->lstAddresses->font(), listFont);
        QCOMPARE(form->txtEmailBody->font(), bodyFont);
        for (Key k : {Key::Dups, Key::Icons, Key::Tips, Key::Urgency, Key::SendNow, Key::Profile,
                      Key::Sig, Key::AFont, Key::MFont, Key::AFontSize, Key::MFontSize})
            QVERIFY2(!AppSettings().Exists(k), qPrintable(Settings::Name(k)));
        QVERIFY(!AppSettings().LargeIcons());
    }

    // Clicking the Mail tab hides the General page and draws Mail sunken
    // with its label 2 pixels right and 1 down, and General raised.
    void mailTabDrawing() {
        frmSettings d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.SelectedTab(), 1);
        const QPoint generalSelected = d.btnSettingsTab[1]->TextOrigin();
        const QPoint mailRaised = d.btnSettingsTab[2]->TextOrigin();
        QTest::mouseClick(d.btnSettingsTab[2], Qt::LeftButton);
        QCOMPARE(d.SelectedTab(), 2);
        QVERIFY(d.picSettingsTab[1]->isHidden());
        QVERIFY(d.picSettingsTab[2]->isVisible());
        QCOMPARE(d.EdgeOf(2), frmSettings::TabEdge::Sunken);
        QCOMPARE(d.EdgeOf(1), frmSettings::TabEdge::Raised);
        QCOMPARE(d.btnSettingsTab[2]->TextOrigin(), mailRaised + QPoint(2, 1));
        QCOMPARE(d.btnSettingsTab[1]->TextOrigin(), generalSelected - QPoint(2, 1));
        QCOMPARE(mailRaised.x(), 3);
        // The edges on the dialog's surface: the raised one is light above,
        // the sunken one dark.
        const QImage shot = d.grab().toImage();
        const QRect general = d.btnSettingsTab[1]->geometry().adjusted(-1, -1, 1, 1);
        const QRect mail = d.btnSettingsTab[2]->geometry().adjusted(-1, -1, 1, 1);
        const qreal ratio = shot.devicePixelRatio();
        auto at = [&](QPoint p) { return shot.pixelColor((QPointF(p) * ratio).toPoint()); };
        QCOMPARE(at(general.topLeft() + QPoint(4, 0)), d.palette().light().color());
        QVERIFY(at(mail.topLeft() + QPoint(4, 0)).lightness() <
                d.palette().window().color().lightness());
    }

    // Browse with an empty box opens the chooser without a preset folder;
    // cancelling it leaves the box empty, a choice fills it.
    void browse() {
        frmSettings d;
        d.cmdBrowse->click();
        QCOMPARE(env->chooser->fileRequests.size(), 1);
        QCOMPARE(env->chooser->fileRequests[0].initDir, QString());
        QCOMPARE(env->chooser->fileRequests[0].title, QStringLiteral("Open Signature File"));
        QCOMPARE(d.txtSignature->text(), QString());
        const QString sig = env->WriteFile(QStringLiteral("sig.txt"), "--\r\nAnn\r\n");
        env->ChooseFile(sig);
        d.cmdBrowse->click();
        QCOMPARE(d.txtSignature->text(), sig);
        env->chooser->fileAnswers.clear();
        d.cmdBrowse->click(); // cancelled: the box keeps its path
        QCOMPARE(env->chooser->fileRequests[2].initDir + QStringLiteral("sig.txt"), sig);
        QCOMPARE(d.txtSignature->text(), sig);
    }

    // Mail Profiles... opens the editor on the session's profile; a saved
    // change logs the session off, so that the next mail command logs on
    // with the profile as it now is. Nothing of the settings is stored.
    void mailProfilesButton() {
        EnsureProfilesFile();
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(QStringLiteral("Local"), false);
        QString editing;
        RunSettings([&](frmSettings* d) {
            d->SelectTab(2);
            QVERIFY(d->cmdProfiles->isVisible());
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                editing = e->txtName->text();
                e->txtSenderAddress->setText(QStringLiteral("owner@example.org"));
                e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            d->cmdProfiles->click();
            QCOMPARE(GetStatusText(), QStringLiteral("Customize program settings."));
            d->cmdCancel->click();
        });
        QCOMPARE(editing, QStringLiteral("Local"));
        QVERIFY(!MailSession());
        Profile p;
        QVERIFY(ReadProfile(QStringLiteral("Local"), &p));
        QCOMPARE(p.senderAddress, QStringLiteral("owner@example.org"));
        QVERIFY(!AppSettings().Exists(Key::Profile));
    }

    // Insert > Signature without a signature file: Yes opens the dialog,
    // and the file chosen there is appended after OK; Cancel in the dialog
    // ends the command with the body unchanged.
    void signatureThroughDialog_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void signatureThroughDialog() {
        QFETCH(bool, ok);
        const QString sig = env->WriteFile(QStringLiteral("sig.txt"), "Ann Example");
        form->txtEmailBody->setPlainText(QStringLiteral("Hello"));
        env->boxes->answers.enqueue(MsgResult::Yes);
        WhenDialogShows<frmSettings>(this, [&](frmSettings* d) {
            d->SelectTab(2);
            d->txtSignature->setText(sig);
            (ok ? d->cmdOK : d->cmdCancel)->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSignature")));
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("Would you like to select a signature file?"));
        QCOMPARE(form->txtEmailBody->toPlainText(),
                 ok ? QStringLiteral("Hello\nAnn Example") : QStringLiteral("Hello"));
        QCOMPARE(AppSettings().Text(Key::Sig), ok ? sig : QString());
    }
};

ROSTREL_TEST_MAIN(tst_SettingsDialog)
#include "tst_settingsdialog.moc"
