// The address list file: one address per line, CR LF after every entry.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

struct ListReadResult {
    enum Status { Ok, NotFound, OpenFailed } status = Ok;
    int errorNumber = 0;      // errno of the failed open, 0 when Ok
    QString errorDescription; // the system's reason, empty when Ok
    EntryStore entries;       // in list order
};

// Reads a whole list file and gives its entries in list order, exactly as
// loading it line by line gives them: lines that fail IsValidAddress
// (tested untrimmed) are skipped, the others normalised and inserted at their
// sorted place; with `filterDuplicates` an entry whose neighbour below is
// exactly equal is dropped. A line ends at CR LF, at a lone CR or at a lone
// LF. Each line is UTF-8, or Windows-1252 when it is not valid UTF-8; a
// UTF-8 byte order mark at the start of the file is skipped, and a file that
// starts with a UTF-16 byte order mark (either byte order) is read as UTF-16.
// `progress` (may be empty) gets the running count of added addresses at
// every multiple of 10. A read error after a successful open ends the file
// there. Only regular files are read (anything else is OpenFailed, without
// waiting on a FIFO); running out of memory, or passing the read memory
// limit, is OpenFailed with ENOMEM and no entries.
ListReadResult ReadListFile(const QString& path, bool filterDuplicates,
                            const CountProgress& progress);

// The same for file contents already in memory (status is Ok, or
// OpenFailed when out of memory).
ListReadResult ParseListBytes(QByteArrayView data, bool filterDuplicates,
                              const CountProgress& progress);

// Caps the memory a list may take while it is read, in bytes; 0 restores
// the default (half the machine's memory or of RLIMIT_AS).
void SetListReadMemoryLimit(uint64_t bytes);

// One line of a list file as text: UTF-8 when it is valid UTF-8, else
// Windows-1252.
QString DecodeListLine(QByteArrayView line);

// The file image of a list: UTF-8, every entry followed by CR LF; an empty
// list is a single CR LF.
QByteArray FormatListFile(const EntryStore& entries);

struct ListWriteResult {
    bool ok = true;
    int errorNumber = 0;      // errno, non-zero on failure
    QString errorDescription; // what failed, which file, the system's reason
};

// Writes FormatListFile(entries) to `path` through a hidden temporary file
// beside it that replaces the old file only once it is complete and on
// disk, so a failed write leaves the old file as it was. Temporary files of
// earlier saves of the same list that were killed before their rename are
// removed first.
ListWriteResult WriteListFile(const QString& path, const EntryStore& entries);
