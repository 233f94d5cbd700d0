/*
 * Builds the run's message once: the constructor checks each header value, reads every attachment
 * and records its file state, and BuildFor copies that base for each recipient, adding the address
 * and, with merge data, that recipient's filled subject and body. CheckAttachmentsUnchanged
 * compares the recorded states with the files as they are now, so one run never sends differing
 * attachments.
 */
#include "core/send/RunMessage.h"

#include "core/base/FileParts.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/merge/MergeMessage.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// What the text of every message ends with.
const QString kEnding = QStringLiteral("\r\n\r\n");

// Used when stat fails, so a file that vanished after reading also ends up here, with the system's
// reason text.
MailError Unreadable(const QString& path, const QString& why) {
    return MailError(MailErr::DiskError,
                     QStringLiteral("The attachment file %1 could not be read: %2").arg(path, why));
}

} // namespace

RunMessage::RunMessage(const MessageDraft& draft, const QString& senderName,
                       const QString& senderAddress, const QString& listUnsubscribe,
                       std::shared_ptr<const MergeMessage> merge)
    : merge_(std::move(merge)) {
    using mailimpl::CheckHeaderValue;
    // These checks throw before any attachment is read, so a bad header value costs no disk reads.
    CheckHeaderValue(QStringLiteral("sender name"), senderName);
    CheckHeaderValue(QStringLiteral("sender address"), senderAddress);
    CheckHeaderValue(QStringLiteral("subject"), draft.subject, true);
    CheckHeaderValue(QStringLiteral("List-Unsubscribe"), listUnsubscribe);
    base_.fromName = senderName;
    base_.fromAddress = senderAddress;
    base_.subject = draft.subject;
    base_.text = draft.body + kEnding;
    base_.importance = draft.importance;
    base_.listUnsubscribe = listUnsubscribe;
    for (const QString& path : draft.attachments) {
        const QString name = GetFilePart(path);
        CheckHeaderValue(QStringLiteral("attachment name"), name);
        // The state is taken before reading, so that a change while the
        // file is read shows at the first check.
        const FileState state = StateOf(path);
        Attachment file;
        file.ReadFromFile(path);
        // files_ holds one state per attachment, in draft order, for the later checks.
        files_.push_back(state);
        base_.attachments.push_back({name, file.Data()});
    }
}

QByteArray RunMessage::BuildFor(const QString& mailbox, bool* withoutRow) const {
    mailimpl::OutgoingMessage o = base_;
    o.to.push_back({QString(), mailbox});
    if (merge_) {
        MergeMessage::Filled filled = merge_->For(mailbox);
        // withoutRow may be null, and it is set only when merge data exists; without merge the
        // caller's value stays as it was.
        if (withoutRow)
            *withoutRow = !filled.hasRow;
        // A blank merged subject goes out as one space, as RunDraft does for the plain subject.
        o.subject = filled.subject.isEmpty() ? QStringLiteral(" ") : std::move(filled.subject);
        filled.body += kEnding; // in the room the body keeps for it
        o.text = std::move(filled.body);
    }
    return mailimpl::BuildMessage(o);
}

RunMessage::FileState RunMessage::StateOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw Unreadable(path, QString::fromLocal8Bit(strerror(errno)));
    // mtime is kept in nanoseconds: 5 s and 7 ns give 5000000007.
    return {path, st.st_dev, st.st_ino, st.st_size,
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void RunMessage::CheckAttachmentsUnchanged() const {
    // Any differing field (device, inode, size or time) counts as a change, so a file replaced
    // under the same name is caught even with equal size and time.
    for (const FileState& was : files_)
        if (!(StateOf(was.path) == was))
            throw MailError(MailErr::DiskError,
                            QStringLiteral("The attachment file %1 changed while the messages were "
                                           "being sent; the rest of the list gets no message, so "
                                           "that every recipient gets the same one.")
                                .arg(was.path));
}
