// Which bounced addresses leave the list. A delivery status report counts
// only for an address that the send logs say was mailed before the report
// (a forged report for an address never mailed takes nothing off). A
// failure of the address itself (status 5.1.x, 5.2.1) takes it off at once;
// any other permanent failure (a full mailbox, a policy or spam block, ...)
// only once the address failed so in kBounceRunsToRemove different send
// runs, which a small history in the data folder remembers between
// sessions. A transient failure (4.x.x) never takes an address off.
#pragma once

#include "core/mail/DeliveryStatus.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

// A message of one send run to an address: the server took it, the Outbox
// holds it, or it was going out when the run stopped (in doubt).
struct Mailing {
    QString runId;
    QDateTime time; // when it went out; invalid when the log does not say
};
// The mailings by address (lower case), each run once.
using MailingIndex = QHash<QString, std::vector<Mailing>>;

// The mailings to the `wanted` addresses (lower case) that the send logs in
// `dir` hold. The logs of test sends are left out.
MailingIndex ReadMailingIndex(const QString& dir, const QSet<QString>& wanted);

// By address (lower case): the runs (their ids) whose message to it failed
// for good for a reason other than the address itself.
using BounceHistory = QHash<QString, QStringList>;

// Failures in this many different runs take an address off.
constexpr int kBounceRunsToRemove = 3;
// Runs older than this many days leave the history.
constexpr int kBounceHistoryDays = 365;

// The history's file in the program's data folder.
QString BounceHistoryPath();
// Empty when the file is missing or not the history's.
BounceHistory ReadBounceHistory(const QString& path);
// Replaces the file crash-safely; returns the error, or the empty text.
QString WriteBounceHistory(const QString& path, const BounceHistory& history);

struct BounceVerdicts {
    // To take off the list now, in report order, each once.
    std::vector<QString> removeNow;
    // Failed for another reason than the address, in fewer runs than needed.
    struct HeldBack {
        QString address, status;
        int runs = 0;
    };
    std::vector<HeldBack> heldBack;
    // Reports for addresses no run mailed before the report's date.
    std::vector<QString> neverMailed;
    // The history with this batch's failures added and the removed
    // addresses taken out.
    BounceHistory history;
};

// How far a report's date may lie before the message it reports on (the
// reporting server's clock may be behind).
constexpr qint64 kBounceClockSlackSecs = 15 * 60;

// Judges the reports: each maps to the run that mailed its address last
// before the report's date (the last run at all when the report gives no
// date). `now` dates the history's pruning.
BounceVerdicts JudgeBounces(const std::vector<FailedDelivery>& reports, const MailingIndex& index,
                            BounceHistory history, const QDateTime& now);

// JudgeBounces on the send logs in `logDir` and the history at
// `historyPath` (now), the history saved back there; `historyError` gets
// the error of that save, if any. Reads and writes files only: may run aside.
BounceVerdicts JudgeBouncesFromFiles(const std::vector<FailedDelivery>& reports,
                                     const QString& logDir, const QString& historyPath,
                                     QString& historyError);

// Whether a permanent status is about the address itself (5.1.x, 5.2.1).
bool IsAddressFailure(const QString& status);
// What a status code means, for the user: "mailbox full", ...
QString BounceReason(const QString& status);
// What the user is told about the held back and never mailed addresses
// (up to 10 of each); empty when there are none.
QString BounceSummaryText(const BounceVerdicts& verdicts);
