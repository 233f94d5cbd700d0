// What the object model asks of a store, a folder and a transport.
#pragma once

#include "mail/Mail.h"
#include "mail/Profiles.h"

#include <QHash>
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
};

class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    virtual QString Name() const = 0;
    virtual std::shared_ptr<FolderBackend> Root() = 0;
    virtual std::shared_ptr<FolderBackend> Inbox() = 0;
    virtual void Close() {}
};

class Transport {
public:
    virtual ~Transport() = default;
    // Delivers one message; raises MailError with the server's reply.
    virtual void Deliver(const QString& from, const QStringList& to, const QByteArray& data) = 0;
    virtual void Close() {}
};

struct SessionContext {
    Profile profile;
    QHash<QString, QString> passwords; // in memory only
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
QString ExtractText(const QByteArray& full);
std::vector<ParsedAddress> ParseAddressList(const QByteArray& value);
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
std::shared_ptr<StoreBackend> MakeImapStore(const StoreConfig& cfg, const QString& password);
std::unique_ptr<Transport> MakeSmtpTransport(const TransportConfig& cfg, const QString& password);
std::unique_ptr<Transport> MakeSendmailTransport(const TransportConfig& cfg);
std::vector<AddressListPtr> LoadAddressBooks(const std::vector<AddressBookConfig>& books);

} // namespace mailimpl
