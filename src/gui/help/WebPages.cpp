/*
 * Opens addresses through a replaceable opener, by default the desktop for web and mail addresses
 * only, and reports a failure in a message box with the support address. The site address comes
 * from the build's site name or, when that is empty, the fixed site root. When no site is named,
 * ShippedWebPage lets a ".htm" web page be shown from the shipped help's matching ".html" page
 * instead.
 */
#include "gui/help/WebPages.h"

#include "core/base/Constants.h"
#include "core/base/MessageBox.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "gui/help/HelpTopics.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace {
WebPageOpener& Opener() {
    static WebPageOpener opener;
    return opener;
}

bool OpenWithDesktop(const QString& address) {
    // StrictMode rejects a malformed address, which then counts as a failed opening and brings up
    // the message.
    const QUrl url(address, QUrl::StrictMode);
    // Only web and mail addresses are handed on: a page never starts a
    // program or opens a local file.
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
                           scheme != QLatin1String("mailto")))
        return false;
    return QDesktopServices::openUrl(url);
}
} // namespace

namespace {
// The web site named by the build, empty when it names none.
const QString kChosenSite = QStringLiteral(ROSTREL_WEB_SITE);
} // namespace

QString HomePageAddress() {
    return kChosenSite.isEmpty() ? kWebSiteRoot : kChosenSite;
}

QString WebPageAddress(const QString& page) {
    // Plain concatenation: no separator is added between the root and the page.
    return HomePageAddress() + page;
}

QUrl ShippedWebPage(const QString& page) {
    // Example: "faq.htm" becomes "faq.html" and gives its qrc URL if the help has that page;
    // "faq.html", a named site or a missing help page gives an empty URL.
    if (!kChosenSite.isEmpty() || !page.endsWith(QLatin1String(".htm")))
        return {};
    const QString help = page + QLatin1Char('l');
    return HelpPageSource(help).isEmpty() ? QUrl() : HelpPageUrl(help);
}

void SetWebPageOpener(WebPageOpener opener) {
    Opener() = std::move(opener);
}

void OpenWebPage(const QString& address) {
    SetStatusText(QString());
    // An empty opener tests false, so the desktop is used.
    const bool opened = Opener() ? Opener()(address) : OpenWithDesktop(address);
    if (!opened) {
        const QString crlf = QStringLiteral("\r\n");
        ShowMessageBox(QObject::tr("Could not open your default web browser.") + crlf +
                           QObject::tr("Please make sure it is correctly installed.") + crlf +
                           crlf + QObject::tr("You may also contact %1").arg(kMakerName) + crlf +
                           QObject::tr("via email at ") + kSupportEmail,
                       MsgStyle::Critical);
    }
    // ShowAddressCount runs whether or not the opening worked.
    ShowAddressCount();
}
