// What the object model asks of a store, a folder and a transport, and the
// session's state that they share. The code of Transport::DeliverStream and
// of SessionContext is in Backend.cpp.
#pragma once

#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

// The steps of a logon as the user is shown them.
enum class LogonStep { Connecting, CheckingCertificate, LoggingOn };

// The password of one account on a mail server. A store or transport asks
// for it only once the server's certificate has been checked, and asks
// again, saying so, when the server refuses it. It also hears of each step
// of the logon and may bound how long the server is waited for.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    // A step of the logon begins (called on the connecting thread).
    virtual void Step(LogonStep step) { (void)step; }
    // How long, from now, the server may still be waited for while logging
    // on; forever (the protocol's own limits) unless the caller sets one.
    virtual QDeadlineTimer Deadline() const { return QDeadlineTimer(QDeadlineTimer::Forever); }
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
    QByteArray data; // the whole message, as Next returns it
    qint64 seq = 0;  // the order the run released it in (0: not released by a run)
};

// What a transport streams from and reports to: the next message, the
// moment before a message is committed (the last byte that makes the server
// take it), and each message's outcome. Called from the transport's thread.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // The next message, its data built; with `wait` false only one that is
    // ready now. Nothing when the run has no more (or was stopped).
    virtual std::optional<StreamItem> Next(bool wait) = 0;
    // The server took the envelope; the data goes out next, its final dot
    // committing the message. False when the run was stopped: the message is then not sent.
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

// Said of a message whose data went out whole without the server's reply:
// it may have arrived, so it is never sent again.
QString InDoubtNote();

} // namespace mailimpl
