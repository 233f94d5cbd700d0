// The message of a send run, made ready once on the window's thread: the
// draft's header values checked and the attachments read. Any thread then
// builds the message for one recipient from it, without touching files.
#pragma once

#include "core/compose/MessageDraft.h"
#include "core/mail/Mime.h"

#include <memory>
#include <sys/types.h>
#include <vector>

class MergeMessage;

class RunMessage {
public:
    // Raises MailError: a header value that cannot be sent (InvalidParameter)
    // or an attachment that cannot be read (DiskError).
    // With `merge`, each recipient's subject and body are filled in from
    // the data file as the message is built.
    RunMessage(const MessageDraft& draft, const QString& senderName, const QString& senderAddress,
               const QString& listUnsubscribe, std::shared_ptr<const MergeMessage> merge = {});

    // The whole message to one mailbox (as ParseMailbox gives it). Safe to
    // call from several threads at once. With `withoutRow`, whether the
    // mailbox's merge fields took their fallbacks for want of a row.
    QByteArray BuildFor(const QString& mailbox, bool* withoutRow = nullptr) const;

    // Raises MailError (DiskError) naming the first attachment file that
    // vanished or changed since it was read: every recipient of a run gets
    // the same message, so such a run stops.
    void CheckAttachmentsUnchanged() const;

private:
    struct FileState {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileState&) const = default;
    };
    static FileState StateOf(const QString& path);

    mailimpl::OutgoingMessage base_;
    std::shared_ptr<const MergeMessage> merge_;
    std::vector<FileState> files_;
};
