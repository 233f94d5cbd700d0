// Build-time facts about the maker that texts of the program quote.
#pragma once

#include <QString>

inline const QString kSupportEmail = QStringLiteral("support@rostrel.example");
inline const QString kMakerName = QStringLiteral("Kelvane Works");
inline const QString kWebSiteRoot = QStringLiteral("https://www.rostrel.example/");
