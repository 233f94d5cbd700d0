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

} // namespace mailimpl
