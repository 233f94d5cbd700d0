// Reading delivery status reports (RFC 3464): the bounces that mail servers
// send back when a message could not be delivered.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <vector>

// One recipient a delivery status report says failed for good.
struct FailedDelivery {
    QString address; // normal form (trimmed, lower case)
    QString status;  // the status code, "5.1.1"
    // When the report says the attempt failed: the recipient's
    // Last-Attempt-Date, else the report's Date; invalid when it says neither.
    QDateTime date;
};

namespace mailimpl {

// True when a message's header block says it is a delivery status report:
// Content-Type multipart/report with report-type=delivery-status (or the
// international form, global-delivery-status).
bool IsDeliveryReportHeader(QByteArrayView headerBlock);

// The recipients a whole report says failed for good: every per-recipient
// block with "Action: failed" and a 5.x.x Status. A block names its
// recipient by Original-Recipient when that is one plain address, else by
// Final-Recipient; a block with no such address, with two of the same
// field, or with a group, a list or a display name, names nobody. Each
// address once (its first block), in report order, with its status code
// and date.
// Delayed, relayed, delivered and expanded blocks name nobody. Never
// throws on malformed input; reports above kMaxReportBytes are not read.
std::vector<FailedDelivery> FailedDeliveries(const QByteArray& message);

// The report part read at most; a real one is a few hundred bytes.
constexpr qsizetype kMaxStatusBytes = 1 << 20;
// Whole messages above this are not parsed as reports.
constexpr qsizetype kMaxReportBytes = 64 << 20;
// Per-recipient blocks read at most from one report.
constexpr int kMaxRecipientBlocks = 10000;

// The failed recipients of the body of a message/delivery-status part (the
// field blocks, after any transfer decoding); `reportDate` is the date of
// those whose block gives none.
std::vector<FailedDelivery> FailedDeliveriesOfStatus(QByteArrayView status,
                                                     const QDateTime& reportDate = {});

} // namespace mailimpl
