// The importers' logic: the mail folder list, reading a folder's senders and
// recipients or the addresses written in its messages' text, walking an
// address book, and the extraction of addresses from text. Nothing here
// touches the address list or a window: the importers collect addresses in
// normal form, and the command puts them into the list when the run ends.
// The runs may go on a thread of their own; they read the cancel request
// and write their progress through ImportProgress.
#pragma once

#include "core/mail/Mail.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <exception>
#include <functional>
#include <vector>

// ---- the mail folder list ----

// Every folder of the session's stores as a path of names joined by "\":
// the store's name, then the folders from the one below the store's root.
// A store without a root folder ends the walk; one whose root is not a
// folder (class 2) is skipped. `pump` runs once per store and per folder.
QStringList LoadMailFolderPaths(Session& session, const std::function<void()>& pump = {});
// Appends the path of `folder` below `parentPath` and then, depth first,
// those of its subfolders.
void AddFolderTree(const FolderPtr& folder, const QString& parentPath, QStringList& paths,
                   const std::function<void()>& pump = {});
// The folder that `relativePath` names below `folder`; null when `folder`
// is null. Raises the messaging layer's error when a name is not found.
FolderPtr FindFolderByPath(const FolderPtr& folder, const QString& relativePath,
                           const std::function<void()>& pump = {});
// The folder a path of the list names: the store by its name, its root
// folder, and the rest of the path below it. Raises MailError when the
// path names no folder.
FolderPtr ResolveFolderPath(Session& session, const QString& path);

// ---- collecting addresses ----

// An address as every importer puts it into the list: leading and trailing
// spaces removed, lower case, and without NUL characters (which no list
// entry may hold). Empty when nothing is left.
QString ImportedAddressForm(QStringView address);

// The filters of Import from Message Text, ready for the scan: trimmed and
// in lower case, up to the first one that is blank.
class OperationScope;

class ImportFilters {
public:
    ImportFilters() = default;
    explicit ImportFilters(const QStringList& listed);
    // True when the candidate (in lower case) contains one of the filters.
    bool Rejects(QStringView lowerCandidate) const;
    bool IsEmpty() const { return words_.isEmpty(); }

private:
    QStringList words_;
};

// Finds the address-shaped runs around every at-sign of `text` (no
// validity test) and appends each one that no filter rejects to `found`,
// in the form ImportedAddressForm gives. Texts of any length are scanned.
void ExtractAddresses(QStringView text, const ImportFilters& filters, std::vector<QString>& found);

// What a run shows and what stops it, shared between the run's thread and
// the window's.
struct ImportProgress {
    std::atomic<bool> stop{false};      // set by the window: Esc or Ctrl+Break
    std::atomic<qint64> number{0};      // the message being read, from 1
    std::atomic<qint64> total{0};       // messages in the folder (after the filter)
    std::atomic<bool> counting{false};  // true once total is known
    std::atomic<qint64> notAddresses{0}; // entries left out: no valid address
    bool Stopped() const { return stop.load(std::memory_order_relaxed); }
};

struct FolderImport {
    enum class Source {
        People, // senders, and with ccBcc every recipient
        Text,   // addresses written in the messages' text
        // One entry per message, in order: the sender's address as the
        // message gives it when its type is "SMTP", else empty (remove
        // requests are matched against the list as they were written).
        Senders,
        // The recipients that delivery status reports (bounces) say failed
        // for good, in normal form, each report's once, in order; with
        // `failures` set, each goes there whole (status, date) instead.
        Bounces,
    };
    Source source = Source::People;
    bool ccBcc = false;
    bool unreadOnly = false;
    // Only the messages whose subject contains this text (case ignored);
    // empty: every message.
    QString subject;
    ImportFilters filters;                           // Text only
    std::vector<FailedDelivery>* failures = nullptr; // Bounces only
};

// Reads the folder's messages (only the unread ones, or those with the
// subject, when asked) and collects their addresses. A message that fails to be read contributes
// what it gave so far; the run goes on with the next. Errors before the
// first message (the folder's messages, their count) are raised. Never
// changes a message.
void ImportFolderAddresses(const FolderPtr& folder, const FolderImport& how,
                           ImportProgress& progress, std::vector<QString>& found);

// What a run collected, whether Esc or Ctrl+Break stopped it, and what it
// raised (null when nothing).
struct AsideCollection {
    std::vector<QString> found;
    bool stopped = false;
    qint64 total = 0; // messages counted, when the run got that far
    qint64 notAddresses = 0;
    std::exception_ptr error;
};
// Runs `work` on a thread of its own while the window goes on: Esc or
// Ctrl+Break in the main window (CancelRequested) stops it, and the status
// bar shows `progressText` (may be empty; an empty text is not shown).
AsideCollection CollectAside(
    OperationScope& scope,
    const std::function<void(ImportProgress&, std::vector<QString>&)>& work,
    const std::function<QString(const ImportProgress&)>& progressText);

// Walks an address book's entries: people (display type 0 or 6) with an
// "SMTP" address that passes the validity test are collected, distribution
// lists (1 or 5) are walked where they stand, to any depth; a list met
// again inside itself is not walked again. Errors of single entries are
// skipped; people whose SMTP address fails the test are counted in
// `progress.notAddresses`.
void ImportAddressEntries(const std::shared_ptr<AddressEntryCollection>& entries,
                          ImportProgress& progress, std::vector<QString>& found);
