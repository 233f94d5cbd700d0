// Building outgoing messages and reading the envelope of queued ones.
#pragma once

#include "core/mail/Backend.h"

namespace mailimpl {

struct OutgoingAttachment {
    QString name;
    QByteArray data;
};

struct OutgoingMessage {
    QString fromName, fromAddress;
    std::vector<ParsedAddress> to, cc;
    QString subject, text;
    int importance = MsgImportance::Normal;
    std::vector<OutgoingAttachment> attachments;
    QString listUnsubscribe; // the List-Unsubscribe value; empty: no such header
};

// The message as sent: MIME with CR LF line ends, dated now, with a new
// Message-Id.
QByteArray BuildMessage(const OutgoingMessage& o);

// The same with a given date (seconds since the epoch) and Message-Id (no
// angle brackets). With `allowTemplate` false every part goes through GMime,
// which is what the faster path must match byte for byte.
QByteArray BuildMessageAt(const OutgoingMessage& o, qint64 unixTime, const QByteArray& messageId,
                          bool allowTemplate = true);

struct Envelope {
    QString from;
    QStringList to;
};
// Sender and recipients (To, Cc, Bcc) named in a message's headers.
Envelope EnvelopeOf(const QByteArray& data);

// A message in the Outbox keeps the envelope it was to be sent with, in
// lines of its own in front of the message, with the message's size:
//   X-Rostrel-Envelope-From: sender
//   X-Rostrel-Envelope-To: recipient (one line each)
//   X-Rostrel-Envelope-Size: bytes of the message that follows
// Delivery sends to that envelope and strips the lines; it never reads
// recipients from the message's headers.
struct QueuedMessage {
    QString from;
    QStringList to;
    QByteArray data;
};
QByteArray QueuedFileBytes(const QString& from, const QStringList& to, const QByteArray& data);
// The envelope and message of a queued file; nothing when the file has no
// stored envelope or is not whole (`why` then says which).
std::optional<QueuedMessage> ReadQueuedFile(const QByteArray& bytes, QString* why = nullptr);

} // namespace mailimpl
