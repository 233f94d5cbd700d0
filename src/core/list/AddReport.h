// What a command that adds addresses to the list took and what it left
// out, for the status text it ends with:
// "52 added; 6 lines were not addresses; 3 duplicates. 110 Addresses".
#pragma once

#include <QString>

struct AddReport {
    qsizetype added = 0;
    qsizetype notAddresses = 0;  // pieces that fail the address rule
    qsizetype duplicates = 0;    // already in the list, or given twice
    qsizetype removedBefore = 0; // on the list's removed list, kept out
};

// What the pieces that were not addresses are called in the text.
enum class AddedPieces { Lines, Entries };

// "52 added; 6 lines were not addresses; 3 duplicates; 2 on the removed
// list": the parts that are not zero after the first.
QString AddReportText(const AddReport& report, AddedPieces pieces = AddedPieces::Lines);
// The report, then the address count, as the status text.
void ShowAddReport(const AddReport& report, AddedPieces pieces = AddedPieces::Lines);

// "3 duplicates removed" / "No duplicates found".
QString RemovedDuplicatesText(qsizetype removed);

// Shows "REPORT. 110 Addresses" as the status text.
void ShowWithAddressCount(const QString& report);
