// The messaging layer's object model: a session with stores, folders,
// messages, recipients, address entries, address books and attachments.
// Members carry the names that the rest of the program uses; indexes of
// collections count from 1.
#pragma once

#include "core/mail/DeliveryStatus.h"
#include "core/mail/MailError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Session;
class InfoStore;
class Folder;
class Message;
class Recipient;
class AddressEntry;
class MailAddressList;
class Attachment;
using MailSessionPtr = std::shared_ptr<Session>;
using InfoStorePtr = std::shared_ptr<InfoStore>;
using FolderPtr = std::shared_ptr<Folder>;
using MessagePtr = std::shared_ptr<Message>;
using RecipientPtr = std::shared_ptr<Recipient>;
using AddressEntryPtr = std::shared_ptr<AddressEntry>;
using AddressListPtr = std::shared_ptr<MailAddressList>;
using AttachmentPtr = std::shared_ptr<Attachment>;

struct Profile;

namespace mailimpl {
class Transport;
class FolderBackend;
class StoreBackend;
struct MessageData;
struct SessionContext;
} // namespace mailimpl

// A collection with 1-based items, lookup by name, GetFirst/GetNext and
// range-for enumeration.
template <class T> class MailCollection {
public:
    using Ptr = std::shared_ptr<T>;
    MailCollection() = default;
    explicit MailCollection(std::vector<Ptr> items) : items_(std::move(items)) {}
    virtual ~MailCollection() = default;

    qsizetype Count() const { return qsizetype(items_.size()); }
    Ptr Item(qsizetype index) const {
        if (index < 1 || index > Count())
            throw MailError(MailErr::NotFound,
                            QStringLiteral("There is no item %1 in a collection of %2.")
                                .arg(index)
                                .arg(Count()));
        return items_[size_t(index - 1)];
    }
    // The first item whose Name() equals `name` exactly, else ignoring case.
    Ptr Item(const QString& name) const {
        for (const auto& p : items_)
            if (p->Name() == name)
                return p;
        for (const auto& p : items_)
            if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
                return p;
        throw MailError(MailErr::NotFound, QStringLiteral("\"%1\" was not found.").arg(name));
    }
    Ptr GetFirst() {
        cursor_ = 0;
        return GetNext();
    }
    Ptr GetNext() { return cursor_ < Count() ? items_[size_t(cursor_++)] : nullptr; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void Append(Ptr p) { items_.push_back(std::move(p)); }
    // Empties the collection, handing its items over.
    std::vector<Ptr> TakeAll() { return std::exchange(items_, {}); }

protected:
    std::vector<Ptr> items_;
    qsizetype cursor_ = 0;
};

using InfoStoreCollection = MailCollection<InfoStore>;
using FolderCollection = MailCollection<Folder>;
using AddressEntryCollection = MailCollection<AddressEntry>;
using AddressListCollection = MailCollection<MailAddressList>;
using AttachmentCollection = MailCollection<Attachment>;

// Address entry: a person (DisplayType 0) or a group (DisplayType 1).
// Address is the bare address; Type is "SMTP" for Internet addresses.
class AddressEntry {
public:
    AddressEntry(QString name, QString address, QString type = QStringLiteral("SMTP"))
        : name_(std::move(name)), address_(std::move(address)), type_(std::move(type)) {}
    // A group with its members.
    AddressEntry(QString name, std::shared_ptr<AddressEntryCollection> members)
        : name_(std::move(name)), displayType_(1), members_(std::move(members)) {}
    // Groups nested many thousands deep go without a deep recursion.
    ~AddressEntry();
    AddressEntry(const AddressEntry&) = default;
    AddressEntry& operator=(const AddressEntry&) = default;
    QString Name() const { return name_; }
    QString Address() const { return address_; }
    QString Type() const { return type_; }
    int DisplayType() const { return displayType_; }
    // The members of a group; a person has none and raises an error.
    std::shared_ptr<AddressEntryCollection> Members() const;

private:
    QString name_, address_, type_;
    int displayType_ = 0;
    std::shared_ptr<AddressEntryCollection> members_;
};

class MailAddressList {
public:
    MailAddressList(QString name, std::function<std::vector<AddressEntryPtr>()> loader)
        : name_(std::move(name)), loader_(std::move(loader)) {}
    QString Name() const { return name_; }
    std::shared_ptr<AddressEntryCollection> AddressEntries();

private:
    QString name_;
    std::function<std::vector<AddressEntryPtr>()> loader_;
    std::shared_ptr<AddressEntryCollection> entries_;
};

// Recipient types
namespace RecipType {
enum : int { To = 1, Cc = 2, Bcc = 3 };
}

// Recipient: Address carries its type in front ("SMTP:someone@example.com").
class Recipient {
public:
    QString Name() const { return name_; }
    void SetName(const QString& n) { name_ = n; }
    QString Address() const { return address_; }
    void SetAddress(const QString& a) {
        address_ = a;
        entry_.reset();
    }
    int Type() const { return type_; }
    void SetType(int t) { type_ = t; }
    int DisplayType() const { return entry_ ? entry_->DisplayType() : 0; }
    // Checks the address and binds it to an address entry. An address without
    // a type is looked up by name in the address books.
    void Resolve();
    AddressEntryPtr AddressEntry();

    // Used by readers and the address book chooser.
    static RecipientPtr FromEntry(const AddressEntryPtr& e, int type);
    void SetSession(mailimpl::SessionContext* ctx) { ctx_ = ctx; }

private:
    QString name_, address_;
    int type_ = RecipType::To;
    AddressEntryPtr entry_;
    mailimpl::SessionContext* ctx_ = nullptr;
};

class RecipientCollection : public MailCollection<Recipient> {
public:
    explicit RecipientCollection(mailimpl::SessionContext* ctx = nullptr) : ctx_(ctx) {}
    RecipientPtr Add();
    using MailCollection<Recipient>::Append;

private:
    mailimpl::SessionContext* ctx_;
};

namespace AttachType {
enum : int { FileData = 1 };
}

class Attachment {
public:
    QString Name() const { return name_; }
    void SetName(const QString& n) { name_ = n; }
    int Type() const { return type_; }
    void SetType(int t) { type_ = t; }
    qsizetype Position() const { return position_; }
    void SetPosition(qsizetype p) { position_ = p; }
    // Loads the file's contents; they travel with the message.
    void ReadFromFile(const QString& path);
    const QByteArray& Data() const { return data_; }

private:
    QString name_;
    int type_ = AttachType::FileData;
    qsizetype position_ = 0;
    QByteArray data_;
};

class AttachmentList : public AttachmentCollection {
public:
    AttachmentPtr Add();
};

namespace MsgImportance {
enum : int { Low = 0, Normal = 1, High = 2 };
}

// A message read from a folder, or a new message made with Messages.Add in
// the Outbox. Reading never marks a message read.
class Message {
public:
    // A stored message.
    Message(std::shared_ptr<mailimpl::FolderBackend> folder,
            std::shared_ptr<mailimpl::MessageData> data);
    // A new outgoing message.
    explicit Message(mailimpl::SessionContext* ctx);

    QString Subject();
    void SetSubject(const QString& s);
    QString Text();
    void SetText(const QString& t);
    int Importance() const { return importance_; }
    void SetImportance(int i) { importance_ = i; }
    // The List-Unsubscribe value of a new message (empty: none).
    void SetListUnsubscribe(const QString& value) { listUnsubscribe_ = value; }
    bool Unread() const;
    std::shared_ptr<RecipientCollection> Recipients();
    std::shared_ptr<AttachmentList> Attachments();
    // The From address; raises an error when the message has none.
    AddressEntryPtr Sender();
    // The recipients a stored delivery status report (a bounce) says failed
    // for good, with their status and date; none for any other message. Only
    // a message whose header block says it is a report is read whole.
    std::vector<FailedDelivery> FailedDeliveries();
    // Forgets what was read of a stored message (headers, text), so that a
    // run over a large folder holds one message at a time; it is read again
    // when asked.
    void Release();
    // Builds the outgoing message from its parts.
    void Update();
    // Hands the message to the profile's transport; what cannot be delivered
    // stays queued in the Outbox.
    void Send(bool showDialog = false);

    // The built message (after Update), for tests and the queue.
    QByteArray Raw() const { return built_; }
    // The addresses the built message goes to (after Update).
    QStringList EnvelopeTo() const { return envelopeTo_; }

private:
    void EnsureParsed();
    std::shared_ptr<mailimpl::FolderBackend> folder_;
    std::shared_ptr<mailimpl::MessageData> data_;
    mailimpl::SessionContext* ctx_ = nullptr;
    bool outgoing_ = false;
    QString subject_, text_;
    bool textSet_ = false;
    int importance_ = MsgImportance::Normal;
    QString listUnsubscribe_;
    std::shared_ptr<RecipientCollection> recipients_;
    std::shared_ptr<AttachmentList> attachments_;
    QByteArray built_;
    QStringList envelopeTo_;
};

// Filter on a folder's messages: set Unread and/or Subject (contains, case
// ignored); the collection then yields only the matching messages.
struct MessageFilter {
    bool Unread = false;
    QString Subject;
};

// The messages of a folder, fetched in batches as they are enumerated.
class MessageCollection {
public:
    MessageCollection(std::shared_ptr<mailimpl::FolderBackend> folder,
                      mailimpl::SessionContext* ctx, bool canAdd);
    qsizetype Count();
    MessagePtr Item(qsizetype index);
    MessagePtr GetFirst();
    MessagePtr GetNext();
    MessageFilter& Filter() { return filter_; }
    // The caller will read every message's Text: whole messages are then
    // fetched in batches as the enumeration reaches them.
    void ReadTextsAhead(bool on) { textsAhead_ = on; }
    // A new message in this folder (the Outbox only).
    MessagePtr Add();

    class iterator {
    public:
        iterator(MessageCollection* c, qsizetype i) : c_(c), i_(i) {}
        MessagePtr operator*() const { return c_->Item(i_ + 1); }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        MessageCollection* c_;
        qsizetype i_;
    };
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, Count()); }

    ~MessageCollection();

private:
    void Refresh();
    void PrepareFrom(size_t i);
    void StartAhead();
    void WaitAhead(size_t upTo = SIZE_MAX);
    std::shared_ptr<mailimpl::FolderBackend> folder_;
    mailimpl::SessionContext* ctx_;
    bool canAdd_;
    // The batches after the one in use, in order, each prepared on a thread
    // of its own where the store allows it.
    struct Ahead {
        std::future<void> done;
        size_t from;
        size_t to;
    };
    std::deque<Ahead> ahead_;
    // End of the messages prepared so far in a run from the first.
    size_t preparedTo_ = 0;
    MessageFilter filter_;
    MessageFilter applied_;
    bool listed_ = false;
    bool textsAhead_ = false;
    std::vector<std::shared_ptr<mailimpl::MessageData>> list_;
    std::vector<MessagePtr> made_;
    qsizetype cursor_ = 0;
};

class Folder {
public:
    Folder(std::shared_ptr<mailimpl::FolderBackend> b, mailimpl::SessionContext* ctx,
           bool isOutbox = false, QString name = {});
    QString Name() const;
    int Class() const { return 2; }
    std::shared_ptr<FolderCollection> Folders();
    FolderPtr Folders(const QString& name) { return Folders()->Item(name); }
    std::shared_ptr<MessageCollection> Messages();

private:
    std::shared_ptr<mailimpl::FolderBackend> b_;
    mailimpl::SessionContext* ctx_;
    bool isOutbox_;
    QString name_;
};

class InfoStore {
public:
    InfoStore(std::shared_ptr<mailimpl::StoreBackend> b, mailimpl::SessionContext* ctx);
    QString Name() const;
    // The folder that holds the store's folders; null when the store has none.
    FolderPtr RootFolder();

private:
    std::shared_ptr<mailimpl::StoreBackend> b_;
    mailimpl::SessionContext* ctx_;
};

// What a delivery of the Outbox did.
struct OutboxDelivery {
    enum class Fate {
        StaysQueued,   // refused for now, or not reached: tried again next time
        MovedToFailed, // refused for good (by the server or by our own check)
        SentNotRemoved // sent, but its file could not be removed; never sent again
    };
    struct Problem {
        QString text; // what went wrong, with the server's reply
        long number;
        Fate fate;
    };
    qsizetype queued = 0;   // messages found in the Outbox
    qsizetype sent = 0;     // of them delivered
    qsizetype notTried = 0; // left queued after the connection failed
    std::vector<Problem> problems;
    QString failedFolder; // where refused messages went
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // With no profile name and showDialog true the profile chooser asks;
    // with neither, newSession false attaches to a session already logged on
    // in this program.
    void Logon(const QString& profileName = {}, bool showDialog = true, bool newSession = true);
    void Logoff();
    bool LoggedOn() const;
    QString ProfileName() const;
    // True when the last Logon found the profile it was to use, so that its
    // failure (a refused password, an unreachable server) is that profile's
    // own rather than a missing session or profile.
    bool ProfileFound() const { return profileFound_; }
    // The name of the profile the last Logon found (also when it failed).
    QString FoundProfileName() const { return foundProfile_; }
    // Why servers of the profile were left out at the last Logon (a
    // password refused too often); the session works without them, and
    // asks for their passwords again when they are needed. A prompt the user
    // cancelled leaves a server out without a word.
    QStringList LeftOut() const { return leftOut_; }

    FolderPtr Inbox();
    FolderPtr Outbox();
    std::shared_ptr<InfoStoreCollection> InfoStores();
    InfoStorePtr InfoStores(const QString& name) { return InfoStores()->Item(name); }
    std::shared_ptr<AddressListCollection> AddressLists();
    AddressListPtr AddressLists(const QString& name) { return AddressLists()->Item(name); }
    // Delivers the messages queued in the Outbox; raises one MailError that
    // lists whatever could not be sent.
    void DeliverNow();
    // Tries every queued message: what is sent leaves the Outbox, what is
    // refused for good moves to the Failed folder, what fails for now stays.
    // After a failed connection the rest stay queued untried. `afterSent`
    // runs after each message the transport took, before it leaves the
    // Outbox (the caller lets window events run there). Raises MailError
    // only when nothing can be tried at all (no session, no transport).
    OutboxDelivery DeliverQueued(const std::function<void()>& afterSent = {});
    // Shows the recipient chooser; Cancel raises the cancelled error.
    std::shared_ptr<RecipientCollection> AddressBook(const QString& title, const QString& toLabel);
    // True when the profile names an outgoing transport.
    bool HasTransport() const;
    // The profile's sender address (empty when it names none).
    QString SenderAddress() const;
    // Messages waiting in the Outbox.
    qsizetype QueuedCount();

    // For a send run. The profile the session logged on with.
    const Profile& CurrentProfile() const;
    // The session's own transport (null without one).
    mailimpl::Transport* SendTransport();
    // True when connecting it asks nobody for a password (there is none,
    // or the server already took it).
    bool SendPasswordKnown() const;
    // A further connection to the same way out, logged on with the password
    // the first one used (never asking); null when there is none to be had.
    std::unique_ptr<mailimpl::Transport> NewSendTransport();
    // Writes a message into the Outbox, to be delivered later.
    void QueueMessage(const QString& from, const QStringList& to, const QByteArray& data);
    // The Outbox folder.
    QString OutboxPath() const;
    // What the user is told about the messages the last Logon found half
    // delivered by a program that ended (moved to the Failed folder); empty
    // when there were none.
    QString MovedToFailedText() const;

private:
    void Require() const;
    std::unique_ptr<mailimpl::SessionContext> ctx_;
    bool profileFound_ = false;
    qsizetype movedToFailed_ = 0;
    QString foundProfile_;
    QStringList leftOut_;
    void LeaveOut(const MailError& e);
};

// The program's one messaging session, or null.
MailSessionPtr& MailSession();
