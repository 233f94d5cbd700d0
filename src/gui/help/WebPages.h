// The web submenu's pages and the opener that hands them to the desktop's
// browser.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// The pages of the maker's web site: the site named by the build
// (ROSTREL_WEB_SITE), or the placeholder site when it names none.
QString HomePageAddress();
QString WebPageAddress(const QString& page); // "faq.htm" -> site root + page

// When the build names no web site, a web page that the help ships a page
// for ("faq.htm": the help's "faq.html") is shown from the help instead;
// empty otherwise.
QUrl ShippedWebPage(const QString& page);

// Opens a web page in the user's default browser; when that fails, says so
// (with the support address) and goes on.
void OpenWebPage(const QString& address);

// The call that asks the desktop to open an address; true when it did. The
// default uses QDesktopServices; tests install their own (an empty function
// restores the default).
using WebPageOpener = std::function<bool(const QString& address)>;
void SetWebPageOpener(WebPageOpener opener);
