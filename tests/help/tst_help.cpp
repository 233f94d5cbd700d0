/*
 * Tests the help: the topic table and its pages, anchors, contents and index, and the help window
 * or pop-up reached from menu commands, F1 in dialogs and right-clicks on controls, plus the About
 * box and the web-page menu items. Each test opens the main window with true; the open help window
 * and pop-up are found through OpenHelpWindow and OpenHelpPopup, which give null when none is
 * open. cleanup closes the help and clears the web-page opener, so neither reaches the next test.
 * Page checks turn a target into a URL, take the page name from its path and search the page
 * source for a named anchor.
 */
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "gui/app/frmMain.h"
#include "gui/compose/frmAttachments.h"
#include "gui/help/ContextHelp.h"
#include "gui/help/HelpTopics.h"
#include "gui/help/HelpWindow.h"
#include "gui/help/WebPages.h"
#include "gui/help/frmAbout.h"
#include "gui/import/ImportDialogs.h"
#include "gui/mail/frmProfiles.h"
#include "gui/list/SearchDialogs.h"
#include "gui/list/frmAddAddress.h"
#include "gui/removes/RemoveDialogs.h"
#include "gui/settings/frmSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The topic numbers that the dialogs and controls of the program show.
const QList<int> kDialogTopics = {2,  4,  6,  8,  10, 12, 13, 14, 16,
                                  19, 20, 22, 23, 24, 36, 37, 38, 40};

// Renders the HTML and collapses whitespace, so the checks see the visible text, not the markup,
// and its length counts single spaces.
QString PlainText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

// True when the page has an anchor of that name.
bool PageHasAnchor(const QString& page, const QString& anchor) {
    // Matches only the exact literal form <a name="..."> in the page source.
    return HelpPageSource(page).contains(QStringLiteral("<a name=\"%1\">").arg(anchor));
}

// Page name is the last path segment of the URL; the page must have source, and a fragment, if
// any, must name an anchor in it. A failed QVERIFY ends only this helper, but the failure is still
// recorded against the test, with the target in the message.
void VerifyTarget(const QString& target) {
    const QUrl url = HelpTargetUrl(target);
    const QString page = url.path().section(QLatin1Char('/'), -1);
    QVERIFY2(!HelpPageSource(page).isEmpty(), qPrintable(target));
    if (!url.fragment().isEmpty())
        QVERIFY2(PageHasAnchor(page, url.fragment()), qPrintable(target));
}

using DialogFactory = std::function<QDialog*(QWidget* parent)>;

} // namespace

// Lets the factory and the show mode be data-table columns read by QFETCH.
Q_DECLARE_METATYPE(DialogFactory)
Q_DECLARE_METATYPE(HelpShow)

class tst_Help : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;

    // Gathers the texts of every box the fake has recorded, in the order shown.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const ShownBox& box : env->boxes->shown)
            texts << box.text;
        return texts;
    }
    // For a pop-up, waits until it is visible, checks its topic and that its visible text is not
    // empty, and that no help window is visible beside it; for the window, waits for it, checks
    // its URL against the topic's and that no pop-up exists.
    static void VerifyShown(int topic, HelpShow how) {
        const HelpTopic* expected = FindHelpTopic(topic);
        QVERIFY(expected);
        if (how == HelpShow::Popup) {
            QTRY_VERIFY(OpenHelpPopup() && OpenHelpPopup()->isVisible());
            QCOMPARE(OpenHelpPopup()->Topic(), topic);
            QVERIFY(!PlainText(OpenHelpPopup()->Text()->toHtml()).isEmpty());
            QVERIFY(!OpenHelpWindow() || !OpenHelpWindow()->isVisible());
        } else {
            QTRY_VERIFY(OpenHelpWindow() && OpenHelpWindow()->isVisible());
            QCOMPARE(OpenHelpWindow()->CurrentUrl(), HelpTopicUrl(*expected));
            QVERIFY(!OpenHelpPopup());
        }
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        // The true argument is used here, where dialogs, focus and F1 need a real window.
        form = env->OpenMainWindow(true);
    }
    void cleanup() {
        // Closes the help first, then clears the fake web opener, before the environment goes.
        CloseHelp();
        SetWebPageOpener({});
        env.reset();
    }

    // Every topic a dialog names has a page, an anchor and a pop-up text
    // of its own; the table holds no other numbers.
    void everyTopicHasItsText_data() {
        QTest::addColumn<int>("topic");
        for (int topic : kDialogTopics)
            QTest::newRow(qPrintable(QString::number(topic))) << topic;
    }
    void everyTopicHasItsText() {
        QFETCH(int, topic);
        const HelpTopic* found = FindHelpTopic(topic);
        QVERIFY(found);
        QVERIFY(!found->title.isEmpty());
        QVERIFY(PageHasAnchor(found->page, found->anchor));
        const QString text = PlainText(HelpTopicFragment(*found));
        // More than 80 characters after simplification, so an empty or stub fragment fails.
        QVERIFY2(text.size() > 80, qPrintable(text));
        // No comment markers may leak into the pop-up text.
        QVERIFY2(!text.contains(QLatin1String("<!--")), qPrintable(text));
    }
    void topicTableHasNoStrays() {
        QList<int> numbers;
        for (const HelpTopic& topic : HelpTopics())
            numbers << topic.number;
        // The list is compared in order, so the table must hold exactly these numbers in this
        // order.
        QCOMPARE(numbers, kDialogTopics);
        // 1 is not a topic, so the lookup gives null.
        QVERIFY(!FindHelpTopic(1));
    }

    // Contents and index lead to pages and anchors that exist, and every
    // page of the help is in the contents.
    void contentsAndIndexResolve() {
        const QList<HelpContentsLine> contents = HelpContents();
        QVERIFY(contents.size() > 20);
        QSet<QString> pages;
        for (const HelpContentsLine& line : contents) {
            VerifyTarget(line.target);
            // The page key is the target before '#'; every topic's page must be among them.
            pages << line.target.section(QLatin1Char('#'), 0, 0);
        }
        QCOMPARE(contents.first().level, 0);
        const QList<HelpKeyword> index = HelpIndex();
        QVERIFY(index.size() > 40);
        for (const HelpKeyword& entry : index)
            VerifyTarget(entry.target);
        for (const HelpTopic& topic : HelpTopics())
            QVERIFY2(pages.contains(topic.page), qPrintable(topic.page));
    }

    void contentsCommand_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("menu") << false;
        QTest::newRow("F1 in the message text") << true;
    }
    void contentsCommand() {
        QFETCH(bool, byKey);
        // One address, so the status must read the count for one after the command.
        AddressList().Insert("a@x.com");
        form->txtEmailBody->setFocus();
        if (byKey)
            QTest::keyClick(form->txtEmailBody, Qt::Key_F1);
        else
            form->Action("mnuHelpContents")->trigger();
        HelpWindow* help = OpenHelpWindow();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->CurrentUrl(), HelpHomeUrl());
        QCOMPARE(help->tabNavigation->currentIndex(), 0);
        QVERIFY(help->treContents->topLevelItemCount() > 5);
        QVERIFY(help->txtPage->toPlainText().contains("Welcome to Rostrel"));
        QCOMPARE(GetStatusText(), AddressCountText(1));
        // F1 in the body opens help without typing anything into it.
        QVERIFY(form->txtEmailBody->toPlainText().isEmpty());
    }

    // Search opens the keyword index empty; typing selects the first
    // keyword that begins with the text, Enter opens its page.
    void searchCommand() {
        // Search opens the index tab, with an empty keyword field that takes the focus.
        form->Action("mnuHelpSearch")->trigger();
        HelpWindow* help = OpenHelpWindow();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->tabNavigation->currentIndex(), 1);
        QVERIFY(help->txtKeyword->text().isEmpty());
        QTRY_VERIFY(help->txtKeyword->hasFocus());
        QTest::keyClicks(help->txtKeyword, "outb");
        QCOMPARE(help->lstKeywords->currentItem()->text(), QString("Outbox"));
        QTest::keyClick(help->txtKeyword, Qt::Key_Return);
        // Return opens the selected keyword's page and anchor.
        QCOMPARE(help->CurrentUrl(), HelpPageUrl("sending.html", "outbox"));
        QVERIFY(help->cmdBack->isEnabled());
        help->cmdBack->click();
        // Back returns to the home page, so the window opened there before the keyword page.
        QCOMPARE(help->CurrentUrl(), HelpHomeUrl());
        QVERIFY(help->cmdForward->isEnabled());
    }

    // Clicking a contents entry shows its page; a click on a help link
    // stays in the window.
    void contentsEntryOpensItsPage() {
        form->Action("mnuHelpContents")->trigger();
        HelpWindow* help = OpenHelpWindow();
        // The second top-level book and its first entry; each entry keeps its target under
        // Qt::UserRole + 1.
        QTreeWidgetItem* book = help->treContents->topLevelItem(1);
        help->treContents->setCurrentItem(book->child(0));
        QCOMPARE(help->CurrentUrl(), HelpTargetUrl(book->child(0)->data(0, Qt::UserRole + 1).toString()));
        // Emits the link signal directly with a relative URL; the window must resolve it to a help
        // page and stay on it.
        Q_EMIT help->txtPage->anchorClicked(QUrl("settings.html#fonts"));
        QCOMPARE(help->CurrentUrl(), HelpPageUrl("settings.html", "fonts"));
    }

    // F1 in each dialog, whatever control has the focus.
    void dialogF1_data() {
        QTest::addColumn<DialogFactory>("make");
        QTest::addColumn<int>("topic");
        QTest::addColumn<HelpShow>("how");
        // Wraps each lambda in the DialogFactory type, the one type the column accepts.
        auto make = [](auto factory) { return DialogFactory(factory); };
        QTest::newRow("About") << make([](QWidget* p) { return new frmAbout(p); }) << 2
                               << HelpShow::Window;
        QTest::newRow("Add Email Address")
            << make([](QWidget* p) { return new frmAddAddress(p); }) << 10 << HelpShow::Window;
        QTest::newRow("Import from Messages or Contacts")
            << make([](QWidget* p) { return new frmGetAddresses(p); }) << 8 << HelpShow::Popup;
        QTest::newRow("Import from Message Text")
            << make([](QWidget* p) { return new frmEmailParse(p); }) << 8 << HelpShow::Popup;
        QTest::newRow("Select An Address Book")
            << make([](QWidget* p) { return new frmAddressBooks(p); }) << 8 << HelpShow::Popup;
        QTest::newRow("Filter") << make([](QWidget* p) { return new frmFilter(p); }) << 12
                                << HelpShow::Popup;
        QTest::newRow("Show Only") << make([](QWidget* p) { return new frmSearch(p); }) << 13
                                   << HelpShow::Popup;
        QTest::newRow("Find") << make([](QWidget* p) { return new frmFind(p); }) << 14
                              << HelpShow::Popup;
        QTest::newRow("Attachments") << make([](QWidget* p) { return new frmAttachments(p); })
                                     << 20 << HelpShow::Popup;
        QTest::newRow("Process Remove Requests")
            << make([](QWidget* p) { return new frmRemoves(p); }) << 6 << HelpShow::Popup;
        QTest::newRow("Remove Matching Addresses")
            << make([](QWidget* p) { return new frmAdvRemoves(p); }) << 6 << HelpShow::Popup;
        // These two are made modal by exec(), as the commands run them.
        QTest::newRow("Settings") << make([](QWidget* p) {
            auto* d = new frmSettings(p);
            d->setModal(true);
            return d;
        }) << 4 << HelpShow::Window;
        QTest::newRow("Mail Profile") << make([](QWidget* p) {
            // The keyring is turned off before the profile editor is built.
            SetKeyringEnabled(false);
            auto* d = new frmProfileEditor(QString(), p);
            d->setModal(true);
            return d;
        }) << 40 << HelpShow::Window;
    }
    void dialogF1() {
        QFETCH(DialogFactory, make);
        QFETCH(int, topic);
        QFETCH(HelpShow, how);
        std::unique_ptr<QDialog> dialog(make(form));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        // F1 goes to whatever control has the focus, or to the dialog itself when none has it.
        QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
        QTest::keyClick(focus, Qt::Key_F1);
        VerifyShown(topic, how);
        // The topic belongs to the dialog's window, not to the main window.
        if (how == HelpShow::Popup)
            QCOMPARE(OpenHelpPopup()->parentWidget(), dialog.get());
        else
            QCOMPARE(OpenHelpWindow()->parentWidget(), dialog.get());
        // Closing the dialog gives the help window its own place again.
        dialog->hide();
        // After the dialog is hidden, the help window has no parent and is still visible; the
        // pop-up is not checked.
        if (how == HelpShow::Window) {
            QVERIFY(OpenHelpWindow()->parentWidget() == nullptr);
            QVERIFY(OpenHelpWindow()->isVisible());
        }
    }

    // A right-click on a control shows its topic as a pop-up at the pointer.
    void rightClickOnControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("topic");
        QTest::newRow("Add Email Address prompt") << "Label2" << 10;
        QTest::newRow("duplicates") << "chkLoadDuplicates" << 16;
        QTest::newRow("signature label") << "lblSignature" << 19;
        QTest::newRow("Browse") << "cmdBrowse" << 19;
        QTest::newRow("address font") << "lblAddressFont" << 22;
        QTest::newRow("message size") << "lblMessageSize" << 22;
        QTest::newRow("large icons") << "chkLargeIcons" << 23;
        QTest::newRow("tool tips") << "chkToolTips" << 24;
        QTest::newRow("send now") << "chkSendNow" << 36;
        QTest::newRow("importance") << "Label1" << 37;
        QTest::newRow("prompt for a profile") << "optMailProfile1" << 38;
    }
    void rightClickOnControl() {
        QFETCH(QString, control);
        QFETCH(int, topic);
        std::unique_ptr<QDialog> dialog;
        // Label2 is looked up in the add-address dialog; every other control in the settings
        // dialog.
        if (control == "Label2")
            dialog = std::make_unique<frmAddAddress>(form);
        else
            dialog = std::make_unique<frmSettings>(form);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* widget = dialog->findChild<QWidget*>(control);
        QVERIFY(widget);
        // The Mail page's controls are reached through their tab.
        if (auto* settings = qobject_cast<frmSettings*>(dialog.get()); settings && !widget->isVisible())
            settings->SelectTab(2);
        QVERIFY(widget->isVisible());
        // Only a press; the release comes later, for check boxes only.
        QTest::mousePress(widget, Qt::RightButton, {}, QPoint(3, 3));
        VerifyShown(topic, HelpShow::Popup);
        // The pop-up's top-left must lie near the pointer on either side: for a click at (1000,
        // 800) the rectangle runs from (600, 350) to (1419, 1269).
        const QRect near(widget->mapToGlobal(QPoint(3, 3)) - QPoint(400, 450), QSize(820, 920));
        QVERIFY(near.contains(OpenHelpPopup()->pos()));
        // A right-click shows help and nothing else: a check box keeps its mark.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            const bool checked = box->isChecked();
            // The release completes the right-click; the mark must not change.
            QTest::mouseRelease(widget, Qt::RightButton, {}, QPoint(3, 3));
            QCOMPARE(box->isChecked(), checked);
        }
    }

    void popupClosesOnClickOrEsc_data() {
        QTest::addColumn<bool>("click");
        QTest::newRow("click") << true;
        QTest::newRow("Esc") << false;
    }
    void popupClosesOnClickOrEsc() {
        QFETCH(bool, click);
        frmFilter dialog(form);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Topic 12 is the one F1 shows for this dialog in dialogF1.
        ShowHelpTopic(&dialog, 12, HelpShow::Popup, dialog.mapToGlobal(QPoint(10, 10)));
        // QPointer turns null when the pop-up is deleted, so the later wait checks deletion, not
        // just hiding.
        QPointer<HelpPopup> popup = OpenHelpPopup();
        QVERIFY(popup && popup->isVisible());
        QVERIFY(popup->Text()->toPlainText().contains("Apply Filter"));
        if (click)
            QTest::mouseClick(popup->Text()->viewport(), Qt::LeftButton);
        else
            QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup);
        // Closing the pop-up leaves the dialog open.
        QVERIFY(dialog.isVisible());
    }

    // A link in a pop-up opens its page in the help window, which stays
    // usable beside the modal dialog.
    void popupLinkOpensHelpWindow() {
        frmAddAddress dialog(form);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ShowHelpTopic(&dialog, 10, HelpShow::Popup, dialog.mapToGlobal(QPoint(10, 10)));
        QPointer<HelpPopup> popup = OpenHelpPopup();
        QVERIFY(popup);
        QTextBrowser* text = popup->Text();
        // The pop-up is as tall as its text: no scroll bar, no empty band.
        QVERIFY(!text->verticalScrollBar()->isVisible());
        // The document height is within 30 pixels of the view height, so the pop-up leaves no
        // large empty band.
        QVERIFY(text->document()->size().height() > text->viewport()->height() - 30);
        QTextCursor link = text->document()->find("Settings");
        QVERIFY(!link.isNull() && link.charFormat().isAnchor());
        QTextCursor inside(text->document());
        // A position two characters into the link, so the click lands inside it.
        inside.setPosition(link.selectionStart() + 2);
        const QPoint at = text->cursorRect(inside).center();
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!popup);
        QVERIFY(OpenHelpWindow() && OpenHelpWindow()->isVisible());
        // The link leads to the filter-duplicates anchor on the settings page, in a window
        // parented to the dialog.
        QCOMPARE(OpenHelpWindow()->CurrentUrl(), HelpPageUrl("settings.html", "filter-duplicates"));
        QCOMPARE(OpenHelpWindow()->parentWidget(), &dialog);
    }

    void unknownTopicShowsNothing() {
        // 99 is not in the table; neither call opens anything.
        ShowHelpTopic(form, 99, HelpShow::Popup);
        ShowHelpTopic(form, 99, HelpShow::Window);
        QVERIFY(!OpenHelpPopup());
        QVERIFY(!OpenHelpWindow());
    }

    void closingTheMainWindowClosesHelp() {
        form->Action("mnuHelpContents")->trigger();
        QVERIFY(OpenHelpWindow());
        // Closing the main window must also close the help window.
        form->close();
        QVERIFY(!form->isVisible());
        QVERIFY(!OpenHelpWindow());
    }

    void aboutBox() {
        QString caption, app, description, licence;
        // Reads the texts while the dialog is shown, then clicks OK to end it; they are compared
        // after the command returns.
        WhenDialogShows<frmAbout>(this, [&](frmAbout* d) {
            caption = d->windowTitle();
            app = d->lblApp->text();
            description = d->lblDescription->text();
            licence = d->lblLicence->text();
            QVERIFY(!d->picIcon->pixmap().isNull());
            QCOMPARE(d->cmdQuit->text(), QString("&OK"));
            d->cmdQuit->click();
        });
        // One address, so the status must show the count for one after the dialog.
        AddressList().Insert("a@x.com");
        form->Action("mnuAbout")->trigger();
        QCOMPARE(caption, QString("About Rostrel 2.1"));
        QCOMPARE(app, QString("Rostrel 2.1"));
        QCOMPARE(description, QString("E-mail address manager and responsible mailer"));
        QCOMPARE(licence, kLicenceText);
        QCOMPARE(GetStatusText(), AddressCountText(1));
    }

    // Each web item opens its page; a failure says so, five lines, and the
    // program goes on.
    void webPages_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        // The home-page item opens the root itself; the others add a page name to it.
        const QString root = kWebSiteRoot;
        QTest::newRow("FAQ") << "mnuGoFAQ" << root + "faq.htm" << true;
        QTest::newRow("support") << "mnuGoSupport" << root + "support.htm" << true;
        QTest::newRow("feedback") << "mnuGoFeedback" << root + "feedback.htm" << true;
        QTest::newRow("what's new") << "mnuGoToWhatsNew" << root + "whatsnew.htm" << true;
        QTest::newRow("home page") << "mnuGoHomePage" << root << true;
        // The same item as FAQ, with an opener that reports failure.
        QTest::newRow("no browser") << "mnuGoFAQ" << root + "faq.htm" << false;
    }
    void webPages() {
        QFETCH(QString, item);
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QStringList opened;
        // Records each address asked for and returns opens, standing in for the browser.
        SetWebPageOpener([&opened, opens](const QString& a) {
            opened << a;
            return opens;
        });
        AddressList().Insert("a@x.com");
        form->Action(item)->trigger();
        QCOMPARE(opened, QStringList{address});
        if (opens) {
            QVERIFY(env->boxes->shown.isEmpty());
        } else {
            QCOMPARE(env->boxes->shown.size(), 1);
            QCOMPARE(env->boxes->shown[0].style, 16);
            // The box text ends with kSupportEmail after the last line break.
            QCOMPARE(env->boxes->shown[0].text,
                     QString("Could not open your default web browser.\r\n"
                             "Please make sure it is correctly installed.\r\n\r\n"
                             "You may also contact Kelvane Works\r\nvia email at ") +
                         kSupportEmail);
        }
        QCOMPARE(GetStatusText(), AddressCountText(1));
        // The toolbar hover flag is still set after the command, failed or not.
        QVERIFY(App().ToolbarHoverEnabled);
    }
};

ROSTREL_TEST_MAIN(tst_Help)
#include "tst_help.moc"
