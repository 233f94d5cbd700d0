// The parts of the store and transport interfaces that have code of their
// own: a session's sending and queueing, and a transport's default stream.
#include "core/mail/Backend.h"

#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/maildir/Maildir.h"
#include "core/mail/vcard/VCard.h"

namespace mailimpl {

std::vector<AddressListPtr>& SessionContext::Books() {
    if (!booksLoaded) {
        books = LoadAddressBooks(profile.addressBooks);
        booksLoaded = true;
    }
    return books;
}

void SessionContext::Queue(const QString& from, const QStringList& to, const QByteArray& message) {
    if (!MakeMaildir(outboxPath))
        throw MailError(
            MailErr::DiskError,
            QStringLiteral("The Outbox folder %1 could not be created.").arg(outboxPath));
    if (!AddToQueue(outboxPath, QueuedFileBytes(from, to, message)))
        throw MailError(MailErr::DiskError,
                        QStringLiteral("The message could not be written to the Outbox folder %1.")
                            .arg(outboxPath));
}

void SessionContext::Submit(const QString& from, const QStringList& to, const QByteArray& data) {
    if (!transport) {
        Queue(from, to, data);
        return;
    }
    try {
        transport->Deliver(from, to, data);
    } catch (MailError& e) {
        // A message that may have arrived is never sent again.
        if (e.inDoubt) {
            e.description += QLatin1Char(' ') + InDoubtNote();
            throw;
        }
        Queue(from, to, data);
        e.description += QStringLiteral(" The message was kept in the Outbox.");
        throw;
    }
}

QString InDoubtNote() {
    return QStringLiteral("The message went out whole but the server did not confirm it; it may "
                          "have arrived, so it is not sent again.");
}

void Transport::DeliverStream(StreamSink& sink) {
    while (std::optional<StreamItem> item = sink.Next(true)) {
        if (!sink.Committing(*item))
            return;
        try {
            Deliver(item->from, item->to, item->data);
        } catch (const MailError& e) {
            sink.Done(*item, &e, e.inDoubt, {});
            if (e.refusal == MailError::Refusal::None && e.number != MailErr::InvalidParameter)
                return; // the way out failed: this connection takes no more
            continue;
        }
        sink.Done(*item, nullptr, false, {});
    }
}

} // namespace mailimpl
