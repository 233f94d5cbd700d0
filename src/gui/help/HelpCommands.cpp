/*
 * Adds the Help menu rows to the command table. Contents and Search are marked as usable during an
 * operation, and they refresh the address count only when no operation runs. The web page rows
 * open a page shipped with the help in the help window when there is one, and otherwise open the
 * site's page in the browser. The home page row always opens the browser.
 */
#include "gui/help/HelpCommands.h"

#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"
#include "gui/help/HelpWindow.h"
#include "gui/help/WebPages.h"
#include "gui/help/frmAbout.h"

#include <QObject>

namespace {
// The help window opens also while a long operation runs; the operation's
// progress text then stays on the status bar.
void ShowCountUnlessBusy() {
    // While an operation runs, its progress text is left on the status bar.
    if (!OperationBusy())
        ShowAddressCount();
}

// A page of the web site, or the help's own page in its place.
std::function<void()> WebPageCommand(MainWorkspace* form, const QString& page) {
    // The page name is copied into the handler, and the shipped-page check is made again at each
    // call.
    return [form, page] {
        const QUrl shipped = ShippedWebPage(page);
        // With no shipped copy the browser opens the page, and the status text and address count
        // are left alone.
        if (shipped.isEmpty()) {
            OpenWebPage(WebPageAddress(page));
            return;
        }
        // The status text is cleared before the help window shows the shipped page.
        SetStatusText(QString());
        HelpWindowFor(form ? form->Window() : nullptr)->ShowPage(shipped);
        ShowAddressCount();
    };
}
} // namespace

void RegisterHelpCommands(CommandTable& table, MainWorkspace* form) {
    // F1 also opens the contents; with no form the help window is asked for a null owner.
    table.Add({.name = QStringLiteral("mnuHelpContents"),
               .caption = QObject::tr("&Contents"),
               .shortcut = QKeySequence(QStringLiteral("F1")),
               .handler =
                   [form] {
                       HelpWindowFor(form ? form->Window() : nullptr)->ShowContents();
                       ShowCountUnlessBusy();
                   },
               .duringOperation = true});
    table.Add({.name = QStringLiteral("mnuHelpSearch"),
               .caption = QObject::tr("&Search"),
               .handler =
                   [form] {
                       HelpWindowFor(form ? form->Window() : nullptr)->ShowSearch();
                       ShowCountUnlessBusy();
                   },
               .duringOperation = true});
    // helpTopic 2 ties this row to its own help topic; the handler is AboutCommand itself.
    table.Add({.name = QStringLiteral("mnuAbout"),
               .caption = QObject::tr("&About"),
               .helpTopic = 2,
               .handler = AboutCommand});
    table.Add({.name = QStringLiteral("mnuGoFAQ"),
               .caption = QObject::tr("Frequently Asked &Questions"),
               .handler = WebPageCommand(form, QStringLiteral("faq.htm"))});
    table.Add({.name = QStringLiteral("mnuGoSupport"),
               .caption = QObject::tr("Online &Support"),
               .handler = WebPageCommand(form, QStringLiteral("support.htm"))});
    table.Add({.name = QStringLiteral("mnuGoFeedback"),
               .caption = QObject::tr("Send &Feedback"),
               .handler = WebPageCommand(form, QStringLiteral("feedback.htm"))});
    table.Add({.name = QStringLiteral("mnuGoToWhatsNew"),
               .caption = QObject::tr("What's &New"),
               .handler = WebPageCommand(form, QStringLiteral("whatsnew.htm"))});
    // The home page has no shipped copy and always opens in the browser.
    table.Add({.name = QStringLiteral("mnuGoHomePage"),
               .caption = QObject::tr("Kelvane Works &Home Page"),
               .handler = [] { OpenWebPage(HomePageAddress()); }});
}
