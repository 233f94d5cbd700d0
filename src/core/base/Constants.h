// Build-time facts about the maker that texts of the program quote.
#pragma once

#include <QString>

// The support address is a build option (ROSTREL_SUPPORT_EMAIL in CMake).
#ifndef ROSTREL_SUPPORT_EMAIL
#error "ROSTREL_SUPPORT_EMAIL is set by the build"
#endif
inline const QString kSupportEmail = QStringLiteral(ROSTREL_SUPPORT_EMAIL);
inline const QString kMakerName = QStringLiteral("Kelvane Works");
inline const QString kWebSiteRoot = QStringLiteral("https://www.rostrel.example/");
// The licence line of the About box. The repository has no licence file
// yet; change this line when one is chosen.
inline const QString kLicenceText =
    QStringLiteral("Copyright \u00A9 Kelvane Works. All rights reserved.");
