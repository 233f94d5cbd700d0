// The object model over the store, transport and address book backends.
#include "core/mail/Mail.h"

#include "core/base/ShownText.h"
#include "core/base/UserInteraction.h"
#include "core/base/WindowThread.h"
#include "core/mail/Backend.h"
#include "core/mail/Credentials.h"
#include "core/mail/DeliveryStatus.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/imap/ImapStore.h"
#include "core/mail/maildir/Maildir.h"
#include "core/mail/maildir/MaildirStore.h"
#include "core/mail/smtp/SendmailTransport.h"
#include "core/mail/smtp/SmtpTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// The first session to finish logging on, and cleared by that session's Logoff. A later Logon with
// no profile name, no dialog and no request for a new session reuses this session's profile name.
Session* runningSession = nullptr;

// Thrown by Require, and so by every Session method that needs a logged-on context.
MailError NotLoggedOn() {
    return MailError(MailErr::LogonFailed, QStringLiteral("The mail session is not logged on."));
}

// A password the server already took on the session's first connection,
// for further connections of a send run: nobody is asked, and a refusal
// ends that connection.
class TakenPassword : public mailimpl::PasswordSource {
public:
    // Holds the password that was accepted on the first connection. No prompt or keyring lookup is
    // ever made through this source.
    explicit TakenPassword(QString password) : password_(std::move(password)) {}
    bool Known() override { return true; }
    // The first call of a connection hands out the held password. A refusal throws LogonFailed
    // with the server's reply instead of asking again, because a further connection may run on a
    // thread where nobody can be asked.
    QString Password(bool refused, const QString& reply) override {
        if (refused)
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The outgoing mail server refused the password on a "
                                           "further connection (%1).")
                                .arg(reply));
        return password_;
    }
    // Nothing to record: the password was already remembered when the first connection took it.
    void Accepted() override {}

private:
    QString password_;
};

// The password of one account: one the server took before for the same host
// and user (an incoming and an outgoing server on one host ask once), the
// keyring's, or the user's answer to a prompt that names the server.
class AccountPassword : public mailimpl::PasswordSource {
public:
    // id_ is the lower-cased host, a newline and the user. It is the key into the shared taken
    // map, so host "IMAP.Host" with user "ann" gives "imap.host\nann". SendPasswordKnown and
    // NewSendTransport build the same key to find the outgoing password.
    AccountPassword(QHash<QString, QString>* taken, const QString& keyringKey,
                    const QString& serverKind, const QString& host, const QString& user,
                    const QString& prompt)
        : taken_(taken), keyringKey_(keyringKey), serverKind_(serverKind), host_(host), user_(user),
          prompt_(prompt), id_(host.toLower() + QLatin1Char('\n') + user) {}

    // True when a password can be given without a prompt. The keyring is read at most once, on the
    // first call that reaches it.
    bool Known() override { return taken_->contains(id_) || Keyring(); }

    // A call without a refusal starts a new logon. It clears the counters and tries, in order, a
    // password taken earlier for this host and user, the keyring's, and a prompt. current_ keeps
    // whichever was handed out, so Accepted stores that one and a refusal can drop it from the
    // taken map.
    QString Password(bool refused, const QString& reply) override {
        if (!refused) {
            refusals_ = 0; // a new logon
            gaveUp_ = false;
            if (const auto it = taken_->constFind(id_); it != taken_->constEnd())
                return current_ = *it;
            if (Keyring())
                return current_ = *keyring_;
            return current_ = Ask(prompt_);
        }
        // Neither the remembered nor the stored password is tried again.
        if (taken_->value(id_) == current_)
            taken_->remove(id_);
        // A refused password is dropped from the run-wide memory and from the keyring copy.
        // keyringRead_ stays true so Keyring() reports nothing and the stored password is not read
        // again.
        ForgetForRun(keyringKey_);
        keyring_.reset();
        keyringRead_ = true;
        // With kMaxRefusals at 3, the first and second refusals each lead to a new prompt, and the
        // third throws. The user is therefore asked at most twice after the first password, and
        // gaveUp_ lets the logon defer the server instead of failing.
        if (++refusals_ >= kMaxRefusals) {
            gaveUp_ = true;
            // The count and, when the server sent one, its reply text end the message.
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The %1 %2 refused the password of user \"%3\" %4 "
                                           "times%5")
                                .arg(serverKind_, host_, user_)
                                .arg(refusals_)
                                .arg(reply.isEmpty()
                                         ? QStringLiteral(".")
                                         : QStringLiteral("; it replied \"%1\".").arg(reply)));
        }
        // Every re-prompt starts with a note that the password was refused, followed by the prompt
        // that names the server.
        return current_ =
                   Ask(QObject::tr("The password was refused.") + QLatin1Char('\n') + prompt_);
    }

    // Kept for the session, and for the rest of the run, so that a later
    // logon (after a profile was edited, say) does not ask again.
    void Accepted() override {
        // Storing under id_ lets another server with the same host and user take this password
        // without asking. RememberForRun stores it under the keyring key for later logons in this
        // run.
        taken_->insert(id_, current_);
        RememberForRun(keyringKey_, current_);
        refusals_ = 0;
    }

    // True when the last logon ended because the user cancelled the prompt
    // or the server refused the password too often: the server is left out
    // for now, not the whole profile.
    bool GaveUp() const { return gaveUp_; }

private:
    static constexpr int kMaxRefusals = 3;

    // Reads the keyring once and caches the result in keyring_. When a user can be asked, the read
    // runs on the window's thread, as the prompt does. Otherwise it runs on the calling thread.
    bool Keyring() {
        if (!keyringRead_) {
            // A logon running aside reads the keyring on the window's
            // thread, as it asks there.
            const auto read = [this] { keyring_ = KeyringRead(keyringKey_); };
            if (UserCanBeAsked())
                OnWindowThread(read);
            else
                read();
            keyringRead_ = true;
        }
        return keyring_.has_value();
    }

    // Throws LogonFailed when no user can be asked and UserCancel when the prompt returns nothing.
    // Both set gaveUp_, which is how Logon and DeferredImapStore tell a missing password from
    // other failures.
    QString Ask(const QString& prompt) {
        // The prompt shows on the window's thread: a logon running aside
        // waits for the answer, but a connection that reopens on a thread
        // of its own (a send run's, an import's) and needs a new password
        // ends instead.
        if (!UserCanBeAsked()) {
            gaveUp_ = true;
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The server asked for the password again while "
                                           "working in the background; nobody could be asked."));
        }
        std::optional<QString> pw;
        // pw is captured by reference, so the call waits here until the dialog has answered on the
        // window's thread.
        OnWindowThread([&] { pw = Interaction().AskPassword(prompt); });
        if (!pw) {
            gaveUp_ = true;
            throw MailError(MailErr::UserCancel,
                            QStringLiteral("The logon was cancelled by the user."));
        }
        return *pw;
    }

    // Not owned. In Logon it points to the session context's passwords map, which every account of
    // that session shares.
    QHash<QString, QString>* taken_;
    QString keyringKey_, serverKind_, host_, user_, prompt_, id_, current_;
    std::optional<QString> keyring_;
    // Also set after a refusal, so a refused keyring password is never fetched again.
    bool keyringRead_ = false;
    int refusals_ = 0;
    // Cleared by each unrefused Password call, so it describes only the latest logon attempt.
    bool gaveUp_ = false;
};

// A folder with nothing in it.
class EmptyFolder : public mailimpl::FolderBackend {
public:
    // Stands in for the root folder of an IMAP store whose logon was given up. The store then
    // still appears in the folder list, with no children.
    explicit EmptyFolder(QString name) : name_(std::move(name)) {}
    QString Name() const override { return name_; }
    std::vector<std::shared_ptr<mailimpl::FolderBackend>> Children() override { return {}; }
    // Lists nothing whatever the filter, and loading headers or bodies does nothing.
    std::vector<std::shared_ptr<mailimpl::MessageData>> List(const mailimpl::FilterSpec&) override {
        return {};
    }
    void LoadHeaders(std::span<const std::shared_ptr<mailimpl::MessageData>>) override {}
    QByteArray LoadFull(const mailimpl::MessageData&) override { return {}; }

private:
    QString name_;
};

// An IMAP store whose password was refused or not given at logon: the rest
// of the profile works meanwhile, and the store logs on (asking for the
// password again) when it is first used.
class DeferredImapStore : public mailimpl::StoreBackend {
public:
    // Takes over the AccountPassword whose logon gave up, so the later connection uses the same
    // source. That source's unrefused Password call clears gaveUp_ and refusals_, so the later
    // logon starts afresh and prompts again.
    DeferredImapStore(const StoreConfig& cfg, std::unique_ptr<AccountPassword> password)
        : cfg_(cfg), password_(std::move(password)) {}
    // A store with no configured name is shown by its host.
    QString Name() const override { return cfg_.name.isEmpty() ? cfg_.host : cfg_.name; }
    // While the password is still not given, the folder list shows the
    // store without folders, so the other stores' folders are listed.
    std::shared_ptr<mailimpl::FolderBackend> Root() override {
        // Each call tries to connect until one succeeds. Only a failure that gave up the password
        // is turned into an empty folder. Network and certificate errors still reach the caller.
        try {
            return Store().Root();
        } catch (const MailError&) {
            if (!password_->GaveUp())
                throw;
            return std::make_shared<EmptyFolder>(Name());
        }
    }
    // Unlike Root, a failure here is not hidden: asking for the Inbox reports why the store could
    // not log on.
    std::shared_ptr<mailimpl::FolderBackend> Inbox() override { return Store().Inbox(); }
    // A store that never connected has nothing to close.
    void Close() override {
        if (store_)
            store_->Close();
    }

private:
    // Connects on first use. When MakeImapStore throws, store_ stays empty, so the next call
    // connects again and asks for the password again.
    mailimpl::StoreBackend& Store() {
        if (!store_)
            store_ = mailimpl::MakeImapStore(cfg_, *password_);
        return *store_;
    }
    StoreConfig cfg_;
    std::unique_ptr<AccountPassword> password_;
    std::shared_ptr<mailimpl::StoreBackend> store_;
};

// Notes the account of a server whose certificate was refused in the error,
// so that the user can be offered to trust it for that server.
template <class F> auto ForAccount(const QString& account, F&& connect) {
    try {
        return connect();
    } catch (MailError& e) {
        if (!e.peerCertificates.isEmpty() && e.account.isEmpty())
            e.account = account;
        throw;
    }
}

} // namespace

// A function-local static created on first call, and the one place the program's session pointer
// lives.
MailSessionPtr& MailSession() {
    static MailSessionPtr session;
    return session;
}

// ---- address entries, address books, recipients, attachments ----

AddressEntry::~AddressEntry() {
    // The member collections only this entry holds are emptied here, one
    // after another: each entry dropped on the way has no members left, so
    // its own destruction goes no deeper.
    std::vector<std::shared_ptr<AddressEntryCollection>> doomed;
    // Only a member collection this entry alone holds is taken apart. A collection another owner
    // still holds stays intact with its entries.
    if (members_ && members_.use_count() == 1)
        doomed.push_back(std::move(members_));
    // An explicit work list instead of recursion, so deeply nested groups do not nest destructor
    // calls to the depth of the nesting.
    while (!doomed.empty()) {
        const std::shared_ptr<AddressEntryCollection> c = std::move(doomed.back());
        doomed.pop_back();
        // TakeAll empties the collection. Each taken entry that nothing else holds gives up its
        // members collection if it alone holds it. The entry is then destroyed at the end of the
        // iteration with members_ empty, so its own destructor returns at once.
        for (AddressEntryPtr& e : c->TakeAll())
            if (e && e.use_count() == 1 && e->members_ && e->members_.use_count() == 1)
                doomed.push_back(std::move(e->members_));
    }
}

// An entry without a members collection is not a group, and asking for members fails with
// NoSupport.
std::shared_ptr<AddressEntryCollection> AddressEntry::Members() const {
    if (!members_)
        throw MailError(MailErr::NoSupport,
                        QStringLiteral("\"%1\" is not a group and has no members.").arg(name_));
    return members_;
}

// loader_ runs on first access and its result is cached for later calls. If it throws, entries_
// stays empty and the next call tries again.
std::shared_ptr<AddressEntryCollection> MailAddressList::AddressEntries() {
    if (!entries_)
        entries_ = std::make_shared<AddressEntryCollection>(loader_());
    return entries_;
}

// Only an entry with DisplayType 0 gets an address string, such as Type "SMTP" and Address
// "ann@host" giving "SMTP:ann@host". Other entries keep an empty address, and Update refuses them
// as groups.
RecipientPtr Recipient::FromEntry(const AddressEntryPtr& e, int type) {
    auto r = std::make_shared<Recipient>();
    r->name_ = e->Name();
    r->type_ = type;
    r->entry_ = e;
    if (e->DisplayType() == 0)
        r->address_ = e->Type() + QLatin1Char(':') + e->Address();
    return r;
}

// An already linked entry ends resolution. The cases are tried in order: an "SMTP:" prefix, an
// "EX:" prefix (refused), a value with '@', and finally a display-name lookup. Each success sets
// entry_ and rewrites address_ so the same result is returned later.
void Recipient::Resolve() {
    if (entry_)
        return;
    QString a = address_.trimmed();
    // With no address, the name serves as the value. For example, name "Ann" with an empty address
    // is looked up as the display name "Ann".
    if (a.isEmpty() && !name_.isEmpty())
        a = name_.trimmed();
    // The raw value is checked before it is parsed or looked up.
    mailimpl::CheckHeaderValue(QStringLiteral("recipient address"), a);
    if (a.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive)) {
        // mid(5) drops the five characters of the prefix, matched case-insensitively, so
        // "smtp:ann@host" gives "ann@host".
        QString bare = a.mid(5).trimmed();
        if (bare.isEmpty())
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The recipient address \"%1\" is empty.").arg(a));
        bare = mailimpl::ParseMailbox(bare);
        // Without a name, the parsed address also serves as the entry's display name.
        entry_ = std::make_shared<::AddressEntry>(name_.isEmpty() ? bare : name_, bare);
        address_ = QStringLiteral("SMTP:") + bare;
        return;
    }
    if (a.startsWith(QLatin1String("EX:"), Qt::CaseInsensitive))
        throw MailError(MailErr::NotFound,
                        QStringLiteral("The address \"%1\" is not an Internet address; this mail "
                                       "system has no native addresses.")
                            .arg(a));
    if (a.contains(QLatin1Char('@'))) {
        a = mailimpl::ParseMailbox(a);
        entry_ = std::make_shared<::AddressEntry>(name_.isEmpty() ? a : name_, a);
        address_ = QStringLiteral("SMTP:") + a;
        return;
    }
    // A display name: look it up in the address books.
    if (ctx_) {
        // Books are searched in order, and the first entry whose name matches case-insensitively
        // wins. Each book's entries load here if they were not loaded yet. A recipient without a
        // session context skips the lookup and ends in NotFound.
        for (const auto& book : ctx_->Books())
            for (const auto& e : *book->AddressEntries())
                if (e->Name().compare(a, Qt::CaseInsensitive) == 0) {
                    entry_ = e;
                    name_ = e->Name();
                    // A matched group keeps an empty address, as FromEntry does.
                    address_ = e->DisplayType() == 0 ? e->Type() + QLatin1Char(':') + e->Address()
                                                     : QString();
                    return;
                }
    }
    throw MailError(
        MailErr::NotFound,
        QStringLiteral("The recipient \"%1\" could not be resolved to an address.").arg(a));
}

// Resolves on first use. A failed resolution throws and leaves entry_ empty, so the next call
// tries again.
AddressEntryPtr Recipient::AddressEntry() {
    if (!entry_)
        Resolve();
    return entry_;
}

// The session context lets Resolve search the address books for a display name.
RecipientPtr RecipientCollection::Add() {
    auto r = std::make_shared<Recipient>();
    r->SetSession(ctx_);
    items_.push_back(r);
    return r;
}

// The name is derived from the file only when none was set. Both open and read failures report
// Qt's error text for the file.
void Attachment::ReadFromFile(const QString& path) {
    QFile f(path);
    // The name is shown in message boxes: written out where it would hide.
    auto unreadable = [&] {
        return MailError(MailErr::DiskError,
                         QStringLiteral("The attachment file %1 could not be read: %2")
                             .arg(EscapedForDisplay(path), f.errorString()));
    };
    if (!f.open(QIODevice::ReadOnly))
        throw unreadable();
    data_ = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw unreadable();
    if (name_.isEmpty())
        name_ = QFileInfo(path).fileName();
}

AttachmentPtr AttachmentList::Add() {
    auto a = std::make_shared<Attachment>();
    items_.push_back(a);
    return a;
}

// ---- messages ----

Message::Message(std::shared_ptr<mailimpl::FolderBackend> folder,
                 std::shared_ptr<mailimpl::MessageData> data)
    : folder_(std::move(folder)), data_(std::move(data)) {}

// An outgoing message has no folder or stored data. outgoing_ makes the getters use the locally
// set fields instead.
Message::Message(mailimpl::SessionContext* ctx) : ctx_(ctx), outgoing_(true) {}

// Loads the headers of this single message when no batch has loaded them yet, then parses them.
void Message::EnsureParsed() {
    if (!data_->headersLoaded) {
        std::shared_ptr<mailimpl::MessageData> one[] = {data_};
        folder_->LoadHeaders(one);
    }
    mailimpl::ParseHeaders(*data_);
}

// A stored message's subject comes from its parsed headers, so SetSubject's value is returned only
// for outgoing messages.
QString Message::Subject() {
    if (outgoing_)
        return subject_;
    EnsureParsed();
    return data_->subject;
}

void Message::SetSubject(const QString& s) {
    subject_ = s;
}

// SetText overrides both kinds of message. Otherwise the text is extracted once and cached under
// textLoaded. A whole message already fetched by a text batch is used and then its bytes are
// dropped. If nothing was fetched, this one message is loaded from the folder.
QString Message::Text() {
    if (outgoing_ || textSet_)
        return text_;
    if (!data_->textLoaded) {
        if (data_->fullLoaded) {
            data_->text = mailimpl::ExtractText(data_->full);
            data_->full = QByteArray();
        } else {
            data_->text = mailimpl::ExtractText(folder_->LoadFull(*data_));
        }
        data_->textLoaded = true;
    }
    return data_->text;
}

void Message::SetText(const QString& t) {
    text_ = t;
    textSet_ = true;
}

// An outgoing message has no stored data and is never unread.
bool Message::Unread() const {
    return data_ ? data_->unread : false;
}

// Built once, until Release. For a stored message it holds To, then Cc, then Bcc from the parsed
// headers, each named by its display name or, failing that, its address. An outgoing message
// starts with an empty collection for the caller to fill.
std::shared_ptr<RecipientCollection> Message::Recipients() {
    if (!recipients_) {
        recipients_ = std::make_shared<RecipientCollection>(ctx_);
        if (!outgoing_) {
            EnsureParsed();
            const std::pair<const std::vector<mailimpl::ParsedAddress>*, int> lists[] = {
                {&data_->to, RecipType::To},
                {&data_->cc, RecipType::Cc},
                {&data_->bcc, RecipType::Bcc}};
            for (const auto& [list, type] : lists)
                for (const auto& a : *list)
                    recipients_->Append(
                        Recipient::FromEntry(std::make_shared<::AddressEntry>(
                                                 a.name.isEmpty() ? a.address : a.name, a.address),
                                             type));
        }
    }
    return recipients_;
}

std::shared_ptr<AttachmentList> Message::Attachments() {
    if (!attachments_)
        attachments_ = std::make_shared<AttachmentList>();
    return attachments_;
}

// An outgoing message's sender is the profile's, and an empty sender address in the profile is an
// error. A stored message's sender is the first From address.
AddressEntryPtr Message::Sender() {
    if (outgoing_) {
        if (!ctx_ || ctx_->profile.senderAddress.isEmpty())
            throw MailError(MailErr::NotFound, QStringLiteral("The message has no sender yet."));
        return std::make_shared<::AddressEntry>(ctx_->profile.senderName,
                                                ctx_->profile.senderAddress);
    }
    EnsureParsed();
    if (data_->from.empty())
        throw MailError(MailErr::NotFound, QStringLiteral("The message has no sender address."));
    const auto& f = data_->from.front();
    return std::make_shared<::AddressEntry>(f.name.isEmpty() ? f.address : f.name, f.address);
}

// Only a message whose headers mark it as a delivery report is loaded in full. Every other
// message, and every outgoing one, gives an empty list.
std::vector<FailedDelivery> Message::FailedDeliveries() {
    if (outgoing_)
        return {};
    if (!data_->headersLoaded) {
        std::shared_ptr<mailimpl::MessageData> one[] = {data_};
        folder_->LoadHeaders(one);
    }
    if (!mailimpl::IsDeliveryReportHeader(data_->headers))
        return {};
    return mailimpl::FailedDeliveries(data_->fullLoaded ? data_->full : folder_->LoadFull(*data_));
}

// The MessageData is the same object the collection's list holds, so this frees the loaded and
// parsed parts for every holder. Clearing the flags makes the next getter load and parse again.
void Message::Release() {
    if (outgoing_ || !data_)
        return;
    mailimpl::MessageData& d = *data_;
    d.headers = QByteArray();
    d.headersLoaded = d.parsed = d.textLoaded = d.fullLoaded = false;
    d.subject = QString();
    d.from = {};
    d.to = {};
    d.cc = {};
    d.bcc = {};
    d.text = QString();
    d.full = QByteArray();
    recipients_.reset();
}

// Builds the whole outgoing message into built_ and collects the envelope recipients from the
// profile's sender, the subject, text, importance, recipients and attachments. Every header value
// is checked first, so a bad value throws before anything is built.
void Message::Update() {
    if (!outgoing_)
        throw MailError(MailErr::NoSupport,
                        QStringLiteral("Stored messages are read-only; they are never changed."));
    mailimpl::OutgoingMessage o;
    o.fromName = ctx_->profile.senderName;
    o.fromAddress = ctx_->profile.senderAddress;
    mailimpl::CheckHeaderValue(QStringLiteral("sender name"), o.fromName);
    mailimpl::CheckHeaderValue(QStringLiteral("sender address"), o.fromAddress);
    mailimpl::CheckHeaderValue(QStringLiteral("subject"), subject_, true);
    o.subject = subject_;
    o.text = text_;
    o.importance = importance_;
    mailimpl::CheckHeaderValue(QStringLiteral("List-Unsubscribe"), listUnsubscribe_);
    o.listUnsubscribe = listUnsubscribe_;
    // Cleared so that calling Update twice does not list the recipients twice.
    envelopeTo_.clear();
    for (const auto& r : *Recipients()) {
        // Resolving here may throw NotFound, which ends the build before built_ is replaced.
        auto e = r->AddressEntry();
        if (e->DisplayType() != 0)
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The recipient \"%1\" is a group; send to its members.")
                                .arg(e->Name()));
        // One parse gives the address for both the envelope and the header.
        const QString address = mailimpl::ParseMailbox(e->Address());
        QString name = r->Name();
        // A name that only repeats the address is dropped. For example, name "ann@host" with
        // address "ann@host" puts just the bare address in the header.
        if (name == e->Address() || name == address)
            name.clear();
        mailimpl::CheckHeaderValue(QStringLiteral("recipient name"), name);
        if (r->Type() == RecipType::To)
            o.to.push_back({name, address});
        else if (r->Type() == RecipType::Cc)
            o.cc.push_back({name, address});
        // Every recipient goes on the envelope, but only To and Cc appear in the headers. A Bcc
        // recipient receives the message without being named in it.
        envelopeTo_.append(address);
    }
    for (const auto& a : *Attachments()) {
        mailimpl::CheckHeaderValue(QStringLiteral("attachment name"), a->Name());
        o.attachments.push_back({a->Name(), a->Data()});
    }
    built_ = mailimpl::BuildMessage(o);
}

// The flag is ignored. The message is built only when built_ is still empty, so changes made after
// an explicit Update reach the sent message only through another Update.
void Message::Send(bool) {
    if (!outgoing_)
        throw MailError(MailErr::NoSupport, QStringLiteral("Only a new message can be sent."));
    if (built_.isEmpty())
        Update();
    if (envelopeTo_.isEmpty())
        throw MailError(MailErr::InvalidParameter,
                        QStringLiteral("The message has no recipients."));
    // The profile's sender address is the envelope sender, whatever the message holds.
    ctx_->Submit(ctx_->profile.senderAddress, envelopeTo_, built_);
}

// ---- message collections ----

MessageCollection::MessageCollection(std::shared_ptr<mailimpl::FolderBackend> folder,
                                     mailimpl::SessionContext* ctx, bool canAdd)
    : folder_(std::move(folder)), ctx_(ctx), canAdd_(canAdd) {}

// Waits for the batches still running on other threads, which hold this collection's folder and
// messages.
MessageCollection::~MessageCollection() {
    WaitAhead();
}

// Lists again only on first use or when the filter's Unread or Subject changed since the last
// listing. Batches running aside are waited for first because their ranges refer to the old list.
// made_, preparedTo_ and the cursor then start over for the new list.
void MessageCollection::Refresh() {
    if (listed_ && applied_.Unread == filter_.Unread && applied_.Subject == filter_.Subject)
        return;
    WaitAhead();
    preparedTo_ = 0;
    mailimpl::FilterSpec f;
    f.unread = filter_.Unread;
    f.subject = filter_.Subject;
    list_ = folder_->List(f);
    made_.assign(list_.size(), nullptr);
    applied_ = filter_;
    listed_ = true;
    cursor_ = 0;
}

qsizetype MessageCollection::Count() {
    Refresh();
    return qsizetype(list_.size());
}

namespace {

// Headers fetched in one go for a run over the messages, and whole messages
// for a run over their texts.
constexpr size_t kHeaderBatch = 200;
constexpr size_t kBodyBatch = 50;

// For a run over the texts, either the whole message or its already extracted text counts as
// ready.
bool Prepared(const mailimpl::MessageData& m, bool texts) {
    return texts ? m.fullLoaded || m.textLoaded : m.headersLoaded;
}

// Loads a batch; with `decode` also parses its headers or turns the whole
// messages into text, so that a second thread does that work too. A message
// that fails here is left for the reader, which then reports it.
void PrepareBatch(mailimpl::FolderBackend& folder,
                  std::span<const std::shared_ptr<mailimpl::MessageData>> batch, bool texts,
                  bool decode) {
    // A load that throws leaves this function; only decoding errors are caught per message below.
    if (texts)
        folder.LoadBodies(batch);
    else
        folder.LoadHeaders(batch);
    // The reading thread loads without decoding, because the reader decodes its own message on
    // access.
    if (!decode)
        return;
    for (const auto& m : batch) {
        try {
            if (!texts) {
                if (m->headersLoaded)
                    mailimpl::ParseHeaders(*m);
            } else if (m->fullLoaded && !m->textLoaded) {
                m->text = mailimpl::ExtractText(m->full);
                m->full = QByteArray();
                m->textLoaded = true;
            }
        } catch (...) {
        }
    }
}

} // namespace

// Waits for the batches aside that begin before `upTo`, in order.
void MessageCollection::WaitAhead(size_t upTo) {
    // Batches are waited for in the order they started. With upTo set to i + 1, only batches
    // starting at or before message i are waited for, and later ones keep running. get() rethrows
    // an exception from the batch's thread.
    while (!ahead_.empty() && ahead_.front().from < upTo) {
        std::future<void> done = std::move(ahead_.front().done);
        ahead_.pop_front();
        done.get();
    }
}

// Makes message i ready to be read, with the batch it starts when it is not,
// and has the batch after it prepared aside.
void MessageCollection::PrepareFrom(size_t i) {
    // textsAhead_ picks body batches of 50 or header batches of 200.
    const bool texts = textsAhead_;
    const size_t batch = texts ? kBodyBatch : kHeaderBatch;
    // A run over the texts reads the headers only when asked for them.
    if (!Prepared(*list_[i], texts)) {
        // Out of order: the batch aside may hold some of these messages.
        WaitAhead();
    }
    // A message that is still not ready, as on random access, gets a batch started at it and
    // loaded on this thread. preparedTo_ then marks where that batch ends.
    if (!Prepared(*list_[i], texts)) {
        const size_t n = std::min(batch, list_.size() - i);
        PrepareBatch(*folder_, std::span(list_).subspan(i, n), texts, false);
        preparedTo_ = i + n;
    }
    // Two batches aside keep both cores busy while this thread reads.
    constexpr size_t kAhead = 2;
    // Batches aside start only when the backend allows loading aside, while fewer than two are
    // pending, and while the prepared range reaches past i without having reached the end. For 450
    // messages read by headers, Item(1) loads 0–199 here, then starts 200–399 and 400–449 aside,
    // and stops at 450.
    while (folder_->LoadsAside() && ahead_.size() < kAhead && preparedTo_ > i &&
           preparedTo_ < list_.size())
        StartAhead();
}

void MessageCollection::StartAhead() {
    const bool texts = textsAhead_;
    const size_t batch = texts ? kBodyBatch : kHeaderBatch;
    // preparedTo_ moves to the end of the claimed range before the thread starts, so the next call
    // claims the range after it.
    const size_t from = preparedTo_;
    const size_t to = std::min(list_.size(), from + batch);
    preparedTo_ = to;
    // The thread holds the folder and the batch's messages; the caller does
    // not touch them until it has waited for it.
    std::vector<std::shared_ptr<mailimpl::MessageData>> part(list_.begin() + qsizetype(from),
                                                             list_.begin() + qsizetype(to));
    // The lambda holds its own copies of the folder pointer and the batch's message pointers.
    ahead_.push_back({std::async(std::launch::async,
                                 [folder = folder_, part = std::move(part), texts] {
                                     PrepareBatch(*folder, part, texts, true);
                                 }),
                      from, to});
}

// Indexes are 1-based: 0 or anything past the count throws NotFound. A Message is made once per
// index and kept in made_, so asking for the same index again returns the same object.
MessagePtr MessageCollection::Item(qsizetype index) {
    Refresh();
    if (index < 1 || index > qsizetype(list_.size()))
        throw MailError(MailErr::NotFound,
                        QStringLiteral("There is no message %1 in a folder of %2.")
                            .arg(index)
                            .arg(list_.size()));
    const size_t i = size_t(index - 1);
    if (!made_[i]) {
        WaitAhead(i + 1);
        PrepareFrom(i);
        made_[i] = std::make_shared<Message>(folder_, list_[i]);
    }
    return made_[i];
}

// cursor_ is the 1-based index of the message last returned. With two messages, GetFirst returns
// Item(1), GetNext returns Item(2), and the next GetNext returns null.
MessagePtr MessageCollection::GetFirst() {
    Refresh();
    cursor_ = 0;
    return GetNext();
}

MessagePtr MessageCollection::GetNext() {
    Refresh();
    if (cursor_ >= qsizetype(list_.size()))
        return nullptr;
    return Item(++cursor_);
}

// Only a collection made with canAdd, which Folder::Messages gives the Outbox, can make new
// messages, and only when it has a session context.
MessagePtr MessageCollection::Add() {
    if (!canAdd_ || !ctx_)
        throw MailError(MailErr::NoSupport,
                        QStringLiteral("New messages can only be made in the Outbox."));
    return std::make_shared<Message>(ctx_);
}

// ---- folders and stores ----

Folder::Folder(std::shared_ptr<mailimpl::FolderBackend> b, mailimpl::SessionContext* ctx,
               bool isOutbox, QString name)
    : b_(std::move(b)), ctx_(ctx), isOutbox_(isOutbox), name_(std::move(name)) {}

// A name given at construction, such as the Outbox's, takes precedence over the backend's.
QString Folder::Name() const {
    return name_.isEmpty() ? b_->Name() : name_;
}

// Child folders get the session context but neither the Outbox flag nor a name, and a new
// collection is made on each call.
std::shared_ptr<FolderCollection> Folder::Folders() {
    auto c = std::make_shared<FolderCollection>();
    for (auto& child : b_->Children())
        c->Append(std::make_shared<Folder>(child, ctx_));
    return c;
}

// Each call makes a fresh collection, so listings and prepared batches are not shared between
// callers.
std::shared_ptr<MessageCollection> Folder::Messages() {
    return std::make_shared<MessageCollection>(b_, ctx_, isOutbox_);
}

InfoStore::InfoStore(std::shared_ptr<mailimpl::StoreBackend> b, mailimpl::SessionContext* ctx)
    : b_(std::move(b)), ctx_(ctx) {}

QString InfoStore::Name() const {
    return b_->Name();
}

// A backend without a root folder gives a null result instead of a Folder.
FolderPtr InfoStore::RootFolder() {
    auto r = b_->Root();
    return r ? std::make_shared<Folder>(r, ctx_) : nullptr;
}

// ---- session ----

Session::Session() = default;

// Errors while logging off are swallowed.
Session::~Session() {
    try {
        Logoff();
    } catch (...) {
    }
}

void Session::Require() const {
    if (!ctx_)
        throw NotLoggedOn();
}

bool Session::LoggedOn() const {
    return bool(ctx_);
}

QString Session::ProfileName() const {
    return ctx_ ? ctx_->profile.name : QString();
}

// Logs off any current context, then resets the per-logon reports before anything can throw. The
// profile comes from the argument, from the dialog, or from the running session when no new
// session was asked for. Everything is built in a local context and moved into ctx_ only at the
// end, so a throw leaves this session logged off.
void Session::Logon(const QString& profileName, bool showDialog, bool newSession) {
    if (ctx_)
        Logoff();
    profileFound_ = false;
    movedToFailed_ = 0;
    foundProfile_.clear();
    leftOut_.clear();
    EnsureProfilesFile();
    QString name = profileName;
    if (name.isEmpty()) {
        if (showDialog) {
            std::optional<QString> chosen;
            // The profile dialog runs on the window's thread and this call waits for the choice.
            OnWindowThread([&] { chosen = Interaction().ChooseProfile(); });
            if (!chosen)
                throw MailError(MailErr::UserCancel,
                                QStringLiteral("The logon was cancelled by the user."));
            name = *chosen;
        } else if (!newSession && runningSession && runningSession != this &&
                   runningSession->LoggedOn()) {
            name = runningSession->ProfileName();
        } else {
            throw MailError(
                MailErr::LogonFailed,
                QStringLiteral("No mail session is running and no mail profile was named."));
        }
    }
    auto ctx = std::make_unique<mailimpl::SessionContext>();
    // A missing profile is reported together with the path of the profiles file.
    if (!ReadProfile(name, &ctx->profile))
        throw MailError(MailErr::LogonFailed,
                        QStringLiteral("The mail profile \"%1\" does not exist in %2.")
                            .arg(name, ProfilesFilePath()));
    profileFound_ = true;
    foundProfile_ = name;
    const Profile& p = ctx->profile;
    // The profile's sender values are checked at logon, before any server is contacted.
    mailimpl::CheckHeaderValue(QStringLiteral("sender address"), p.senderAddress);
    mailimpl::CheckHeaderValue(QStringLiteral("sender name"), p.senderName);

    // Passwords are asked only once each server's certificate has been
    // checked. A server whose password is refused or not given is left out
    // for now; the rest of the profile works without it.
    for (size_t i = 0; i < p.stores.size(); ++i) {
        // An IMAP type, in any case, makes an IMAP store, and every other type is treated as a
        // Maildir. Accounts are numbered from 1, so the first store is StoreAccount(1).
        const StoreConfig& s = p.stores[i];
        if (s.type.compare(QLatin1String("IMAP"), Qt::CaseInsensitive) == 0) {
            const QString account = StoreAccount(qsizetype(i) + 1);
            // Every IMAP store gets its own password source, but all of them share the context's
            // passwords map.
            auto password = std::make_unique<AccountPassword>(
                &ctx->passwords, CredentialKey(p.name, account),
                QStringLiteral("incoming mail server"), s.host, s.user,
                QObject::tr("Password for the incoming mail server %1, user %2")
                    .arg(s.host, s.user));
            try {
                ctx->stores.push_back(
                    ForAccount(account, [&] { return mailimpl::MakeImapStore(s, *password); }));
            } catch (const MailError& e) {
                // Only a failure that gave up the password (cancelled, refused three times, or
                // nobody to ask) defers the store. Network and certificate errors end the whole
                // logon.
                if (!password->GaveUp())
                    throw;
                LeaveOut(e);
                // MakeImapStore only borrowed the source, so it is still here to hand over to the
                // deferred store.
                ctx->stores.push_back(std::make_shared<DeferredImapStore>(s, std::move(password)));
            }
        } else {
            // A Maildir store must name its folder. Without a store name, the last path component
            // is used, so "/var/mail/work" is shown as "work".
            if (s.path.isEmpty())
                throw MailError(
                    MailErr::LogonFailed,
                    QStringLiteral("The store \"%1\" of profile \"%2\" names no Maildir folder.")
                        .arg(s.name, p.name));
            ctx->stores.push_back(mailimpl::MakeMaildirStore(
                s.name.isEmpty() ? QFileInfo(s.path).fileName() : s.name, s.path));
        }
    }
    const TransportConfig& t = p.transport;
    // A transport type other than SMTP or Sendmail leaves no transport. DeliverQueued then refuses
    // to send, and HasTransport is false.
    if (t.type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0) {
        ctx->transport = mailimpl::MakeSmtpTransport(
            t, std::make_unique<AccountPassword>(
                   &ctx->passwords, CredentialKey(p.name, TransportAccount()),
                   QStringLiteral("outgoing mail server"), t.host, t.user,
                   QObject::tr("Password for the outgoing mail server %1, user %2")
                       .arg(t.host, t.user)));
    } else if (t.type.compare(QLatin1String("Sendmail"), Qt::CaseInsensitive) == 0) {
        ctx->transport = mailimpl::MakeSendmailTransport(t);
    }
    ctx->outboxPath = OutboxPathFor(p);
    if (!MakeMaildir(ctx->outboxPath))
        throw MailError(
            MailErr::LogonFailed,
            QStringLiteral("The Outbox folder %1 could not be created.").arg(ctx->outboxPath));
    ctx->failedPath = FailedPathFor(ctx->outboxPath);
    // RecoverOutbox's count is what MovedToFailedText reports after this logon.
    movedToFailed_ = mailimpl::RecoverOutbox(ctx->outboxPath, ctx->failedPath);
    ctx->outbox = mailimpl::MakeMaildirFolder(QStringLiteral("Outbox"), ctx->outboxPath);
    // Only a transport with a user name is tried now, because only that one asks for a password.
    // Cancel or refusal is noted and leaves the session usable, and an unreachable server is
    // ignored. Any other error, such as a refused certificate, ends the logon.
    if (ctx->transport && !t.user.isEmpty()) {
        // The outgoing server's certificate and password are checked now. A
        // server that cannot be reached is tried again, and its password
        // asked for, with the first message.
        try {
            ForAccount(TransportAccount(), [&] { ctx->transport->Connect(); });
        } catch (const MailError& e) {
            if (e.number == MailErr::UserCancel || e.number == MailErr::LogonFailed)
                LeaveOut(e); // sending asks for the password again
            else if (e.number != MailErr::NetworkError)
                throw;
        }
    }
    ctx_ = std::move(ctx);
    // Only the first session to log on becomes the running one; later sessions leave it unchanged.
    if (!runningSession)
        runningSession = this;
}

// A cancel is not reported, since the user chose it.
void Session::LeaveOut(const MailError& e) {
    if (e.number != MailErr::UserCancel)
        leftOut_ << e.description;
}

// runningSession is cleared even when this session is not logged on. The transport closes before
// the stores, and the context is then destroyed.
void Session::Logoff() {
    if (runningSession == this)
        runningSession = nullptr;
    if (!ctx_)
        return;
    if (ctx_->transport)
        ctx_->transport->Close();
    for (auto& s : ctx_->stores)
        s->Close();
    ctx_.reset();
}

// The Inbox is the first configured store's.
FolderPtr Session::Inbox() {
    Require();
    if (ctx_->stores.empty())
        throw MailError(
            MailErr::NotFound,
            QStringLiteral("The profile \"%1\" has no message store.").arg(ctx_->profile.name));
    return std::make_shared<Folder>(ctx_->stores.front()->Inbox(), ctx_.get());
}

// The Outbox flag lets this folder's message collection make new messages.
FolderPtr Session::Outbox() {
    Require();
    return std::make_shared<Folder>(ctx_->outbox, ctx_.get(), true, QStringLiteral("Outbox"));
}

std::shared_ptr<InfoStoreCollection> Session::InfoStores() {
    Require();
    auto c = std::make_shared<InfoStoreCollection>();
    for (auto& s : ctx_->stores)
        c->Append(std::make_shared<InfoStore>(s, ctx_.get()));
    return c;
}

std::shared_ptr<AddressListCollection> Session::AddressLists() {
    Require();
    return std::make_shared<AddressListCollection>(ctx_->Books());
}

bool Session::HasTransport() const {
    return ctx_ && ctx_->transport;
}

const Profile& Session::CurrentProfile() const {
    Require();
    return ctx_->profile;
}

mailimpl::Transport* Session::SendTransport() {
    Require();
    return ctx_->transport.get();
}

// A transport without a user needs no password. Otherwise this is true only once a password was
// accepted under the same host and user key that AccountPassword uses.
bool Session::SendPasswordKnown() const {
    if (!ctx_)
        return false;
    const TransportConfig& t = ctx_->profile.transport;
    return t.user.isEmpty() ||
           ctx_->passwords.contains(t.host.toLower() + QLatin1Char('\n') + t.user);
}

// Makes a separate connection for a send run that uses the password already accepted. It returns
// null when a needed password was not accepted yet, or when the profile's transport type is
// neither SMTP nor Sendmail.
std::unique_ptr<mailimpl::Transport> Session::NewSendTransport() {
    Require();
    const TransportConfig& t = ctx_->profile.transport;
    if (t.type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0) {
        // QHash::value gives an empty string for a host and user with no accepted password.
        const QString password = ctx_->passwords.value(t.host.toLower() + QLatin1Char('\n') + t.user);
        if (!t.user.isEmpty() && password.isEmpty())
            return nullptr; // only the first connection may ask for it
        return mailimpl::MakeSmtpTransport(t, std::make_unique<TakenPassword>(password));
    }
    if (t.type.compare(QLatin1String("Sendmail"), Qt::CaseInsensitive) == 0)
        return mailimpl::MakeSendmailTransport(t);
    return nullptr;
}

void Session::QueueMessage(const QString& from, const QStringList& to, const QByteArray& data) {
    Require();
    ctx_->Queue(from, to, data);
}

// Empty when nothing was moved at logon or when logged off. %n picks the singular or plural
// wording from the count.
QString Session::MovedToFailedText() const {
    if (movedToFailed_ == 0 || !ctx_)
        return QString();
    return QObject::tr("When the program last ended, it was sending %n message(s) from the "
                       "Outbox. Whether the server took them is not known, so they were not "
                       "sent again: they are in the folder %1.",
                       nullptr, int(movedToFailed_))
        .arg(ctx_->failedPath);
}

QString Session::OutboxPath() const {
    return ctx_ ? ctx_->outboxPath : QString();
}

QString Session::SenderAddress() const {
    return ctx_ ? ctx_->profile.senderAddress : QString();
}

qsizetype Session::QueuedCount() {
    Require();
    return qsizetype(ctx_->outbox->List({}).size());
}

// Sends every queued message, each one claimed by renaming it before it is read, so two runs
// cannot send the same file. A failed message is put back or moved to the Failed folder. A
// connection failure, or a send that may or may not have arrived, stops the attempts, and the
// remaining messages are counted as queued but not tried.
OutboxDelivery Session::DeliverQueued(const std::function<void()>& afterSent) {
    using namespace mailimpl;
    Require();
    OutboxDelivery report;
    report.failedFolder = ctx_->failedPath;
    const auto queued = ctx_->outbox->List({});
    if (queued.empty())
        return report;
    if (!ctx_->transport)
        throw MailError(
            MailErr::NoSupport,
            QStringLiteral("The profile \"%1\" has no outgoing mail transport; %2 message(s) "
                           "stay queued in the Outbox folder %3.")
                .arg(ctx_->profile.name)
                .arg(queued.size())
                .arg(ctx_->outboxPath));
    using Fate = OutboxDelivery::Fate;
    bool connectionDown = false;
    for (const auto& m : queued) {
        const QString path = QString::fromUtf8(m->id);
        const QString name = QFileInfo(path).fileName();
        if (connectionDown) {
            // A message whose file disappeared meanwhile is not counted at all.
            if (QFileInfo::exists(path)) {
                ++report.queued;
                ++report.notTried;
            }
            continue;
        }
        // Take the message out of the queue first: what happens to it from
        // here on can never send it twice.
        const QString claim = ClaimPath(ctx_->outboxPath, name);
        if (!RenameFile(path, claim)) {
            // Another run's claim shows as a missing source file, and the message is skipped
            // without being counted.
            if (errno == ENOENT)
                continue; // gone meanwhile: delivered by another run
            ++report.queued;
            report.problems.push_back(
                {QStringLiteral("The queued message %1 could not be taken from the Outbox: %2.")
                     .arg(name, ErrnoText()),
                 MailErr::DiskError, Fate::StaysQueued});
            continue;
        }
        ++report.queued;
        // Renames the claim back into the Outbox. If that fails, the message stays at its claim
        // path, which the problem text tells the user about.
        const auto putBack = [&](QString text, long number) {
            if (!RenameFile(claim, path))
                text += QStringLiteral(" It could not be put back into the Outbox (%1) and "
                                       "goes to the folder %2 when the program next starts.")
                            .arg(ErrnoText(), ctx_->failedPath);
            report.problems.push_back({text, number, Fate::StaysQueued});
        };
        // MoveToFailed gives an empty string on success and the reason otherwise. When the move
        // fails, the message is put back into the Outbox instead.
        const auto moveToFailed = [&](const QString& text, long number) {
            const QString failed = MoveToFailed(claim, name, ctx_->failedPath);
            if (failed.isEmpty())
                report.problems.push_back({text, number, Fate::MovedToFailed});
            else
                putBack(
                    text +
                        QStringLiteral(" Moving it to the Failed folder failed: %1.").arg(failed),
                    number);
        };

        QByteArray bytes;
        if (!ReadWholeFile(claim, &bytes)) {
            putBack(QStringLiteral("The queued message %1 could not be read.").arg(name),
                    MailErr::DiskError);
            continue;
        }
        QString why;
        // A malformed file gives no message and a reason in why. An address that will not parse
        // drops the message in the same way, with the parse error as the reason.
        std::optional<mailimpl::QueuedMessage> q = mailimpl::ReadQueuedFile(bytes, &why);
        if (q) {
            try {
                for (QString& a : q->to)
                    a = mailimpl::ParseMailbox(a);
            } catch (const MailError& e) {
                q.reset();
                why = e.description;
            }
        }
        if (!q) {
            // A period is added only when the reason does not already end with one.
            moveToFailed(QStringLiteral("The queued message %1 was not sent: %2").arg(name, why) +
                             (why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")),
                         MailErr::InvalidParameter);
            continue;
        }
        try {
            // The transport refuses addresses that would change its commands.
            ctx_->transport->Deliver(q->from.isEmpty() ? ctx_->profile.senderAddress : q->from,
                                     q->to, q->data);
        } catch (const MailError& e) {
            // Three outcomes: a send that may have arrived is moved to Failed and stops the run. A
            // permanent refusal or a bad parameter is moved to Failed and the run goes on.
            // Anything else is put back, and it stops the run unless the server refused it.
            if (e.inDoubt) {
                // It may have arrived: kept in the Failed folder, never sent again.
                moveToFailed(e.description + QLatin1Char(' ') + mailimpl::InDoubtNote(), e.number);
                connectionDown = true;
            } else if (e.refusal == MailError::Refusal::ForGood ||
                       e.number == MailErr::InvalidParameter) {
                moveToFailed(e.description, e.number);
            } else {
                putBack(e.description, e.number);
                connectionDown = e.refusal == MailError::Refusal::None;
            }
            continue;
        }
        // The count grows, and afterSent runs, before the file is removed, so a failed removal
        // still counts as sent.
        ++report.sent;
        if (afterSent)
            afterSent();
        if (!QFile::remove(claim))
            report.problems.push_back(
                {QStringLiteral("The message to %1 was sent, but its file %2 could not be "
                                "removed from the Outbox; it will not be sent again.")
                     .arg(q->to.join(QStringLiteral(", ")), claim),
                 MailErr::DiskError, Fate::SentNotRemoved});
    }
    return report;
}

// Returns quietly when no problem was reported. Otherwise one error carries the counts, at most
// ten problem texts and the number of untried messages, with the first problem's error number. For
// example, 13 problems show ten texts followed by " And 3 more."
void Session::DeliverNow() {
    const OutboxDelivery r = DeliverQueued();
    if (r.problems.empty())
        return;
    QString text =
        QStringLiteral("Of %1 queued message(s), %2 were sent.").arg(r.queued).arg(r.sent);
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < r.problems.size() && i < kShown; ++i)
        text += QLatin1Char(' ') + r.problems[i].text;
    if (r.problems.size() > kShown)
        text += QStringLiteral(" And %1 more.").arg(r.problems.size() - kShown);
    if (r.notTried > 0)
        text += QStringLiteral(" %1 more stay queued untried.").arg(r.notTried);
    throw MailError(r.problems.front().number, text);
}

std::shared_ptr<RecipientCollection> Session::AddressBook(const QString& title,
                                                          const QString& toLabel) {
    Require();
    // The chooser gets the context's address books, and each chosen entry becomes a To recipient
    // of the new collection.
    auto chosen = Interaction().ChooseRecipients(title, toLabel, ctx_->Books());
    if (!chosen)
        throw MailError(MailErr::UserCancel,
                        QStringLiteral("The address book was closed with Cancel."));
    auto c = std::make_shared<RecipientCollection>(ctx_.get());
    for (const auto& e : *chosen)
        c->Append(Recipient::FromEntry(e, RecipType::To));
    return c;
}
