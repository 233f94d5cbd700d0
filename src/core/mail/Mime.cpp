// Reading and building messages with GMime.
#include <gmime/gmime.h>

#include "core/mail/Mime.h"

#include "core/mail/Backend.h"
#include "core/mail/FastText.h"
#include "core/mail/HtmlText.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace mailimpl {

void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

template <class T> struct GUnref {
    void operator()(T* p) const {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

GPtr<GMimeMessage> ParseMessage(const QByteArray& bytes) {
    EnsureGMime();
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

void Flatten(InternetAddressList* list, std::vector<ParsedAddress>& out) {
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            Flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            const char* name = internet_address_get_name(a);
            if (addr && *addr)
                out.push_back({QString::fromUtf8(name ? name : ""), QString::fromUtf8(addr)});
        }
    }
}

// True when the part or one below it is a text part of the given subtype
// that is shown inline (not an attachment, not a forwarded message).
bool HasText(GMimeObject* o, const char* subtype) {
    if (!o || GMIME_IS_MESSAGE_PART(o))
        return false;
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            if (HasText(g_mime_multipart_get_part(mp, i), subtype))
                return true;
        return false;
    }
    if (!GMIME_IS_TEXT_PART(o) || g_mime_part_is_attachment(GMIME_PART(o)))
        return false;
    return g_mime_content_type_is_type(g_mime_object_get_content_type(o), "text", subtype);
}

// The part's decoded text in UTF-8, read with its length: a NUL in it (say
// a quoted-printable "=00") ends nothing, and is dropped as everywhere else
// on the way into the list.
QString PartText(GMimeTextPart* t) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(t));
    if (!content)
        return {};
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(t), "charset");
    GMimeFilter* convert = charset ? g_mime_filter_charset_new(charset, "utf-8") : nullptr;
    if (convert) {
        GPtr<GMimeStream> filtered(g_mime_stream_filter_new(stream.get()));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert);
        g_object_unref(convert);
        g_mime_data_wrapper_write_to_stream(content, filtered.get());
        g_mime_stream_flush(filtered.get());
    } else {
        g_mime_data_wrapper_write_to_stream(content, stream.get());
    }
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    text.remove(QChar(0));
    return text;
}

// Appends what a person reads of the part: every inline text part,
// decoded and in UTF-8; of alternatives the plain one, or the HTML one
// turned into text when there is no plain one.
void CollectText(GMimeObject* o, QString& out) {
    if (!o || GMIME_IS_MESSAGE_PART(o))
        return; // a forwarded message is not this message's text
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        const int n = g_mime_multipart_get_count(mp);
        if (g_mime_content_type_is_type(g_mime_object_get_content_type(o), "multipart",
                                        "alternative")) {
            for (const char* subtype : {"plain", "html"})
                for (int i = 0; i < n; ++i) {
                    GMimeObject* part = g_mime_multipart_get_part(mp, i);
                    if (HasText(part, subtype)) {
                        CollectText(part, out);
                        return;
                    }
                }
            return;
        }
        for (int i = 0; i < n; ++i)
            CollectText(g_mime_multipart_get_part(mp, i), out);
        return;
    }
    if (!GMIME_IS_TEXT_PART(o) || g_mime_part_is_attachment(GMIME_PART(o)))
        return;
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    QString text;
    if (g_mime_content_type_is_type(ct, "text", "plain"))
        text = PartText(GMIME_TEXT_PART(o));
    else if (g_mime_content_type_is_type(ct, "text", "html"))
        text = HtmlToText(PartText(GMIME_TEXT_PART(o)));
    else
        return;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += text;
}

} // namespace

namespace {

bool IsAddressChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(".!#$%&'*+/=?^_`{|}~-@", c) != nullptr);
}

bool IsPlainNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == ' ' || c == '-' || c == '\'' || c == '_';
}

// One address: local part, one at-sign, a domain; no IDN domain, which
// GMime would decode.
bool IsPlainAddress(const char* b, const char* e) {
    const char* at = nullptr;
    for (const char* c = b; c < e; ++c) {
        if (!IsAddressChar(*c))
            return false;
        if (*c == '@') {
            if (at)
                return false;
            at = c;
        }
    }
    if (!at || at == b || at + 1 == e || *b == '.' || e[-1] == '.' || at[-1] == '.' ||
        at[1] == '.')
        return false;
    for (const char* c = b; c + 1 < e; ++c)
        if (c[0] == '.' && c[1] == '.')
            return false;
    for (const char* c = at + 1; c + 4 <= e; ++c)
        if ((c[0] | 0x20) == 'x' && (c[1] | 0x20) == 'n' && c[2] == '-' && c[3] == '-')
            return false;
    return true;
}

// A display name that GMime reads back unchanged: words of plain characters
// with single blanks between them.
bool IsPlainName(const char* b, const char* e, bool quoted) {
    if (b == e)
        return true;
    if (*b == ' ' || e[-1] == ' ')
        return false;
    for (const char* c = b; c < e; ++c) {
        if (!(IsPlainNameChar(*c) || (quoted && (*c == ',' || *c == '.'))))
            return false;
        if (*c == ' ' && c[1] == ' ')
            return false;
    }
    return true;
}

} // namespace

bool FastParseAddressList(const QByteArray& value, std::vector<ParsedAddress>& out) {
    const char* p = value.constData();
    const char* const end = p + value.size();
    std::vector<ParsedAddress> found;
    auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    };
    skipBlanks();
    if (p == end)
        return false; // leave empty and blank fields to GMime
    while (p < end) {
        const char* nameBegin = p;
        const char* nameEnd = p;
        bool quoted = false;
        if (*p == '"') {
            quoted = true;
            nameBegin = ++p;
            while (p < end && *p != '"')
                ++p;
            if (p == end)
                return false;
            nameEnd = p++;
            skipBlanks();
            if (p == end || *p != '<')
                return false;
        } else {
            while (p < end && *p != '<' && *p != ',')
                ++p;
            nameEnd = p;
        }
        const char* addrBegin;
        const char* addrEnd;
        if (p < end && *p == '<') {
            addrBegin = ++p;
            while (p < end && *p != '>')
                ++p;
            if (p == end)
                return false;
            addrEnd = p++;
            while (nameEnd > nameBegin && !quoted && nameEnd[-1] == ' ')
                --nameEnd;
            if (!IsPlainName(nameBegin, nameEnd, quoted) || (quoted && nameBegin == nameEnd))
                return false;
        } else {
            // A bare address: what was read as a name is the address.
            addrBegin = nameBegin;
            addrEnd = nameEnd;
            while (addrEnd > addrBegin && (addrEnd[-1] == ' ' || addrEnd[-1] == '\t'))
                --addrEnd;
            nameBegin = nameEnd = addrBegin;
        }
        if (!IsPlainAddress(addrBegin, addrEnd))
            return false;
        found.push_back({QString::fromLatin1(nameBegin, nameEnd - nameBegin),
                         QString::fromLatin1(addrBegin, addrEnd - addrBegin)});
        skipBlanks();
        if (p == end)
            break;
        if (*p != ',')
            return false;
        ++p;
        skipBlanks();
        if (p == end)
            return false;
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
    return true;
}

std::vector<ParsedAddress> ParseAddressList(const QByteArray& value) {
    std::vector<ParsedAddress> out;
    if (!FastParseAddressList(value, out))
        out = ParseAddressListWithGMime(value);
    return out;
}

QString DecodeHeaderText(const QByteArray& value) {
    bool plain = !value.contains("=?");
    for (char c : value)
        plain = plain && uchar(c) < 0x80 && uchar(c) >= 0x20;
    if (plain)
        return QString::fromLatin1(value).trimmed();
    return DecodeHeaderTextWithGMime(value);
}

QString DecodeHeaderTextWithGMime(const QByteArray& value) {
    EnsureGMime();
    char* text = g_mime_utils_header_decode_text(nullptr, value.constData());
    QString out = QString::fromUtf8(text ? text : "").trimmed();
    g_free(text);
    return out;
}

std::vector<ParsedAddress> ParseAddressListWithGMime(const QByteArray& value) {
    EnsureGMime();
    std::vector<ParsedAddress> out;
    InternetAddressList* list = internet_address_list_parse(nullptr, value.constData());
    Flatten(list, out);
    if (list)
        g_object_unref(list);
    return out;
}

namespace {

// True when the field name at [p, colon) is `name`, ignoring case.
bool FieldIs(const char* p, const char* colon, const char* name) {
    const size_t n = std::strlen(name);
    return size_t(colon - p) == n && g_ascii_strncasecmp(p, name, n) == 0;
}

} // namespace

// Reads From, To, Cc, Bcc and Subject straight from the header block: each
// field unfolded, then its addresses (groups, RFC 2047 names) or its text
// decoded by GMime. Building a whole message object per header block would
// cost several times as much.
void ParseHeaders(MessageData& m) {
    if (m.parsed)
        return;
    m.parsed = true;
    EnsureGMime();
    const char* p = m.headers.constData();
    const char* const end = p + m.headers.size();
    QByteArray value;
    while (p < end) {
        // One field: its first line and every line that begins with a blank.
        const char* fieldEnd = p;
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(fieldEnd, '\n', size_t(end - fieldEnd)));
            fieldEnd = nl ? nl + 1 : end;
            if (fieldEnd >= end || (*fieldEnd != ' ' && *fieldEnd != '\t'))
                break;
        }
        if (*p == '\n' || (*p == '\r' && p + 1 < end && p[1] == '\n'))
            break; // the empty line that ends the header block
        const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(fieldEnd - p)));
        std::vector<ParsedAddress>* list = nullptr;
        bool subject = false;
        if (colon) {
            if (FieldIs(p, colon, "From"))
                list = &m.from;
            else if (FieldIs(p, colon, "To"))
                list = &m.to;
            else if (FieldIs(p, colon, "Cc"))
                list = &m.cc;
            else if (FieldIs(p, colon, "Bcc"))
                list = &m.bcc;
            else if (FieldIs(p, colon, "Subject"))
                subject = true;
        }
        if (list || subject) {
            // Unfolded: line ends (and NULs) taken out.
            value.resize(fieldEnd - colon - 1);
            char* out = value.data();
            for (const char* c = colon + 1; c < fieldEnd; ++c)
                if (*c != '\r' && *c != '\n' && *c != '\0')
                    *out++ = *c;
            value.truncate(out - value.data());
            if (list) {
                if (!FastParseAddressList(value, *list)) {
                    InternetAddressList* parsed =
                        internet_address_list_parse(nullptr, value.constData());
                    Flatten(parsed, *list);
                    if (parsed)
                        g_object_unref(parsed);
                }
            } else {
                m.subject = DecodeHeaderText(value);
            }
        }
        p = fieldEnd;
    }
}

QString ExtractText(const QByteArray& full) {
    QString fast;
    if (FastExtractText(full, fast))
        return fast;
    return ExtractTextWithGMime(full);
}

QString ExtractTextWithGMime(const QByteArray& full) {
    GPtr<GMimeMessage> msg = ParseMessage(full);
    if (!msg)
        return {};
    QString out;
    CollectText(g_mime_message_get_mime_part(msg.get()), out);
    return out;
}

void CheckHeaderValue(const QString& what, const QString& value, bool allowTab) {
    for (QChar c : value) {
        const ushort u = c.unicode();
        if ((u < 0x20 && !(allowTab && u == '\t')) || u == 0x7f || (u >= 0x80 && u < 0xa0) ||
            u == 0x2028 || u == 0x2029)
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The %1 \"%2\" holds a line break or another control "
                                           "character and was refused.")
                                .arg(what, QString(value).replace(QRegularExpression(QStringLiteral(
                                                                      "[\\x00-\\x1f\\x7f]")),
                                                                  QStringLiteral("?"))));
    }
}

void CheckEnvelopeAddress(const QString& what, const QString& value) {
    CheckHeaderValue(what, value);
    for (QChar c : value)
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>'))
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The %1 \"%2\" holds a blank or an angle bracket and "
                                           "was refused.")
                                .arg(what, value));
}

namespace {

// The lines in front of a queued message that hold its envelope.
constexpr QByteArrayView kEnvelopeFrom = "X-Rostrel-Envelope-From: ";
constexpr QByteArrayView kEnvelopeTo = "X-Rostrel-Envelope-To: ";
constexpr QByteArrayView kEnvelopeSize = "X-Rostrel-Envelope-Size: ";

bool IsAsciiAtext(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           (c < 0x80 && QStringView(u"!#$%&'*+/=?^_`{|}~-").contains(QChar(char16_t(c))));
}

// A character beyond ASCII that an international address may hold: a
// letter, mark, digit, punctuation or symbol; never a blank, a control, a
// format character (bidirectional overrides, zero-width marks), a code
// point that is unassigned, private or half a surrogate pair, nor the
// replacement character that stands for text that could not be decoded.
bool IsAddressNonAscii(char32_t c) {
    if (c == QChar::ReplacementCharacter)
        return false;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return c >= 0x80;
    }
}

// The first character that has no place in a mailbox, described for an
// error text.
QString DescribeChar(char32_t c) {
    if (c == U' ' || QChar::isSpace(c))
        return QStringLiteral("it holds a blank");
    if (c < 0x80)
        return QStringLiteral("\"%1\" is not allowed in it").arg(QChar(char16_t(c)));
    return QStringLiteral("the character U+%1 is not allowed in it")
        .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// A dot-separated run of atoms: no dot at either end, none doubled. Returns
// what is wrong, or nothing.
QString CheckDotString(const QList<uint>& cps) {
    if (cps.isEmpty())
        return QStringLiteral("the part before \"@\" is empty");
    if (cps.front() == '.' || cps.back() == '.')
        return QStringLiteral("a dot begins or ends the part before \"@\"");
    uint prev = 0;
    for (uint c : cps) {
        if (c == '.' && prev == '.')
            return QStringLiteral("it holds two dots in a row");
        if (c != '.' && !IsAsciiAtext(c) && !IsAddressNonAscii(c))
            return DescribeChar(c);
        prev = c;
    }
    return {};
}

bool IsIpv4(QStringView s) {
    const auto parts = s.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < u'0' || c > u'9')
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

// A host name (letters, digits and hyphens in dot-separated labels, a label
// neither beginning nor ending with a hyphen) or an address literal. An
// international name is given back in its normal form, the one its ASCII
// form stands for. Returns what is wrong, or nothing.
QString CheckDomain(QString& domain) {
    if (domain.isEmpty())
        return QStringLiteral("the part after \"@\" is empty");
    if (domain.startsWith(QLatin1Char('['))) {
        const QStringView inner = QStringView(domain).sliced(1).chopped(domain.endsWith(u']'));
        const bool ok = domain.endsWith(QLatin1Char(']')) &&
                        (IsIpv4(inner) || (inner.startsWith(u"IPv6:") && inner.count(u':') >= 3 &&
                                           std::all_of(inner.begin() + 5, inner.end(), [](QChar c) {
                                               return c.isDigit() || c == u':' || c == u'.' ||
                                                      (c.toLower() >= u'a' && c.toLower() <= u'f');
                                           })));
        return ok ? QString() : QStringLiteral("\"%1\" is not a valid address literal").arg(domain);
    }
    bool ascii = true;
    for (char32_t c : domain.toUcs4()) {
        if (c >= 0x80) {
            if (!IsAddressNonAscii(c))
                return DescribeChar(c);
            ascii = false;
        } else if (!(c == '.' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                     (c >= 'A' && c <= 'Z'))) {
            return DescribeChar(c);
        }
    }
    QString ldh = domain;
    if (!ascii) {
        ldh = QString::fromLatin1(QUrl::toAce(domain));
        if (ldh.isEmpty())
            return QStringLiteral("\"%1\" is not a valid international domain name").arg(domain);
    }
    for (QStringView label : QStringView(ldh).split(u'.')) {
        if (label.isEmpty())
            return QStringLiteral("a dot is misplaced in the part after \"@\"");
        if (label.front() == u'-' || label.back() == u'-')
            return QStringLiteral("a part of the domain begins or ends with a hyphen");
        for (QChar c : label)
            if (!(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                  (c >= u'A' && c <= u'Z')))
                return QStringLiteral("\"%1\" is not a valid domain name").arg(domain);
    }
    // The normal form of an international name; a label in ASCII form must
    // stand for one (mail software would write a different name for it).
    const QString unicode = QUrl::fromAce(ldh.toLatin1(), QUrl::IgnoreIDNWhitelist);
    const auto undecoded = [](QStringView label) {
        return label.startsWith(u"xn--", Qt::CaseInsensitive);
    };
    const auto labels = QStringView(unicode).split(u'.');
    if (unicode.isEmpty() || std::any_of(labels.begin(), labels.end(), undecoded))
        return QStringLiteral("\"%1\" is not a valid international domain name").arg(domain);
    if (!ascii)
        domain = unicode;
    return {};
}

} // namespace

QString ParseMailbox(const QString& address, const QString& role) {
    CheckHeaderValue(role, address);
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    QString why;
    QString domain;
    if (at < 0) {
        why = QStringLiteral("it has no \"@\"");
    } else {
        why = CheckDotString(QStringView(address).first(at).toUcs4());
        domain = address.mid(at + 1);
        if (why.isEmpty())
            why = CheckDomain(domain);
    }
    if (!why.isEmpty())
        throw MailError(MailErr::InvalidParameter,
                        QStringLiteral("The %1 \"%2\" is not one valid email address (%3) and "
                                       "was refused.")
                            .arg(role, address, why));
    return address.first(at + 1) + domain;
}

QByteArray QueuedFileBytes(const QString& from, const QStringList& to, const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size() + 128);
    out.append(kEnvelopeFrom).append(from.toUtf8()).append("\r\n");
    for (const QString& a : to)
        out.append(kEnvelopeTo).append(a.toUtf8()).append("\r\n");
    out.append(kEnvelopeSize).append(QByteArray::number(data.size())).append("\r\n");
    out.append(data);
    return out;
}

std::optional<QueuedMessage> ReadQueuedFile(const QByteArray& bytes, QString* why) {
    QueuedMessage q;
    bool haveFrom = false;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = bytes.indexOf('\n', pos);
        if (eol < 0)
            break;
        QByteArrayView line = QByteArrayView(bytes).sliced(pos, eol - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = eol + 1;
        if (line.startsWith(kEnvelopeFrom) && !haveFrom && q.to.isEmpty()) {
            q.from = QString::fromUtf8(line.sliced(kEnvelopeFrom.size()));
            haveFrom = true;
        } else if (line.startsWith(kEnvelopeTo) && haveFrom) {
            q.to.append(QString::fromUtf8(line.sliced(kEnvelopeTo.size())));
        } else if (line.startsWith(kEnvelopeSize) && haveFrom && !q.to.isEmpty()) {
            bool ok = false;
            const qsizetype size = line.sliced(kEnvelopeSize.size()).toLongLong(&ok);
            if (!ok || size != bytes.size() - pos) {
                if (why)
                    *why = QStringLiteral("it is incomplete or damaged");
                return std::nullopt;
            }
            q.data = bytes.sliced(pos);
            return q;
        } else {
            break;
        }
    }
    if (why)
        *why = haveFrom ? QStringLiteral("its stored envelope is damaged")
                        : QStringLiteral("it has no stored envelope (it was queued by an older "
                                         "version, which read the recipients from its headers)");
    return std::nullopt;
}

namespace {

// A unique id for each message: the time, the process, a counter and 64
// random bits from a generator seeded once (GMime's own generator opens
// /dev/urandom for every id).
QByteArray NewMessageId(const QString& domain) {
    // Messages are built on several threads at once.
    static std::atomic<quint32> counter = 0;
    static const qint64 pid = qint64(::getpid());
    const quint64 random = QRandomGenerator::global()->generate64();
    return QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.' +
           QByteArray::number(pid, 36) + '.' + QByteArray::number(++counter, 36) + '.' +
           QByteArray::number(random, 36) + '@' + domain.toUtf8();
}

GTimeZone* LocalZone() {
    // Looked up once: asking for it per message costs file system checks on
    // every call.
    static GTimeZone* const zone = g_time_zone_new_local();
    return zone;
}

// The whole message through GMime, with the given Date and Message-Id.
QByteArray BuildWithGMime(const OutgoingMessage& o, GDateTime* date, const QByteArray& messageId) {
    EnsureGMime();
    GPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
    if (!o.fromAddress.isEmpty())
        g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM,
                                   o.fromName.isEmpty() ? nullptr : o.fromName.toUtf8().constData(),
                                   o.fromAddress.toUtf8().constData());
    for (const auto& r : o.to)
        g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_TO,
                                   r.name.isEmpty() ? nullptr : r.name.toUtf8().constData(),
                                   r.address.toUtf8().constData());
    for (const auto& r : o.cc)
        g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_CC,
                                   r.name.isEmpty() ? nullptr : r.name.toUtf8().constData(),
                                   r.address.toUtf8().constData());
    g_mime_message_set_subject(msg.get(), o.subject.toUtf8().constData(), "utf-8");
    g_mime_message_set_date(msg.get(), date);
    g_mime_message_set_message_id(msg.get(), messageId.constData());
    GMimeObject* mo = GMIME_OBJECT(msg.get());
    if (o.importance == MsgImportance::Low) {
        g_mime_object_set_header(mo, "Importance", "low", nullptr);
        g_mime_object_set_header(mo, "X-Priority", "5", nullptr);
    } else if (o.importance == MsgImportance::High) {
        g_mime_object_set_header(mo, "Importance", "high", nullptr);
        g_mime_object_set_header(mo, "X-Priority", "1", nullptr);
    }

    if (!o.listUnsubscribe.isEmpty())
        g_mime_object_set_header(mo, "List-Unsubscribe", o.listUnsubscribe.toUtf8().constData(),
                                 nullptr);

    // The body goes in as UTF-8 bytes as they are: g_mime_text_part_set_text
    // would convert text that fits Latin-1 to Latin-1, whatever the label.
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    {
        const QByteArray utf8 = o.text.toUtf8();
        GMimeStream* stream =
            g_mime_stream_mem_new_with_buffer(utf8.constData(), size_t(utf8.size()));
        GMimeDataWrapper* content =
            g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(GMIME_PART(text), content);
        g_object_unref(content);
        g_object_unref(stream);
    }
    g_mime_text_part_set_charset(text, "utf-8");
    g_mime_part_set_content_encoding(
        GMIME_PART(text),
        g_mime_part_get_best_content_encoding(GMIME_PART(text), GMIME_ENCODING_CONSTRAINT_7BIT));
    if (o.attachments.empty()) {
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(text));
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, GMIME_OBJECT(text));
        QMimeDatabase db;
        for (const auto& a : o.attachments) {
            const QString type = db.mimeTypeForFileNameAndData(a.name, a.data).name();
            GMimePart* part =
                g_mime_part_new_with_type(type.section(QLatin1Char('/'), 0, 0).toUtf8().constData(),
                                          type.section(QLatin1Char('/'), 1).toUtf8().constData());
            g_mime_part_set_filename(part, a.name.toUtf8().constData());
            GMimeStream* data =
                g_mime_stream_mem_new_with_buffer(a.data.constData(), size_t(a.data.size()));
            GMimeDataWrapper* w =
                g_mime_data_wrapper_new_with_stream(data, GMIME_CONTENT_ENCODING_DEFAULT);
            g_mime_part_set_content(part, w);
            g_object_unref(w);
            g_object_unref(data);
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    g_object_unref(text);

    GMimeFormatOptions* opts = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(mo, opts, out.get());
    g_mime_format_options_free(opts);
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(arr->data), qsizetype(arr->len));
}

// Messages of one run differ only in To, Date and Message-Id. The first is
// built by GMime with stand-in values for these three; the next ones copy
// its bytes with their own values in place, where the values are plain
// enough that GMime would write them unchanged (checked by the tests against
// a build by GMime). Anything else goes through GMime whole.
constexpr char kStandInTo[] = "to@stand-in.invalid";
constexpr char kStandInId[] = "id@stand-in.invalid";
// GMime folds header lines longer than this.
constexpr qsizetype kMaxLine = 78;

struct Template {
    // What the bytes were built from.
    OutgoingMessage key;
    bool valid = false;
    QByteArray bytes;
    // The value ranges of the Date, To and Message-Id lines, and of a
    // varying template's Subject value and text, in the order they appear.
    struct Slot {
        int kind;
        qsizetype begin, end;
    };
    std::array<Slot, 5> slots{};
    int slotCount = 0;
};

enum SlotKind { kDate = 0, kTo = 1, kId = 2, kSubject = 3, kText = 4 };

// The stand-ins of a varying template: messages that differ only in their
// subject and text (merged messages) share it when both are plain enough
// that GMime writes them as they are.
constexpr char kStandInSubject[] = "subject-stand-in";
constexpr char kStandInText[] = "text-stand-in\r\n";

// A run's messages share their attachments' bytes: those compare at once.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// The same inputs; with `butText`, apart from the subject and the text.
bool SameInputs(const OutgoingMessage& a, const OutgoingMessage& b, bool butText = false) {
    if (!butText && (a.subject != b.subject || a.text != b.text))
        return false;
    if (a.fromName != b.fromName || a.fromAddress != b.fromAddress ||
        a.importance != b.importance ||
        a.listUnsubscribe != b.listUnsubscribe || !a.cc.empty() || !b.cc.empty() ||
        a.attachments.size() != b.attachments.size())
        return false;
    for (size_t i = 0; i < a.attachments.size(); ++i)
        if (a.attachments[i].name != b.attachments[i].name ||
            !SameBytes(a.attachments[i].data, b.attachments[i].data))
            return false;
    return true;
}

bool IsAtext(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"!#$%&'*+/=?^_`{|}~-").contains(QChar(c));
}

bool IsLabelChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
}

// A bare address that GMime writes as it is: a dot-atom local part, a
// lower-case ASCII domain, short enough to stay on one line.
bool PlainAddress(const QString& a) {
    const qsizetype at = a.indexOf(QLatin1Char('@'));
    if (at <= 0 || at + 1 >= a.size() || 4 + a.size() > kMaxLine)
        return false;
    const auto dotted = [](QStringView part, bool (*ok)(char16_t)) {
        if (part.front() == u'.' || part.back() == u'.')
            return false;
        char16_t prev = 0;
        for (QChar ch : part) {
            const char16_t c = ch.unicode();
            if (c == u'.' ? prev == u'.' : !ok(c))
                return false;
            prev = c;
        }
        return true;
    };
    return dotted(QStringView(a).first(at), IsAtext) &&
           dotted(QStringView(a).sliced(at + 1), IsLabelChar);
}

// A subject GMime writes as it is: printable ASCII words with single
// spaces between them, nothing like an encoded word, on one line.
bool PlainSubject(const QString& s) {
    if (s.isEmpty() || 9 + s.size() > 70 || s.front() == u' ' || s.back() == u' ' ||
        s.contains(QLatin1String("=?")) || s.contains(QLatin1String("  ")))
        return false;
    for (QChar ch : s)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
            return false;
    return true;
}

// Whether every character is printable ASCII (0x20 to 0x7e); four at a
// time while four are left.
bool PrintableAscii(QStringView s) {
    constexpr uint64_t kHigh = 0x8000800080008000u;
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    for (; end - p >= 4; p += 4) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if ((w & 0xFF80FF80FF80FF80u) != 0) // one at 0x80 or above
            return false;
        // With each below 0x80: one below 0x20, or one at 0x7f.
        if (((w - 0x0020002000200020u) & ~w & kHigh) != 0 ||
            (((w + 0x7F817F817F817F81u) | w) & kHigh) != 0)
            return false;
    }
    for (; p != end; ++p)
        if (*p < 0x20 || *p > 0x7e)
            return false;
    return true;
}

// A text GMime sends as 7bit, as it is: printable ASCII lines of at most
// 900 characters, each ending in CR LF, none starting with "From ".
bool PlainText(const QString& t) {
    constexpr qsizetype kMaxPlainLine = 900;
    for (qsizetype lineStart = 0; lineStart < t.size();) {
        const qsizetype cr = t.indexOf(QLatin1Char('\r'), lineStart);
        if (cr < 0 || cr + 1 >= t.size() || t[cr + 1] != u'\n' || cr - lineStart > kMaxPlainLine)
            return false;
        const QStringView line = QStringView(t).sliced(lineStart, cr - lineStart);
        if (!PrintableAscii(line) || line.startsWith(u"From "))
            return false;
        lineStart = cr + 2;
    }
    return !t.isEmpty();
}

bool PlainMessageId(const QByteArray& id) {
    if (13 + id.size() + 1 > kMaxLine)
        return false;
    for (char c : id)
        if (!IsAtext(char16_t(uchar(c))) && c != '.' && c != '@')
            return false;
    return true;
}

// Finds the three value ranges in the top-level headers; false when one is
// missing, repeated, folded or not the stand-in value.
bool FindSlots(Template& t) {
    const QByteArray& b = t.bytes;
    const qsizetype headEnd = b.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const std::array<QByteArrayView, 3> names = {"Date: ", "To: ", "Message-Id: "};
    std::array<int, 3> found{};
    int n = 0;
    for (qsizetype line = 0; line <= headEnd;) {
        const qsizetype eol = b.indexOf("\r\n", line);
        for (int k = 0; k < 3; ++k) {
            if (!QByteArrayView(b).sliced(line, eol - line).startsWith(names[size_t(k)]))
                continue;
            if (++found[size_t(k)] > 1 || n >= 3 || b[eol + 2] == ' ' || b[eol + 2] == '\t')
                return false;
            t.slots[size_t(n++)] = {k, line + names[size_t(k)].size(), eol};
        }
        line = eol + 2;
    }
    if (n != 3)
        return false;
    t.slotCount = 3;
    for (int i = 0; i < 3; ++i) {
        const Template::Slot& s = t.slots[size_t(i)];
        const QByteArrayView value = QByteArrayView(b).sliced(s.begin, s.end - s.begin);
        if ((s.kind == kTo && value != QByteArrayView(kStandInTo)) ||
            (s.kind == kId && value != QByteArray('<' + QByteArray(kStandInId) + '>')))
            return false;
    }
    return true;
}

// A date and time in the local time zone.
struct LocalDate {
    explicit LocalDate(qint64 unixTime) {
        GDateTime* utc = g_date_time_new_from_unix_utc(unixTime);
        p = g_date_time_to_timezone(utc, LocalZone());
        g_date_time_unref(utc);
    }
    ~LocalDate() { g_date_time_unref(p); }
    LocalDate(const LocalDate&) = delete;
    LocalDate& operator=(const LocalDate&) = delete;
    GDateTime* p;
};

// Adds the Subject value and the text of a varying template to its slots
// (each must appear once, where GMime wrote the stand-ins).
bool FindVaryingSlots(Template& t) {
    const QByteArray& b = t.bytes;
    const qsizetype headEnd = b.indexOf("\r\n\r\n");
    const QByteArray subjectLine = QByteArray("\r\nSubject: ") + kStandInSubject + "\r\n";
    const qsizetype subject = b.indexOf(subjectLine);
    const qsizetype text = b.indexOf(kStandInText, headEnd);
    if (subject < 0 || subject > headEnd || text < 0 ||
        b.indexOf(subjectLine, subject + 1) >= 0 || b.indexOf(kStandInText, text + 1) >= 0)
        return false;
    const qsizetype subjectBegin = subject + 11;
    t.slots[3] = {kSubject, subjectBegin, subjectBegin + qsizetype(sizeof kStandInSubject) - 1};
    t.slots[4] = {kText, text, text + qsizetype(sizeof kStandInText) - 1};
    t.slotCount = 5;
    std::sort(t.slots.begin(), t.slots.end(),
              [](const Template::Slot& x, const Template::Slot& y) { return x.begin < y.begin; });
    return true;
}

void BuildTemplate(Template& t, const OutgoingMessage& o, qint64 unixTime, bool varying) {
    t = Template();
    t.key = o;
    t.key.to.clear();
    OutgoingMessage standIn = t.key;
    if (varying) {
        standIn.subject = QString::fromLatin1(kStandInSubject);
        standIn.text = QString::fromLatin1(kStandInText);
    }
    standIn.to.push_back({QString(), QString::fromLatin1(kStandInTo)});
    t.bytes = BuildWithGMime(standIn, LocalDate(unixTime).p, kStandInId);
    t.valid = FindSlots(t) && (!varying || FindVaryingSlots(t));
}

// The template of the message: the one of the last message when the inputs
// are the same; the varying one when only the subject and the text
// changed and both are plain; else a new one.
const Template& CurrentTemplate(const OutgoingMessage& o, qint64 unixTime) {
    static thread_local Template fixed, varying;
    if (!fixed.bytes.isEmpty() && !SameInputs(fixed.key, o) && SameInputs(fixed.key, o, true) &&
        PlainSubject(o.subject) && PlainText(o.text)) {
        if (varying.bytes.isEmpty() || !SameInputs(varying.key, o, true))
            BuildTemplate(varying, o, unixTime, true);
        if (varying.valid)
            return varying;
    }
    if (fixed.bytes.isEmpty() || !SameInputs(fixed.key, o))
        BuildTemplate(fixed, o, unixTime, false);
    return fixed;
}

// Adds `text`, all ASCII, to `out` a byte for each character.
void AppendAscii(QByteArray& out, QStringView text) {
    static thread_local QStringEncoder latin1(QStringEncoder::Latin1);
    const qsizetype at = out.size();
    out.resize(at + text.size());
    out.truncate(latin1.appendToBuffer(out.data() + at, text) - out.constData());
}

// The Date value GMime writes, kept for the second it names.
const QByteArray& DateValue(qint64 unixTime) {
    static thread_local qint64 second = -1;
    static thread_local QByteArray value;
    if (unixTime != second) {
        char* s = g_mime_utils_header_format_date(LocalDate(unixTime).p);
        value = QByteArray(s);
        g_free(s);
        second = unixTime;
    }
    return value;
}

} // namespace

QByteArray BuildMessageAt(const OutgoingMessage& o, qint64 unixTime, const QByteArray& messageId,
                          bool allowTemplate) {
    EnsureGMime();
    const bool plain = o.to.size() == 1 && o.cc.empty() && o.to.front().name.isEmpty() &&
                       PlainAddress(o.to.front().address) && PlainMessageId(messageId);
    if (allowTemplate && plain) {
        const Template& t = CurrentTemplate(o, unixTime);
        if (t.valid) {
            const bool varying = t.slotCount == 5;
            // The text (plain ASCII) goes straight into the message.
            const QByteArray values[4] = {DateValue(unixTime), o.to.front().address.toLatin1(),
                                          '<' + messageId + '>',
                                          varying ? o.subject.toLatin1() : QByteArray()};
            QByteArray out;
            out.reserve(t.bytes.size() + 128 + values[3].size() + (varying ? o.text.size() : 0));
            qsizetype pos = 0;
            for (int i = 0; i < t.slotCount; ++i) {
                const Template::Slot& s = t.slots[size_t(i)];
                out.append(QByteArrayView(t.bytes).sliced(pos, s.begin - pos));
                if (s.kind == kText)
                    AppendAscii(out, o.text);
                else
                    out.append(values[s.kind]);
                pos = s.end;
            }
            out.append(QByteArrayView(t.bytes).sliced(pos));
            return out;
        }
    }
    return BuildWithGMime(o, LocalDate(unixTime).p, messageId);
}

QByteArray BuildMessage(const OutgoingMessage& o) {
    QString domain = o.fromAddress.section(QLatin1Char('@'), 1);
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");
    return BuildMessageAt(o, QDateTime::currentSecsSinceEpoch(), NewMessageId(domain), true);
}

Envelope EnvelopeOf(const QByteArray& data) {
    Envelope e;
    const qsizetype end = [&] {
        qsizetype i = data.indexOf("\r\n\r\n");
        qsizetype j = data.indexOf("\n\n");
        if (i < 0)
            return j;
        if (j < 0)
            return i;
        return std::min(i, j);
    }();
    MessageData m;
    m.headers = end < 0 ? data : data.left(end + 2);
    ParseHeaders(m);
    if (!m.from.empty())
        e.from = m.from.front().address;
    for (const auto* v : {&m.to, &m.cc, &m.bcc})
        for (const auto& a : *v)
            e.to.append(a.address);
    return e;
}

} // namespace mailimpl
