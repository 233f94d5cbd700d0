// What the object model asks of a store, a folder and a transport.
#pragma once

#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"

#include <QHash>
#include <functional>
#include <span>

namespace mailimpl {

struct FilterSpec {
    bool unread = false;
    QString subject;
};

struct ParsedAddress {
    QString name, address;
};

// One stored message: its id in the folder, its flags, its header block and,
// once asked for, its whole text.
struct MessageData {
    QByteArray id;
    bool unread = false;
    QByteArray headers;
    bool headersLoaded = false;
    bool parsed = false;
    QString subject;
    std::vector<ParsedAddress> from, to, cc, bcc;
    bool textLoaded = false;
    QString text;
    // The whole message, when a batch read fetched it ahead of Text.
    bool fullLoaded = false;
    QByteArray full;
};

class FolderBackend {
public:
    virtual ~FolderBackend() = default;
    virtual QString Name() const = 0;
    virtual std::vector<std::shared_ptr<FolderBackend>> Children() = 0;
    // The messages that pass the filter, in folder order (headers need not be loaded).
    virtual std::vector<std::shared_ptr<MessageData>> List(const FilterSpec& f) = 0;
    // Loads the header blocks of a batch in as few round trips as the store allows.
    virtual void LoadHeaders(std::span<const std::shared_ptr<MessageData>> batch) = 0;
    // The whole message, read without marking it read.
    virtual QByteArray LoadFull(const MessageData& m) = 0;
    // Fetches the whole messages of a batch into `full` ahead of reading
    // their text, in as few round trips as the store allows. A store that
    // reads a message as cheaply one at a time leaves them alone.
    virtual void LoadBodies(std::span<const std::shared_ptr<MessageData>> batch) { (void)batch; }
    // True when LoadHeaders and LoadBodies may run on another thread while
    // the caller works on other messages: they touch only the batch's own
    // messages and no connection.
    virtual bool LoadsAside() const { return false; }
};

class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    virtual QString Name() const = 0;
    virtual std::shared_ptr<FolderBackend> Root() = 0;
    virtual std::shared_ptr<FolderBackend> Inbox() = 0;
    virtual void Close() {}
};

// The password of one account on a mail server. A store or transport asks
// for it only once the server's certificate has been checked, and asks
// again, saying so, when the server refuses it.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    // True when a password is at hand without asking the user.
    virtual bool Known() = 0;
    // The password to try. `refused` is true when the server refused the
    // last one: the user is told and asked again. Raises the cancelled error
    // when the user cancels, and the logon error after repeated refusals
    // (with `reply`, the server's refusal, in its description).
    virtual QString Password(bool refused = false, const QString& reply = {}) = 0;
    // The server took the last password: it is kept in memory for the
    // session.
    virtual void Accepted() = 0;
};

// One message of a send run as a transport streams it.
struct StreamItem {
    qint64 id = 0; // the run's number for it
    QString from;
    QStringList to;
    QByteArray data; // empty until the sink builds it (at the latest in Committing)
    qint64 seq = 0;  // the order the run released it in (0: not released by a run)
};

// What a transport streams from and reports to: the next message, the
// moment before a message is committed (the last byte that makes the server
// take it), and each message's outcome. Called from the transport's thread.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // The next message; with `wait` false only one that is ready now.
    // Nothing when the run has no more (or was stopped).
    virtual std::optional<StreamItem> Next(bool wait) = 0;
    // The server took the envelope; the data goes out next, its final dot
    // committing the message. Fills in the data when it is still empty.
    // False when the run was stopped: the message is then not sent.
    virtual bool Committing(StreamItem& item) = 0;
    // The outcome: `failure` null when the server accepted it (its reply in
    // `reply`). `inDoubt` when the data went out whole but no reply came:
    // the server may have taken it.
    virtual void Done(const StreamItem& item, const MailError* failure, bool inDoubt,
                      const QByteArray& reply) = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Sends the sink's messages until it has no more or the connection
    // fails (every message taken from the sink is reported by Done). This
    // form sends one message at a time; SMTP overlaps them.
    virtual void DeliverStream(StreamSink& sink);
    // Opens the connection ahead of the first message, so that a refused
    // certificate or password shows at logon.
    virtual void Connect() {}
    // Delivers one message; raises MailError with the server's reply.
    virtual void Deliver(const QString& from, const QStringList& to, const QByteArray& data) = 0;
    virtual void Close() {}
};

struct SessionContext {
    Profile profile;
    // Passwords the servers took, by host and user, in memory only: a second
    // account with the same host and user is not asked again.
    QHash<QString, QString> passwords;
    std::vector<std::shared_ptr<StoreBackend>> stores;
    std::unique_ptr<Transport> transport;
    QString outboxPath;
    QString failedPath; // messages the Outbox could not deliver for good
    std::shared_ptr<FolderBackend> outbox;
    std::vector<AddressListPtr> books;
    bool booksLoaded = false;

    // Sends or, when that fails or there is no transport, queues in the Outbox.
    void Submit(const QString& from, const QStringList& to, const QByteArray& data);
    // Writes the message with its envelope into the Outbox (tmp/, then new/).
    void Queue(const QString& from, const QStringList& to, const QByteArray& data);
    std::vector<AddressListPtr>& Books();
};

// Header and body parsing (GMime).
void EnsureGMime();
void ParseHeaders(MessageData& m);
// What a person reads of a message: the decoded text of its inline text
// parts (of alternatives the plain one, else the HTML one as text).
QString ExtractText(const QByteArray& full);
// ExtractText for the common plain forms without GMime; false (and `out`
// untouched) when the message needs GMime's full reading.
bool FastExtractText(const QByteArray& full, QString& out);
// ExtractText always through GMime (what the fast reading must match).
QString ExtractTextWithGMime(const QByteArray& full);
// The plain text of an HTML body, every entity decoded.
QString HtmlToText(const QString& html);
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
// saying what is wrong. The envelope and the To header are both made from
// what it returns.
QString ParseMailbox(const QString& address);

std::shared_ptr<StoreBackend> MakeMaildirStore(const QString& name, const QString& path);
std::shared_ptr<FolderBackend> MakeMaildirFolder(const QString& name, const QString& path);
// An IMAP mailbox name as the server sends it, in modified UTF-7.
QString DecodeMailboxName(const QByteArray& raw);
// Connects and logs on; the password is asked after the certificate check.
std::shared_ptr<StoreBackend> MakeImapStore(const StoreConfig& cfg, PasswordSource& password);
// `password` is used when the transport names a user.
std::unique_ptr<Transport> MakeSmtpTransport(const TransportConfig& cfg,
                                             std::unique_ptr<PasswordSource> password);
std::unique_ptr<Transport> MakeSendmailTransport(const TransportConfig& cfg);
// Tests only: `observer` is called with the bytes of each write an SMTP
// transport makes in a mail session, before they go out (not with the
// logon); none (the default) when it is empty. Set it while no transport
// is sending.
void SetSmtpWriteObserver(std::function<void(QByteArrayView)> observer);
// The SHA-256 fingerprint of the SMTP server's certificate, fetched on a
// connection that checks nothing and sends no password; empty when none
// could be had. Only for telling the user which certificate was refused.
QString SmtpCertificateFingerprint(const TransportConfig& cfg);
// A digest as colon-separated upper-case hex pairs.
inline QString FingerprintText(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}
std::vector<AddressListPtr> LoadAddressBooks(const std::vector<AddressBookConfig>& books);

} // namespace mailimpl

// ---- Maildir folders and the Outbox queue (maildir/) ----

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
void RecoverOutbox(const QString& outboxPath, const QString& failedPath);

bool RenameFile(const QString& from, const QString& to);
bool ReadWholeFile(const QString& path, QByteArray* out);
// The text of errno, after a failed file call.
QString ErrnoText();

} // namespace mailimpl
