/*
 * Builds the recipient choices in one walk over the list's sendable addresses, fills the editable
 * drop-down with them, and words the note for an address the data file lacks. ShowPreview turns
 * ListRecipientChoices' counts into its summary text, and uses SetUpRecipientChooser and NoRowNote
 * for the dialog and for each chosen address.
 */
#include "gui/merge/RecipientChooser.h"

#include "core/list/AddressList.h"
#include "core/merge/MergeMessage.h"
#include "core/send/ListSendRun.h"

#include <QComboBox>
#include <QObject>

namespace {

// The drop-down offers this many of the list's addresses.
constexpr qsizetype kOffered = 10000;
// Addresses without a row kept by name.
constexpr qsizetype kNamed = 5;

} // namespace

RecipientChoices ListRecipientChoices(const MergeMessage* merge) {
    RecipientChoices c;
    QString firstWithRow;
    ForEachSendableAddress(AddressList(), [&](const QString& mailbox) {
        ++c.sendable;
        // The walk goes on past the cap: `sendable` counts every address while `offered` stops at
        // kOffered, so 12,000 addresses give 10,000 offered and a sendable of 12,000.
        if (c.offered.size() < kOffered)
            c.offered << mailbox;
        if (!merge)
            return;
        if (!merge->HasRow(mailbox)) {
            if (++c.withoutRow <= kNamed)
                c.someWithoutRow << mailbox;
        } else if (firstWithRow.isEmpty()) {
            firstWithRow = mailbox;
        }
    });
    // No walked address has a row, so the first row's address (trimmed) stands in. With 3 offered
    // addresses it is not found among them, goes on as offered[3], and firstWithRow becomes 3.
    if (merge && firstWithRow.isEmpty() && merge->Data().RowCount() > 0)
        firstWithRow = merge->Data().Value(0, merge->Data().AddressColumn()).trimmed();
    if (!firstWithRow.isEmpty()) {
        // The first with a row lies among the offered, or beyond them.
        c.firstWithRow = c.offered.indexOf(firstWithRow);
        if (c.firstWithRow < 0) {
            c.firstWithRow = c.offered.size();
            c.offered << firstWithRow;
        }
    }
    return c;
}

void SetUpRecipientChooser(QComboBox* box, const QStringList& choices, qsizetype current) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    box->setCurrentIndex(int(current));
}

QString NoRowNote(const MergeMessage* merge, const QString& address) {
    if (!merge || merge->HasRow(address))
        return QString();
    return QObject::tr("This address has no row in the data file: the fallbacks are used.");
}
