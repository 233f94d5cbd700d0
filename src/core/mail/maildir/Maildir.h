// Maildir folders, and the Outbox, a Maildir used as a queue: the durable
// writing of a queued message, taking one out for delivery, the Failed
// folder, what a run that was killed left behind, and the file helpers they
// share.
#pragma once

#include <QByteArray>
#include <QString>

// Creates a Maildir (cur/new/tmp) at path; false when it cannot.
bool MakeMaildir(const QString& path);
// True when path holds a Maildir's cur/ and new/.
bool IsMaildir(const QString& path);

namespace mailimpl {

// Writes one queued message into the Outbox: into tmp/, flushed to disk,
// then moved into new/, so that it is either whole in the queue or not
// there at all. False when it could not be written.
bool AddToQueue(const QString& outboxPath, const QByteArray& data);

// Where a queued message waits while it is being delivered: in tmp/ under a
// name that marks it as taken by this process, so that no second delivery
// takes it and a delivered message whose file cannot be removed is never
// sent again.
QString ClaimPath(const QString& outboxPath, const QString& name);

// Moves a taken message into the Failed folder's new/, under its Maildir
// name without flags (with a number added when the name is taken). Returns
// what went wrong, or the empty text.
QString MoveToFailed(const QString& file, const QString& name, const QString& failedPath);

// What a run that was killed left in the Outbox's tmp/ (see the definition).
// Returns how many messages it was delivering went to the Failed folder.
qsizetype RecoverOutbox(const QString& outboxPath, const QString& failedPath);

bool RenameFile(const QString& from, const QString& to);
bool ReadWholeFile(const QString& path, QByteArray* out);
// The text of errno, after a failed file call.
QString ErrnoText();

} // namespace mailimpl
