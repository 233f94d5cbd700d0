// Reading and building messages with GMime: header fields, addresses and
// text of stored messages, the checks on addresses and header values,
// outgoing messages, and the envelope of queued ones.
#pragma once

#include "core/mail/Backend.h"
#include "core/mail/Mail.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace mailimpl {

// Header and body parsing (GMime).
void EnsureGMime();
void ParseHeaders(MessageData& m);
// What a person reads of a message: the decoded text of its inline text
// parts (of alternatives the plain one, else the HTML one as text).
QString ExtractText(const QByteArray& full);
// ExtractText always through GMime (what the fast reading must match).
QString ExtractTextWithGMime(const QByteArray& full);
std::vector<ParsedAddress> ParseAddressList(const QByteArray& value);
// ParseAddressList for plain ASCII lists of `Name <a@b>`, `"Name" <a@b>` and
// `a@b` without GMime; false (and `out` untouched) for anything else.
bool FastParseAddressList(const QByteArray& value, std::vector<ParsedAddress>& out);
// ParseAddressList always through GMime (what the fast reading must match).
std::vector<ParsedAddress> ParseAddressListWithGMime(const QByteArray& value);
// The text of a Subject field, RFC 2047 words decoded.
QString DecodeHeaderText(const QByteArray& value);
QString DecodeHeaderTextWithGMime(const QByteArray& value);
// Refuses an address or header value that holds a control character.
void CheckHeaderValue(const QString& what, const QString& value, bool allowTab = false);
// Refuses an envelope address that would change the SMTP command it goes
// into: control characters, blanks and angle brackets.
void CheckEnvelopeAddress(const QString& what, const QString& value);
// One recipient's address, checked as exactly one RFC 5321 mailbox: a
// dot-atom local part (international characters allowed), "@", and a host
// name or an address literal; no quoted local part, comma, semicolon,
// group, route, display name, blank or control character. Returns it with
// an international domain in its normal form; raises InvalidParameter
// saying what is wrong, and naming the address by its `role`. The
// envelope and the To header are both made from what it returns.
QString ParseMailbox(const QString& address,
                     const QString& role = QStringLiteral("recipient address"));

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
