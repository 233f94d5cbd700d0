// Remove requests: the lines of a remove file, and the matching of requested
// addresses against the address list. Exact matches (case ignored) are
// found by binary search in the list's order and only flagged; the list
// drops every flagged entry in one pass when the run ends, or before the
// user is shown a choice of similar entries, so that the window shows the
// list as it then is.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

class AddressListModel;
class EntryStore;
class OperationScope;

struct RemoveFileRead {
    enum Status { Ok, OpenFailed } status = Ok;
    // The lines, each taken whole (no trimming, case kept).
    std::vector<QString> lines;
    // A failure after the open (the lines hold what was read before it), or
    // the reason the open failed.
    int errorNumber = 0;
    QString errorDescription;
};

// The lines of a remove file's bytes: a line ends at CR LF, at a lone CR or
// at a lone LF, the end of the bytes ends the last line (so a final line
// end gives no empty line after it). Each line is UTF-8, or Windows-1252
// when it is not well-formed UTF-8, as in a list file; a UTF-8 byte order
// mark at the start is skipped, and a UTF-16 one makes the file UTF-16.
std::vector<QString> SplitRemoveFile(QByteArrayView bytes);

// Reads a remove file. Only regular files are read (a folder, a device or
// a FIFO fails as a file that cannot be opened).
RemoveFileRead ReadRemoveFile(const QString& path);

// The list's entries as the processing sees them: the list as it was made
// less the entries already taken off. Reads the list only, so it may run
// aside while the window shows the list.
class RemoveMatcher {
public:
    explicit RemoveMatcher(const EntryStore& list);

    // Takes off every entry equal to `address` (case ignored); returns how
    // many.
    qsizetype RemoveEqual(const QString& address);
    // Takes off the first entry equal to `address`; false when none is left.
    bool RemoveFirstEqual(const QString& address);

    // The entries offered when `address` had no exact match: the first entry
    // that begins with the text before the first "@" (case ignored) and every
    // later entry that contains that text (exact case); then the same for the
    // text after the "@". In that order, repeats kept. None for an address
    // without "@".
    std::vector<QString> FindSimilarAddresses(const QString& address) const;

    // One flag per entry of the list: taken off.
    const std::vector<char>& Flags() const { return flags_; }
    qsizetype FlaggedCount() const { return flagged_; }
    // Starts again on `list` with nothing flagged (after the list dropped
    // the flagged entries).
    void Restart(const EntryStore& list);

private:
    // [first, last) of the entries equal to `address`, flagged or not.
    std::pair<qsizetype, qsizetype> EqualRange(const QString& address) const;
    void AddSimilar(const QString& part, std::vector<QString>& out) const;

    const EntryStore* list_;
    std::vector<char> flags_;
    qsizetype flagged_ = 0;
};

// Asks the user which of the similar entries to take off: `similar` as
// FindSimilarAddresses gives it; returns the chosen lines top to bottom
// (none for Cancel).
using SimilarAddressChooser =
    std::function<std::vector<QString>(const QString& requested, std::vector<QString> similar)>;

struct RemoveRequestRun {
    AddressListModel* list = nullptr;
    OperationScope* scope = nullptr;
    SimilarAddressChooser chooseSimilar;
    // The status text while request `number` (from 1) is processed.
    std::function<QString(qsizetype number)> progressText;
    // Esc or Ctrl+Break in the main window ends the run before the next
    // request.
    bool stopOnCancel = false;
    // Told the entries that left the list, as they leave it (may be empty).
    std::function<void(const std::vector<QString>& entries)> removed;
};

// Processes the requests in order: every entry equal to a request (case
// ignored) is taken off the list; a request that takes off nothing and has
// similar entries asks the chooser, whose chosen lines take off one equal
// entry each. Empty requests are skipped. The matching runs aside while the
// window goes on; the chooser is asked on the window's thread. Returns how
// many entries left the list.
qsizetype ProcessRemoveRequests(const std::vector<QString>& requests, const RemoveRequestRun& run);
