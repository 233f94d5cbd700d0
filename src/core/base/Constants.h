// Build-time facts about the maker that texts of the program quote.
#pragma once

#include <QString>

// The support address is a build option (ROSTREL_SUPPORT_EMAIL in CMake).
#ifndef ROSTREL_SUPPORT_EMAIL
#error "ROSTREL_SUPPORT_EMAIL is set by the build"
#endif
inline const QString kSupportEmail = QStringLiteral(ROSTREL_SUPPORT_EMAIL);
inline const QString kMakerName = QStringLiteral("Kelvane Works");
// The placeholder site that web links lead to when the build names no web
// site of its own (ROSTREL_WEB_SITE in CMake, see gui/help/WebPages.cpp).
inline const QString kWebSiteRoot = QStringLiteral("https://www.rostrel.example/");
// The licence line of the About box; the full text is the LICENSE file,
// built into the program as the resource ":/LICENSE".
inline const QString kLicenceText =
    QStringLiteral("Copyright \u00A9 2026 Kelvane Works. Free software under the MIT License.");
