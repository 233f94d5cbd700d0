/*
 * Collects e-mail addresses for import from the mail store. It lists and resolves folder paths
 * made of a store name and folder names joined by backslashes. It takes addresses from message
 * text, senders, recipients, failed deliveries and address books with nested lists, appending them
 * to a vector the caller owns. Between items the long loops call a pump or check an ImportProgress
 * for a stop. CollectAside runs such work through the operation scope, keeps the progress text up
 * to date and treats a cancelled server wait as a stop.
 */
#include "core/import/Importers.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressValidation.h"
#include "core/mail/MailError.h"

#include <array>
#include <unordered_set>

// ---- the mail folder list ----

QStringList LoadMailFolderPaths(Session& session, const std::function<void()>& pump) {
    QStringList paths;
    auto stores = session.InfoStores();
    for (const auto& store : *stores) {
        // The pump runs before each store so that events are handled while the list is built.
        if (pump)
            pump();
        const QString name = store->Name();
        FolderPtr root = store->RootFolder();
        if (!root)
            break; // this store and every later one are left out
        // Only stores whose root folder has class 2 are listed; every other store is skipped,
        // along with all of its folders.
        if (root->Class() != 2)
            continue;
        auto top = root->Folders();
        // This collection counts from 1 to Count(); top folders get the store name as parent, so
        // paths read "Store\Inbox\Old".
        for (qsizetype i = 1; i <= top->Count(); ++i)
            AddFolderTree(top->Item(i), name, paths, pump);
    }
    return paths;
}

// Depth first, each folder before its sub-folders: parent "Mail" and folder "Inbox" give
// "Mail\Inbox", and its child "Old" then gives "Mail\Inbox\Old".
void AddFolderTree(const FolderPtr& folder, const QString& parentPath, QStringList& paths,
                   const std::function<void()>& pump) {
    if (pump)
        pump();
    if (!folder)
        return;
    const QString path = parentPath + QLatin1Char('\\') + folder->Name();
    paths.append(path);
    auto subs = folder->Folders();
    if (!subs)
        return;
    for (FolderPtr f = subs->GetFirst(); f; f = subs->GetNext())
        AddFolderTree(f, path, paths, pump);
}

// Splits at the first backslash and looks that name up among the folder's sub-folders, then
// repeats on the rest: "A\B\C" looks up A, then B, then C. A null at any step gives null.
FolderPtr FindFolderByPath(const FolderPtr& folder, const QString& relativePath,
                           const std::function<void()>& pump) {
    if (pump)
        pump();
    if (!folder)
        return nullptr;
    const qsizetype cut = relativePath.indexOf(QLatin1Char('\\'));
    if (cut < 0)
        return folder->Folders(relativePath);
    return FindFolderByPath(folder->Folders(relativePath.left(cut)), relativePath.mid(cut + 1),
                            pump);
}

// The part before the first backslash names the store and the rest is the folder path, so
// "Mailbox\Inbox" gives store "Mailbox" and folder "Inbox". Text with no backslash is rejected.
FolderPtr ResolveFolderPath(Session& session, const QString& path) {
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    if (cut < 0)
        throw MailError(MailErr::NotFound,
                        QStringLiteral("\"%1\" names no mail folder.").arg(path));
    InfoStorePtr store = session.InfoStores(path.left(cut));
    FolderPtr folder = FindFolderByPath(store->RootFolder(), path.mid(cut + 1));
    if (!folder)
        throw MailError(MailErr::NotFound,
                        QStringLiteral("The mail folder \"%1\" was not found.").arg(path));
    return folder;
}

// ---- collecting addresses ----

QString ImportedAddressForm(QStringView address) {
    qsizetype from = 0, to = address.size();
    while (from < to && address[from] == QLatin1Char(' '))
        ++from;
    while (to > from && address[to - 1] == QLatin1Char(' '))
        --to;
    QString s = address.mid(from, to - from).toString();
    if (s.contains(QChar(0)))
        s.remove(QChar(0));
    return s.toLower();
}

// Trimming and lowercasing here lets Rejects do a plain substring test. From {"spam", "", "news"}
// only "spam" is kept.
ImportFilters::ImportFilters(const QStringList& listed) {
    for (const QString& f : listed) {
        const QString w = f.trimmed().toLower();
        if (w.isEmpty())
            break; // a blank filter ends the test: later ones do not apply
        words_.append(w);
    }
}

bool ImportFilters::Rejects(QStringView lowerCandidate) const {
    for (const QString& w : words_)
        if (lowerCandidate.contains(w))
            return true;
    return false;
}

namespace {

// The characters that end the scan from an at-sign outwards. The rightward
// scan stops at NUL too, the leftward one does not.
constexpr std::array<bool, 128> MakeDelimiters() {
    // The table is indexed by ASCII code, so no character at or above 128 ever ends a scan.
    std::array<bool, 128> d{};
    for (char c :
         {' ',  ':', ';', '<', '>', '\r', '\n', '[', ']', '*', '/', '(', ')',  '%',  '!',  ',', '=',
          '\'', '~', '`', '"', '|', '{',  '}',  '#', '$', '^', '&', '+', '\t', '\b', '\v', '\f'})
        d[size_t(c)] = true;
    return d;
}
constexpr std::array<bool, 128> kDelimiters = MakeDelimiters();

inline bool IsLeftDelimiter(char16_t c) {
    return c < 128 && kDelimiters[c];
}
inline bool IsRightDelimiter(char16_t c) {
    return c == 0 || (c < 128 && kDelimiters[c]);
}

} // namespace

void ExtractAddresses(QStringView text, const ImportFilters& filters, std::vector<QString>& found) {
    const qsizetype n = text.size();
    const char16_t* s = text.utf16();
    qsizetype rest = 0; // start of the remainder
    while (rest < n) {
        const qsizetype at = text.indexOf(QLatin1Char('@'), rest);
        if (at < 0)
            return;
        qsizetype left = at;
        while (left > rest && !IsLeftDelimiter(s[left - 1]))
            --left;
        qsizetype p = at; // the character that ended the candidate
        // A '@' that comes right after a delimiter, or sits at `rest`, has no local part: nothing
        // is taken and the scan moves past it.
        if (left < at) {
            p = at + 1;
            while (p < n && !IsRightDelimiter(s[p]))
                ++p;
            // NUL never enters the list: take it out before the tests, so
            // that they judge what is added.
            QString candidate = text.mid(left, p - left).toString().toLower();
            candidate.remove(QChar(0));
            if (!filters.Rejects(candidate) && !candidate.contains(QLatin1String("@@"))) {
                if (candidate.endsWith(QLatin1Char('.')))
                    candidate.chop(1);
                QString entry = ImportedAddressForm(candidate);
                if (!entry.isEmpty())
                    found.push_back(std::move(entry));
            }
        }
        // The scan resumes after the character that ended the candidate, so that delimiter is
        // never scanned again.
        rest = p + 1;
    }
}

namespace {

// Normalises the address and drops it when nothing is left.
void AddPersonAddress(const QString& address, std::vector<QString>& found) {
    QString entry = ImportedAddressForm(address);
    if (!entry.isEmpty())
        found.push_back(std::move(entry));
}

} // namespace

namespace {

// Whether `text` holds `word` (case ignored) with no letter or digit
// right before or after it.
bool HoldsWord(const QString& text, const QString& word) {
    // Tests every match, including ones that overlap (at + 1). With word "sale", "Sales" fails
    // because an 's' follows, while "Big sale!" passes.
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + word.size();
        if ((at == 0 || !text[at - 1].isLetterOrNumber()) &&
            (after == text.size() || !text[after].isLetterOrNumber()))
            return true;
    }
    return false;
}

// Collects what one message gives; false when the run was stopped.
bool ReadMessage(const MessagePtr& m, const FolderImport& how, ImportProgress& progress,
                 std::vector<QString>& found) {
    const QString smtp = QStringLiteral("SMTP");
    switch (how.source) {
    case FolderImport::Source::Text:
        ExtractAddresses(m->Text(), how.filters, found);
        return true;
    // When `how.failures` is set, each failed delivery goes there whole; otherwise only its
    // address goes into found, exactly as given.
    case FolderImport::Source::Bounces:
        for (FailedDelivery& failure : m->FailedDeliveries()) {
            if (how.failures)
                how.failures->push_back(std::move(failure));
            else
                found.push_back(std::move(failure.address));
        }
        return true;
    case FolderImport::Source::Senders: {
        // The entry stands for this message whatever it holds.
        found.emplace_back();
        // The sender address goes in as the store gives it, without normalising. If Sender throws,
        // the empty entry stays in place.
        AddressEntryPtr sender = m->Sender();
        if (sender->Type() == smtp)
            found.back() = sender->Address();
        return true;
    }
    // People goes on below the switch: the sender, then the recipients when ccBcc is set.
    case FolderImport::Source::People:
        break;
    }
    AddressEntryPtr sender = m->Sender();
    if (sender->Type() == smtp)
        AddPersonAddress(sender->Address(), found);
    if (!how.ccBcc)
        return true;
    // The stop is checked for each recipient, and false makes the caller end the whole run.
    for (const auto& r : *m->Recipients()) {
        if (progress.Stopped())
            return false;
        try {
            // A MailError from one recipient is caught here, so the remaining recipients are still
            // read.
            if (r->AddressEntry()->Type() == smtp)
                AddPersonAddress(r->Address().mid(5), found);
        } catch (const MailError&) {
            // this recipient contributes nothing
        }
    }
    return true;
}

} // namespace

void ImportFolderAddresses(const FolderPtr& folder, const FolderImport& how,
                           ImportProgress& progress, std::vector<QString>& found) {
    const bool text = how.source == FolderImport::Source::Text;
    // Message texts are fetched ahead only when the text itself is scanned.
    auto open = [&](const QString& subject) {
        auto messages = folder->Messages();
        if (how.unreadOnly)
            messages->Filter().Unread = true;
        if (!subject.isEmpty())
            messages->Filter().Subject = subject;
        messages->ReadTextsAhead(text);
        return messages;
    };
    auto messages = open(how.subject);
    // The messages with the word are those the store finds containing it,
    // less the ones read already and those where it is part of a longer word.
    decltype(messages) byWord;
    if (!how.subjectWord.isEmpty())
        byWord = open(how.subjectWord);
    // The total covers both collections, so `number` keeps counting through the second pass,
    // including the messages that pass skips.
    progress.total = messages->Count() + (byWord ? byWord->Count() : 0);
    progress.counting = true;
    qint64 number = 0;
    auto readAll = [&](auto& collection, bool wordOnly) {
        for (MessagePtr m = collection.GetFirst(); m; m = collection.GetNext()) {
            if (progress.Stopped())
                return false;
            progress.number = ++number;
            try {
                // In the second pass, a message is read only if its subject lacks how.subject
                // (case ignored) and holds subjectWord as a whole word.
                const bool wanted = !wordOnly || [&] {
                    const QString subject = m->Subject();
                    return !subject.contains(how.subject, Qt::CaseInsensitive) &&
                           HoldsWord(subject, how.subjectWord);
                }();
                if (wanted && !ReadMessage(m, how, progress, found))
                    return false;
            } catch (const MailError&) {
                // this message contributes what it gave so far
            }
            // Each message that was read, or that threw a MailError, is released before the next
            // one is fetched.
            m->Release();
        }
        return true;
    };
    // The pass by word runs only when the first pass was not stopped.
    if (readAll(*messages, false) && byWord)
        readAll(*byWord, true);
}

namespace {

// The walk goes depth first with a stack of its own (lists may nest many
// thousands deep); `walked` holds every list whose members were taken.
void WalkEntries(const std::shared_ptr<AddressEntryCollection>& top, ImportProgress& progress,
                 std::vector<QString>& found, qsizetype limit) {
    if (!top)
        return;
    const QString smtp = QStringLiteral("SMTP");
    // The limit counts only addresses added by this walk, not those already in found.
    const size_t start = found.size();
    // A list met again, whether shared or cyclic, is not entered again, which ends loops; the top
    // collection is seeded so it is never walked twice.
    std::unordered_set<const AddressEntryCollection*> walked{top.get()};
    struct Level {
        std::shared_ptr<AddressEntryCollection> entries;
        qsizetype next = 0;
    };
    // `next` is the last item taken; items count from 1, so Item(++next) goes from 1 to Count().
    std::vector<Level> stack{{top, 0}};
    while (!stack.empty()) {
        if (progress.Stopped())
            return;
        // The push_back below may invalidate `level`, so nothing uses it after that point in the
        // pass.
        Level& level = stack.back();
        if (level.next == level.entries->Count()) {
            stack.pop_back();
            continue;
        }
        const AddressEntryPtr e = level.entries->Item(++level.next);
        if (!e)
            continue;
        QString address;
        bool person = false; // a person with an SMTP address
        try {
            const int kind = e->DisplayType();
            // Entries of kind 1 or 5 are walked as lists, and entries of kind 0 or 6 with an SMTP
            // address are taken as people. All other entries are ignored.
            if (kind == 1 || kind == 5) {
                auto members = e->Members();
                if (members && walked.insert(members.get()).second)
                    stack.push_back({std::move(members), 0});
            } else if ((kind == 0 || kind == 6) && e->Type() == smtp) {
                person = true;
                address = e->Address();
            }
        } catch (const MailError&) {
            // an entry that cannot be read contributes nothing
        }
        if (!person)
            continue;
        // Invalid addresses are counted, not added.
        if (!IsValidAddress(address)) {
            ++progress.notAddresses;
            continue;
        }
        // The limit is checked before adding, so with limit 3 the fourth valid address throws and
        // the first three stay in found.
        if (qsizetype(found.size() - start) >= limit)
            throw MailError(MailErr::CallFailed,
                            QStringLiteral("The address book holds more than %1 addresses, "
                                           "counting the members of its distribution lists; "
                                           "the first %1 were imported.")
                                .arg(limit));
        AddPersonAddress(address, found);
    }
}

} // namespace

void ImportAddressEntries(const std::shared_ptr<AddressEntryCollection>& entries,
                          ImportProgress& progress, std::vector<QString>& found, qsizetype limit) {
    WalkEntries(entries, progress, found, limit);
}

// Exceptions from `work` are stored in run.error so they do not escape RunAside. The second
// callback turns the application's cancel request into a stop, and it shows the progress text only
// when that text changes.
AsideCollection
CollectAside(OperationScope& scope,
             const std::function<void(ImportProgress&, std::vector<QString>&)>& work,
             const std::function<QString(const ImportProgress&)>& progressText) {
    ImportProgress progress;
    AsideCollection run;
    QString shown;
    scope.RunAside(
        [&] {
            try {
                work(progress, run.found);
            } catch (...) {
                run.error = std::current_exception();
            }
        },
        [&] {
            if (App().CancelRequested)
                progress.stop = true;
            if (!progressText)
                return;
            const QString text = progressText(progress);
            if (!text.isEmpty() && text != shown) {
                shown = text;
                SetStatusText(text);
            }
        });
    // A wait for a server that Esc ended is a stop, not a failure.
    if (run.error && progress.Stopped()) {
        // Rethrowing lets the error's kind be checked: only a MailError with UserCancel is
        // cleared, and every other error is kept.
        try {
            std::rethrow_exception(run.error);
        } catch (const MailError& e) {
            if (e.number == MailErr::UserCancel)
                run.error = nullptr;
        } catch (...) {
        }
    }
    // These are copied after RunAside has returned, once `work` has finished with `progress`.
    run.stopped = progress.Stopped();
    run.total = progress.total;
    run.notAddresses = progress.notAddresses;
    return run;
}
