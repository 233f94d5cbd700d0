// The suppression file of a list: the addresses that remove requests and
// bounces took off it, which imports and pastes then leave out. It lies
// beside the list file ("LIST.txt.suppressed"), so that it travels with the
// list when the folder is copied or moved; when that folder cannot be
// written, it lies in the program's data folder under a name made from the
// list file's path. One address per line, UTF-8, in normal form; entries
// are only ever appended (written and synced), never rewritten.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <vector>

class SuppressionList {
public:
    // The file beside a list file, and the one in the data folder.
    static QString BesidePath(const QString& listPath);
    static QString DataFolderPath(const QString& listPath);

    // The list is now the file at `listPath` (empty: a list without a
    // file). The entries are read when first needed.
    void Attach(const QString& listPath);
    // The list was saved at `listPath`: entries not yet in that list's
    // suppression file (those of a list saved under a new name, or added
    // while the list had no file) are appended to it. Returns the error, or
    // the empty text.
    QString SavedAs(const QString& listPath);

    // Whether `address` (any case, blanks around it ignored) is suppressed.
    bool Contains(const QString& address);
    // Same for an entry in normal form, as UTF-8. Reads only, like
    // Partition: safe aside once Load() has run.
    bool ContainsNormal(QByteArrayView utf8) const {
        return set_.contains(QByteArray::fromRawData(utf8.data(), utf8.size()));
    }
    // Reads the file now, once per list; may run aside while the window
    // thread leaves this object alone.
    void Load();
    qsizetype Count();

    // Adds the addresses (any case) and appends the new ones to the file.
    // Returns the error of the write, or the empty text; what could not be
    // written is kept in memory and tried again at the next add or save.
    QString Add(const std::vector<QString>& addresses);

    // Splits `entries` (normal form) into those kept and those suppressed.
    // Reads only (see ContainsNormal).
    void Partition(const EntryStore& entries, EntryStore& kept, EntryStore& suppressed) const;
    void Partition(std::vector<QString>& entries, std::vector<QString>& suppressed) const;

    QString ListPath() const { return listPath_; }

private:
    QString WriteOut(const QString& listPath, const std::vector<QByteArray>& entries);

    QString listPath_;
    bool loaded_ = false;
    QSet<QByteArray> set_;
    // Entries not yet in the file (no list file yet, or a failed write).
    std::vector<QByteArray> unwritten_;
};

// The normal form of a suppressed address, as UTF-8: blanks around it
// removed, lower case.
QByteArray SuppressionForm(const QString& address);

// Asks whether the suppressed addresses an import or paste met go into the
// list anyway: "N of the addresses are on the removed list. Add them
// anyway?", N counting each address once; No is the default.
bool AskToAddSuppressed(qsizetype distinctCount);

// The suppression list of the list the window shows.
SuppressionList& ListSuppression();
