// Every dialog fits its texts in the default font of a Debian desktop
// (fontconfig's "Sans", DejaVu Sans, at the sizes desktops use): on every
// page, no label, check box, radio button, push button or group box title
// is narrower than its text or runs past the edge of what holds it.
#include "TestSupport.h"

#include "core/mail/Credentials.h"
#include "core/merge/MergeMessage.h"
#include "gui/base/FitTexts.h"
#include "gui/base/SmallInputDialog.h"
#include "gui/compose/frmAttachments.h"
#include "gui/help/frmAbout.h"
#include "gui/import/ImportDialogs.h"
#include "gui/list/SearchDialogs.h"
#include "gui/list/frmAddAddress.h"
#include "gui/mail/frmProfiles.h"
#include "gui/mail/frmSendMail.h"
#include "gui/mail/frmSendTest.h"
#include "gui/removes/RemoveDialogs.h"
#include "gui/settings/frmSettings.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>
#include <functional>

namespace {

// Names a control for a problem line by its class name and its quoted text. The text is a label's
// text, a button's text or a group box title, and the quotes are empty for any other widget.
QString Describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* group = qobject_cast<const QGroupBox*>(w))
        text = group->title();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), text);
}

// What is cut off of the visible controls' texts, one line each.
QStringList CutOffTexts(QWidget* dialog) {
    QStringList problems;
    // findChildren reaches every descendant. isVisibleTo skips controls that are hidden themselves
    // or that sit on a page not in front.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        const auto* label = qobject_cast<const QLabel*>(w);
        // A word-wrapped label can get taller instead of wider, so it is judged by the height its
        // text needs at its current width. For example, a label 40 px high whose text needs 56 px
        // at that width is reported.
        if (label && label->wordWrap() && !label->text().isEmpty()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                problems << QStringLiteral("%1: %2 px high, its text needs %3")
                                .arg(Describe(w))
                                .arg(label->height())
                                .arg(needed);
            continue;
        }
        const int needed = TextWidthNeeded(w);
        // A negative width means there is nothing to measure for this widget, so it is skipped.
        if (needed < 0)
            continue;
        if (w->width() < needed) {
            problems << QStringLiteral("%1: %2 px wide, its text needs %3")
                            .arg(Describe(w))
                            .arg(w->width())
                            .arg(needed);
            continue;
        }
        // The part that shows the text lies inside what holds the control
        // (a scrolled area may hold more than it shows).
        QWidget* holder = w->parentWidget();
        // This skips controls whose holder sits directly in a scroll area, such as its viewport,
        // and controls with no parent.
        if (!holder || qobject_cast<QAbstractScrollArea*>(holder->parentWidget()))
            continue;
        // Only the span the text needs is checked. A button 120 px wide that needs 80 px at x 10
        // checks 10 to 90, so it passes in a 100 px holder even though the button itself is wider.
        const QRect textPart(w->pos(), QSize(std::min(w->width(), needed), w->height()));
        if (!holder->rect().contains(textPart))
            problems << QStringLiteral("%1: runs past its holder (%2 x %3 at %4,%5 in %6 x %7)")
                            .arg(Describe(w))
                            .arg(textPart.width())
                            .arg(textPart.height())
                            .arg(textPart.x())
                            .arg(textPart.y())
                            .arg(holder->width())
                            .arg(holder->height());
    }
    return problems;
}

// Runs three rounds of posted layout requests and events. A layout that changes size and asks its
// parent to lay out again is then settled before anything is measured.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Brings the page that holds `w` to the front in every stack above it.
void BringForward(QWidget* w) {
    // Walks up to the window and makes each ancestor that is a page of a stacked widget the
    // current page.
    for (QWidget* page = w; page && !page->isWindow(); page = page->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        if (!stack)
            continue;
        // A QTabWidget keeps its pages in its own stack, so the tab widget is switched instead,
        // which keeps its tab bar in step.
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setCurrentWidget(page);
        else
            stack->setCurrentWidget(page);
    }
}

// Checks the dialog as it opens and then with each page of each stack (the
// pages of tab widgets included) in front; `pages` shows further pages the
// dialog switches by itself.
QStringList CheckEveryPage(QDialog* dialog, const QList<std::function<void()>>& pages) {
    QStringList problems;
    // Settles the layouts, then prefixes each problem with the window title and the page that was
    // in front.
    auto check = [&](const QString& where) {
        Settle();
        for (const QString& p : CutOffTexts(dialog))
            problems << QStringLiteral("%1 (%2): %3").arg(dialog->windowTitle(), where, p);
    };
    check(QStringLiteral("as opened"));
    // Nested stacks are found too. Bringing a page forward also brings forward every page above
    // it, so each page is checked in the state a user would see.
    for (QStackedWidget* stack : dialog->findChildren<QStackedWidget*>()) {
        for (int i = 0; i < stack->count(); ++i) {
            QWidget* page = stack->widget(i);
            BringForward(page);
            check(QStringLiteral("page %1 of %2").arg(i + 1).arg(stack->count()));
        }
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        pages[i]();
        check(QStringLiteral("own page %1").arg(i + 1));
    }
    // Controls outside the stacks are checked on every pass, so without this one cut-off text
    // would be listed once per page.
    problems.removeDuplicates();
    return problems;
}

} // namespace

class tst_DialogTexts : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // Holds the application font from before the test. cleanup puts it back because setFont
    // changes the font for every later test.
    QFont original;

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        SetKeyringEnabled(false); // the longer password note
        original = QApplication::font();
    }
    void cleanup() {
        QApplication::setFont(original);
        env.reset();
    }

    void everyDialogFitsItsTexts_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("10 points") << 10;
        QTest::newRow("11 points") << 11;
    }
    void everyDialogFitsItsTexts() {
        QFETCH(int, points);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        // If the family is not installed, a fallback font would be measured instead, so the test
        // stops here first.
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));

        using Pages = QList<std::function<void()>>;
        struct Case {
            std::function<QDialog*()> make;
            // By default a dialog has no pages of its own to switch.
            std::function<Pages(QDialog*)> pages = [](QDialog*) { return Pages{}; };
        };
        // Made once, outside the cases, because the next case makes the import filter dialog as
        // its child. It is deleted only after every case has run.
        auto* emailParse = new frmEmailParse(nullptr);
        const QList<Case> cases = {
            {[] { return new frmAddAddress(nullptr); }},
            {[] { return new frmFind(nullptr); }},
            {[] { return new frmFilter(nullptr); }},
            {[] { return new frmSearch(nullptr); }},
            {[] { return new frmGetAddresses(nullptr); }},
            {[emailParse] { return emailParse; }},
            {[emailParse] { return new frmAddImportFilter(emailParse); }},
            {[] { return new frmAddressBooks(nullptr); }},
            {[] { return new frmRemoves(nullptr); }},
            {[] { return new frmAdvRemoves(nullptr); }},
            {[] { return new frmAttachments(nullptr); }},
            {[] { return new frmSendMail(nullptr); }},
            {[] { return new frmSendTest(nullptr, {QStringLiteral("me@example.com")}, nullptr); }},
            {[] {
                const auto merge = std::make_shared<const MergeMessage>(
                    QString(), QString(),
                    MergeData::FromBytes("email\r\nb@x.org\r\n", QStringLiteral("d.csv")));
                auto* d = new frmSendTest(nullptr, {}, merge);
                d->cboChoice->setEditText(QStringLiteral("nobody@x.org")); // shows the note
                return d;
            }},
            {[] { return new frmAbout(nullptr); }},
            {[] { return new frmProfiles(nullptr); }},
            {[] { return new frmProfileEditor(QString(), nullptr); }},
            {[] {
                return new frmAddressBook(QStringLiteral("Select Recipients"),
                                          QStringLiteral("&To"), {}, nullptr);
            }},
            {[] { return new frmSettings(nullptr); },
             [](QDialog* d) {
                 auto* settings = static_cast<frmSettings*>(d);
                 return Pages{[settings] { settings->SelectTab(1); },
                              [settings] { settings->SelectTab(2); }};
             }},
        };
        QStringList problems;
        for (const Case& c : cases) {
            // Each dialog is shown and exposed before checking, because sizes are final only once
            // the dialog is laid out on screen. It is deleted before the next one is made.
            QDialog* dialog = c.make();
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            problems << CheckEveryPage(dialog, c.pages(dialog));
            dialog->hide();
            // emailParse stays alive here for its child case and is deleted after the loop.
            if (dialog != emailParse)
                delete dialog;
        }
        delete emailParse;
        // One line each: a failure message of its own is cut short.
        for (const QString& problem : problems)
            qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts cut off").arg(problems.size())));
    }
};

ROSTREL_TEST_MAIN(tst_DialogTexts)
#include "tst_dialogtexts.moc"
