// Building outgoing messages and reading the envelope of queued ones.
#pragma once

#include "mail/Backend.h"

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

// The message as sent: MIME with CR LF line ends.
QByteArray BuildMessage(const OutgoingMessage& o);

struct Envelope {
    QString from;
    QStringList to;
};
// Sender and recipients (To, Cc, Bcc) named in a message's headers.
Envelope EnvelopeOf(const QByteArray& data);

} // namespace mailimpl
