/*
 * Reads vCard text into contacts and turns them into address entries. The bytes are split into
 * logical lines, and each line is parsed into a name, parameters and a raw value. Values are then
 * decoded for quoted-printable, charset and backslash escapes. ParseVCards gathers the fields
 * between BEGIN:VCARD and END into VCardContact records. BuildEntries links group cards to their
 * members by UID and yields one entry per group plus one per email of each other card.
 * LoadAddressBooks gives each configured book a MailAddressList whose loader reads a file or a
 * directory of cards.
 */
#include "core/mail/vcard/VCard.h"

#include "core/base/ShownText.h"
#include "core/base/TextDecoding.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace mailimpl {
namespace {

struct Line {
    QByteArray name;                             // upper case, without group prefix
    QList<QPair<QByteArray, QByteArray>> params; // upper-case names
    QByteArray value;
};

// Each "=" followed by two hex digits becomes that byte, so "=41" gives "A". An "=" with fewer
// than two bytes after it, or with a non-hex pair, is kept as it stands, and the bytes after it
// are read normally.
QByteArray DecodeQP(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// A named charset other than UTF-8 is used when Qt knows it. A missing, unknown or UTF-8 charset
// falls back to UTF-8-or-Windows-1252 decoding, with any leading BOM dropped.
QString ToText(const QByteArray& bytes, const QByteArray& charset) {
    if (!charset.isEmpty() && charset.toUpper() != "UTF-8") {
        QStringDecoder dec(charset.constData());
        if (dec.isValid())
            return dec.decode(bytes);
    }
    return DecodeUtf8OrWindows1252(bytes, LeadingBom::Drop);
}

// A backslash before n or N becomes a newline, and before any other character yields that
// character, so "\," gives ",". A lone trailing backslash is kept.
QString Unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits into logical lines: folded lines joined, quoted-printable soft
// breaks of vCard 2.1 joined.
QList<QByteArray> Unfold(const QByteArray& bytes) {
    QList<QByteArray> raw = bytes.split('\n');
    QList<QByteArray> out;
    bool qpContinues = false;
    for (QByteArray l : raw) {
        if (l.endsWith('\r'))
            l.chop(1);
        // The soft break is checked again after each join, so a value split over three or more
        // lines is rebuilt in full.
        if (qpContinues && !out.isEmpty()) {
            out.last().chop(1); // the soft-break "="
            out.last() += l;
        } else if ((l.startsWith(' ') || l.startsWith('\t')) && !out.isEmpty()) {
            // Only the single leading space or tab of a folded line is removed.
            out.last() += l.mid(1);
        } else {
            out.append(l);
        }
        const QByteArray& cur = out.last();
        const qsizetype colon = cur.indexOf(':');
        // For example, "NOTE;ENCODING=QUOTED-PRINTABLE:ab=" followed by "cd" becomes
        // "NOTE;ENCODING=QUOTED-PRINTABLE:abcd". Only the part before the first colon is searched
        // for the encoding.
        qpContinues = colon > 0 && cur.left(colon).toUpper().contains("QUOTED-PRINTABLE") &&
                      cur.endsWith('=');
    }
    return out;
}

// For example, "item1.EMAIL;TYPE=INTERNET:a@b" gives name EMAIL, params [(TYPE, INTERNET)] and
// value "a@b". It returns false when there is no colon or the name is empty, and the caller then
// skips the line. Parameter values keep their case, except bare types; the value is not trimmed
// here.
bool ParseLine(const QByteArray& l, Line* out) {
    // The value starts at the first colon outside a quoted parameter value.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (l[i] == '"')
            quoted = !quoted;
        else if (l[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QList<QByteArray> parts = l.left(colon).split(';');
    QByteArray name = parts.first().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    out->name = name;
    out->params.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0)
            out->params.append({"TYPE", parts[i].trimmed().toUpper()}); // vCard 2.1 bare type
        else
            out->params.append(
                {parts[i].left(eq).trimmed().toUpper(), parts[i].mid(eq + 1).trimmed()});
    }
    out->value = l.mid(colon + 1);
    return true;
}

// The order of steps matters: quoted-printable is undone on raw bytes first, then the charset is
// applied, then escapes are undone, then the result is trimmed. When several CHARSET parameters
// appear, the last one wins.
QString Value(const Line& line) {
    QByteArray v = line.value;
    QByteArray charset;
    bool qp = false;
    for (const auto& [k, p] : line.params) {
        if ((k == "ENCODING" && p.toUpper() == "QUOTED-PRINTABLE") ||
            (k == "TYPE" && p == "QUOTED-PRINTABLE"))
            qp = true;
        if (k == "CHARSET")
            charset = p;
    }
    if (qp)
        v = DecodeQP(v);
    return Unescape(ToText(v, charset)).trimmed();
}

// It matches "TYPE=INTERNET,PREF", a bare "PREF", or any PREF parameter whatever its value.
bool IsPreferred(const Line& line) {
    for (const auto& [k, p] : line.params) {
        const QByteArray up = p.toUpper();
        if ((k == "TYPE" && (up.contains("PREF"))) || k == "PREF")
            return true;
    }
    return false;
}

} // namespace

// Lines outside a card are ignored. A BEGIN inside a card throws away the partial card, and a card
// that has no END before the input ends is dropped.
std::vector<VCardContact> ParseVCards(const QByteArray& bytes) {
    std::vector<VCardContact> out;
    VCardContact cur;
    bool inCard = false;
    QString nName;
    for (const QByteArray& raw : Unfold(bytes)) {
        Line line;
        if (!ParseLine(raw, &line))
            continue;
        if (line.name == "BEGIN" && line.value.trimmed().toUpper() == "VCARD") {
            cur = VCardContact();
            nName.clear();
            inCard = true;
            continue;
        }
        if (!inCard)
            continue;
        if (line.name == "END") {
            // The name falls back from FN to N to the first email.
            if (cur.name.isEmpty())
                cur.name = nName;
            if (cur.name.isEmpty() && !cur.emails.isEmpty())
                cur.name = cur.emails.first();
            out.push_back(cur);
            inCard = false;
        } else if (line.name == "FN") {
            cur.name = Value(line);
        } else if (line.name == "N") {
            const QStringList p = Value(line).split(QLatin1Char(';'));
            // N lists family;given, so "Doe;Jane;;;" gives "Jane Doe", and a lone "Doe" gives
            // "Doe".
            nName = (p.value(1) + QLatin1Char(' ') + p.value(0)).trimmed();
        } else if (line.name == "EMAIL") {
            QString e = Value(line);
            if (e.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                e = e.mid(7);
            if (!e.isEmpty()) {
                // Preferred addresses go to the front, so emails.first() is a preferred one when
                // any exists. Among several preferred addresses, the last one read comes first.
                if (IsPreferred(line))
                    cur.emails.prepend(e);
                else
                    cur.emails.append(e);
            }
        } else if (line.name == "UID") {
            cur.uid = Value(line);
        } else if ((line.name == "KIND" || line.name == "X-ADDRESSBOOKSERVER-KIND") &&
                   Value(line).compare(QLatin1String("group"), Qt::CaseInsensitive) == 0) {
            cur.isGroup = true;
        } else if (line.name == "MEMBER" || line.name == "X-ADDRESSBOOKSERVER-MEMBER") {
            cur.members.append(Value(line));
        }
    }
    return out;
}

namespace {

// Members may cite "urn:uuid:X" while the card's UID is a bare X, or the other way round. Both
// sides are stripped so they match.
QString StripUid(QString m) {
    if (m.startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive))
        return m.mid(9);
    return m;
}

// One entry per group, and one per person that groups hold, shared by
// every group that holds it: the entries take room in line with the cards
// however the groups nest.
std::vector<AddressEntryPtr> BuildEntries(const std::vector<VCardContact>& cards) {
    const size_t n = cards.size();
    QHash<QString, size_t> byUid;
    for (size_t i = 0; i < n; ++i)
        if (!cards[i].uid.isEmpty())
            byUid.insert(StripUid(cards[i].uid), i);
    std::vector<std::shared_ptr<AddressEntryCollection>> members(n);
    std::vector<AddressEntryPtr> groups(n), people(n);
    for (size_t i = 0; i < n; ++i) {
        if (cards[i].isGroup) {
            // Group entries exist before any filling, so a group can be appended to its parents
            // before its own members are added.
            members[i] = std::make_shared<AddressEntryCollection>();
            groups[i] = std::make_shared<AddressEntry>(cards[i].name, members[i]);
        }
    }
    auto person = [&](size_t i) {
        // The entry is built once, from the card's first email, and reused by every group holding
        // that person. It is only called for cards that have an email.
        if (!people[i])
            people[i] = std::make_shared<AddressEntry>(cards[i].name, cards[i].emails.first());
        return people[i];
    };
    // The groups' members are filled depth first from each group in file
    // order, with a stack of its own (groups may nest many thousands deep).
    // A member that is a group still being filled would close a cycle and
    // is left out.
    enum : char { Unvisited, Filling, Filled };
    std::vector<char> state(n, Unvisited);
    struct Frame {
        size_t group;
        qsizetype next;
    };
    std::vector<Frame> stack;
    for (size_t root = 0; root < n; ++root) {
        if (!cards[root].isGroup || state[root] != Unvisited)
            continue;
        state[root] = Filling;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const size_t g = stack.back().group;
            const QStringList& listed = cards[g].members;
            if (stack.back().next == listed.size()) {
                state[g] = Filled;
                stack.pop_back();
                continue;
            }
            const QString& m = listed[stack.back().next++];
            // A mailto member gets a fresh entry whose name and address are both the address.
            if (m.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
                const QString a = m.mid(7);
                members[g]->Append(std::make_shared<AddressEntry>(a, a));
                continue;
            }
            const auto it = byUid.constFind(StripUid(m));
            if (it == byUid.cend())
                continue;
            const size_t c = *it;
            if (cards[c].isGroup) {
                if (state[c] == Filling)
                    continue;
                members[g]->Append(groups[c]);
                // A group that is already Filled is appended again but not walked again.
                if (state[c] == Unvisited) {
                    state[c] = Filling;
                    stack.push_back({c, 0});
                }
            } else if (!cards[c].emails.isEmpty()) {
                members[g]->Append(person(c));
            }
        }
    }
    // These top-level person entries are separate objects from the shared ones inside groups. A
    // card with two emails yields two entries here.
    std::vector<AddressEntryPtr> out;
    for (size_t i = 0; i < n; ++i) {
        if (cards[i].isGroup) {
            out.push_back(groups[i]);
        } else {
            for (const QString& e : cards[i].emails)
                out.push_back(std::make_shared<AddressEntry>(cards[i].name, e));
        }
    }
    return out;
}

// A directory gives its *.vcf, *.VCF and *.vcard files, sorted by name and not searched into
// subdirectories. Cards from all files are pooled before linking, so a group can name members from
// another file. One unreadable file throws MailError and fails the whole book.
std::vector<AddressEntryPtr> LoadBook(const QString& path) {
    QStringList files;
    QFileInfo fi(path);
    if (fi.isDir()) {
        QDir d(path);
        for (const QString& f : d.entryList(
                 {QStringLiteral("*.vcf"), QStringLiteral("*.VCF"), QStringLiteral("*.vcard")},
                 QDir::Files, QDir::Name))
            files.append(d.filePath(f));
    } else {
        files.append(path);
    }
    std::vector<VCardContact> cards;
    for (const QString& f : files) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly))
            throw MailError(MailErr::DiskError,
                            QStringLiteral("The address book file %1 could not be read: %2")
                                .arg(EscapedForDisplay(f), file.errorString()));
        auto part = ParseVCards(file.readAll());
        cards.insert(cards.end(), part.begin(), part.end());
    }
    return BuildEntries(cards);
}

} // namespace

std::vector<AddressListPtr> LoadAddressBooks(const std::vector<AddressBookConfig>& books) {
    std::vector<AddressListPtr> out;
    for (const auto& b : books) {
        // With no name set, the cleaned path's base name is used, so "/books/Friends.vcf" gives
        // "Friends" and "/books/work/" gives "work".
        const QString name =
            b.name.isEmpty() ? QFileInfo(QDir::cleanPath(b.path)).completeBaseName() : b.name;
        const QString path = b.path;
        // The lambda holds its own copy of the path, so it does not depend on `books` staying
        // alive.
        out.push_back(std::make_shared<MailAddressList>(name, [path] { return LoadBook(path); }));
    }
    return out;
}

// The same parsing and linking as a loaded book, applied to bytes already in memory.
std::vector<AddressEntryPtr> AddressEntriesFromVCards(const QByteArray& bytes) {
    return BuildEntries(ParseVCards(bytes));
}

} // namespace mailimpl
