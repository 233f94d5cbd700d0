// The one rule that decides whether a text may stand in the address list, and
// the normal form every stored address takes.
#pragma once

#include <QString>
#include <QStringView>

// Not empty, and holding at least one "@" and at least one "." anywhere.
// Tested on the untouched text, before trimming or case change.
bool IsValidAddress(QStringView text);

// Leading and trailing blanks (spaces and tabs) removed, then lower case.
QString NormalizeAddress(QStringView text);
