// Remove requests: the lines of a remove file, and the matching of requested
// addresses against the address list. Exact matches (case ignored) are
// found through an index of the list and only flagged; the list
// drops every flagged entry in one pass when the run ends, or before the
// user is shown a choice of similar entries, so that the window shows the
// list as it then is.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OperationScope;

// The requests of a run, in order: each with the blanks and tabs around it
// dropped, its case kept; an empty one is a blank line (skipped, but
// counted in the numbering). A line longer than kMaxRequestBytes is kept
// only by its start: no list entry can be that long in practice, and the
// line matches nothing.
class RemoveRequests {
public:
    static constexpr qsizetype kMaxRequestBytes = qsizetype(4) << 20;
    // The start of a too-long line that is kept for showing it.
    static constexpr qsizetype kShownBytes = 1024;

    RemoveRequests() = default;
    explicit RemoveRequests(const std::vector<QString>& requests);

    qsizetype Count() const { return lines_.Count(); }
    QString At(qsizetype i) const { return lines_.At(i); }
    QByteArrayView Utf8At(qsizetype i) const { return lines_.Utf8At(i); }
    bool IsTooLong(qsizetype i) const { return !tooLong_.empty() && tooLong_[size_t(i)]; }
    // The request as the summary and the dialogs show it.
    QString Shown(qsizetype i) const;
    std::vector<QString> ToStrings() const { return lines_.ToStrings(); }

    // Adds a line of well-formed UTF-8 (trimmed here).
    void AddUtf8(QByteArrayView utf8);
    // Adds the start of a too-long line.
    void AddTooLong(QByteArrayView utf8Start);

private:
    void MarkLast(bool tooLong);

    EntryStore lines_;
    std::vector<char> tooLong_; // empty while no line was too long
};

// The index ProcessRemoveRequests finds exact matches with, made of a list
// as it is (see ReadRemoveFile).
class RemoveIndex;
std::shared_ptr<const RemoveIndex> MakeRemoveIndex(const EntryStore& list);

struct RemoveFileRead {
    enum Status { Ok, OpenFailed } status = Ok;
    RemoveRequests requests;
    // The index of the list given to ReadRemoveFile (null when none was
    // given, the open failed or there was no memory for it).
    std::shared_ptr<const RemoveIndex> index;
    // A failure after the open (the requests hold what was read before it),
    // or the reason the open failed.
    int errorNumber = 0;
    QString errorDescription;
    // The reading was stopped before the end of the file.
    bool stopped = false;
};

// The requests of a remove file's bytes: a line ends at CR LF, at a lone CR
// or at a lone LF, the end of the bytes ends the last line (so a final line
// end gives no empty line after it). Each line is UTF-8, or Windows-1252
// when it is not well-formed UTF-8, as in a list file; a UTF-8 byte order
// mark at the start is skipped, and a UTF-16 one makes the file UTF-16.
RemoveRequests SplitRemoveFile(QByteArrayView bytes);

// Reads a remove file a piece at a time (a line is never held longer than
// RemoveRequests::kMaxRequestBytes). Only regular files are read (a folder,
// a device or a FIFO fails as a file that cannot be opened). `stop` (may be
// null) ends the reading before the next piece. With `list`, the index the
// requests are matched with is made of it on a second thread meanwhile
// (the list must not change until the run is over).
RemoveFileRead ReadRemoveFile(const QString& path, const std::atomic<bool>* stop = nullptr,
                              const EntryStore* list = nullptr);

// The list's entries as the processing sees them: the list as it was made
// less the entries already taken off. Reads the list only, so it may run
// aside while the window shows the list.
class RemoveMatcher {
public:
    explicit RemoveMatcher(const EntryStore& list);

    // Takes off the entries [first, end) still on the list; returns how many.
    qsizetype RemoveRange(qsizetype first, qsizetype end);
    // Asks for the flags of the `count` ranges to be fetched into the cache
    // ahead of RemoveRange.
    void Prefetch(const std::pair<qsizetype, qsizetype>* ranges, qsizetype count) const;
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
    // The index of `list` as it is now, made ahead (may be null: the run
    // makes it).
    std::shared_ptr<const RemoveIndex> index;
};

struct RemoveRunResult {
    qsizetype removed = 0;   // entries that left the list
    qsizetype unmatched = 0; // requests that took off nothing
    // The first kShownUnmatched of them, as RemoveRequests::Shown gives them.
    static constexpr qsizetype kShownUnmatched = 10;
    std::vector<QString> unmatchedShown;
    bool stopped = false; // Esc ended the run early
};

// Processes the requests in order: every entry equal to a request (case
// ignored) is taken off the list; a request that takes off nothing and has
// similar entries asks the chooser, whose chosen lines take off one equal
// entry each. Empty requests are skipped. Exact matches are looked up in a
// hash index of the list (run.index, or made here; made again after the
// list changed for a choice), so a request costs about the same however
// long the list. The matching runs aside while the window goes on; the
// chooser is asked on the window's thread.
RemoveRunResult ProcessRemoveRequests(RemoveRequests requests, const RemoveRequestRun& run);

// The summary of a run: the number removed followed by " addresses
// removed.", and when some requests matched nothing, their number and the
// first of them.
QString RemoveSummaryText(const RemoveRunResult& result);
