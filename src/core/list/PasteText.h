// Addresses through the clipboard: the text of copied entries and the
// splitting of pasted text into address pieces.
#pragma once

#include "core/list/AddressList.h"

#include <QString>
#include <QStringView>
#include <vector>

// The pieces of pasted text, in order, before validation. A piece ends at
// CR LF, at a lone CR or at a lone LF; the end of the text ends the last
// piece (so text ending in a line end gives an empty last piece).
std::vector<QString> SplitPastedText(QStringView clipboardText);

// The pieces that pass IsValidAddress, in normal form, in order: what a
// paste inserts into the list.
std::vector<QString> PastedAddresses(QStringView clipboardText);
// The same pieces straight into an entry store; `notAddresses` (when
// given) receives the number of pieces that hold something other than
// spaces and tabs yet fail the rule.
EntryStore PastedAddressStore(QStringView clipboardText, qsizetype* notAddresses = nullptr);
// True when the text holds two or more pieces that are not blank and at
// least one of them passes IsValidAddress: a list's worth of lines.
bool HoldsSeveralLinesWithAddress(QStringView clipboardText);

// Entries in the given order separated by CR LF, no line break at the end.
QString FormatClipboardText(const std::vector<QString>& entries);
