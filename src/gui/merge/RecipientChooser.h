// Choosing one recipient of the list to see or send the message as that
// recipient gets it: an editable drop-down of the list's addresses, and
// which of them have no row in the data file.
#pragma once

#include <QString>
#include <QStringList>

class MergeMessage;
class QComboBox;

struct RecipientChoices {
    // The list's sendable addresses in list order, the first 10,000 (any
    // other can be typed).
    QStringList offered;
    qsizetype sendable = 0;
    // With a data file: where in `offered` the first address with a row is
    // (-1 when none has one), how many addresses have none, and the first
    // few of them.
    qsizetype firstWithRow = -1;
    qsizetype withoutRow = 0;
    QStringList someWithoutRow;
};

// One walk over the list. With `merge` and a list that offers no address
// with a row, the data file's first row's address is offered as well and
// is the first with a row.
RecipientChoices ListRecipientChoices(const MergeMessage* merge);

// Makes `box` the drop-down: `choices` offered, `current` shown; any
// address can be typed.
void SetUpRecipientChooser(QComboBox* box, const QStringList& choices, qsizetype current);

// Tells that `address` has no row in the data file (empty when it has one
// or the message is not merged).
QString NoRowNote(const MergeMessage* merge, const QString& address);
