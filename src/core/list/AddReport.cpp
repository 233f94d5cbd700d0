/*
 * Builds the status texts that adding addresses or removing duplicates ends with: the add report's
 * parts joined by "; ", then the list's current address count after ". ", set through
 * SetStatusText.
 */
#include "core/list/AddReport.h"

#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"

#include <QObject>
#include <QStringList>

QString AddReportText(const AddReport& report, AddedPieces pieces) {
    // The added count is always the first part, even at zero; each later part appears only when
    // its count is above zero, so 5 added with 2 duplicates reads "5 added; 2 duplicates".
    QStringList parts{QObject::tr("%1 added").arg(report.added)};
    if (const qsizetype n = report.notAddresses; n > 0) {
        if (pieces == AddedPieces::Lines)
            parts << (n == 1 ? QObject::tr("1 line was not an address")
                             : QObject::tr("%1 lines were not addresses").arg(n));
        else
            parts << (n == 1 ? QObject::tr("1 entry was not an address")
                             : QObject::tr("%1 entries were not addresses").arg(n));
    }
    if (const qsizetype n = report.duplicates; n > 0)
        parts << (n == 1 ? QObject::tr("1 duplicate") : QObject::tr("%1 duplicates").arg(n));
    // Unlike the other parts, this one has no singular form: a count of 1 reads "1 on the removed
    // list".
    if (const qsizetype n = report.removedBefore; n > 0)
        parts << QObject::tr("%1 on the removed list").arg(n);
    return parts.join(QStringLiteral("; "));
}

void ShowAddReport(const AddReport& report, AddedPieces pieces) {
    ShowWithAddressCount(AddReportText(report, pieces));
}

void ShowWithAddressCount(const QString& report) {
    SetStatusText(report + QStringLiteral(". ") + AddressCountText(AddressCount()));
}

QString RemovedDuplicatesText(qsizetype removed) {
    if (removed == 0)
        return QObject::tr("No duplicates found");
    return removed == 1 ? QObject::tr("1 duplicate removed")
                        : QObject::tr("%1 duplicates removed").arg(removed);
}
