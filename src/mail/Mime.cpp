// Reading and building messages with GMime.
#include <gmime/gmime.h>

#include "mail/Backend.h"
#include "mail/Mime.h"

#include <QDateTime>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <mutex>
#include <unistd.h>

namespace mailimpl {

// call_once makes g_mime_init run a single time even across threads; ParseMessage,
// ParseAddressList and BuildMessage call this before touching GMime.
void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

// Deleter that drops one GObject reference and skips null, so a failed constructor result can be
// held in a GPtr.
template <class T> struct GUnref {
    void operator()(T* p) const {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

// Wraps the bytes in a memory stream and a parser and returns the built message, or null when
// GMime builds none; the local stream and parser references are dropped on return.
GPtr<GMimeMessage> ParseMessage(const QByteArray& bytes) {
    EnsureGMime();
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// Appends every mailbox in order, descending into groups so their members come out as plain
// mailboxes; a mailbox with a null or empty address is dropped, and a missing name becomes an
// empty string. A null list adds nothing.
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

// The first text/plain part; failing that the text of the first HTML part.
GMimeTextPart* FindText(GMimeObject* o, bool wantHtml) {
    if (!o)
        return nullptr;
    if (GMIME_IS_MESSAGE_PART(o))
        return nullptr; // a forwarded message is not this message's text
    // Parts are searched depth-first in order and the first hit wins, so a text part nested early
    // beats a later top-level one.
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            if (GMimeTextPart* t = FindText(g_mime_multipart_get_part(mp, i), wantHtml))
                return t;
        return nullptr;
    }
    if (!GMIME_IS_TEXT_PART(o))
        return nullptr;
    // A text part marked as an attachment is not body text.
    if (GMIME_IS_PART(o) && g_mime_part_is_attachment(GMIME_PART(o)))
        return nullptr;
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    return g_mime_content_type_is_type(ct, "text", wantHtml ? "html" : "plain") ? GMIME_TEXT_PART(o)
                                                                                : nullptr;
}

// The text of an HTML body: scripts and styles dropped, tags removed, line
// breaks kept for block ends, the common entities decoded.
QString HtmlToText(const QString& html) {
    // The lazy match with the backreference ends each script or style block at its own closing
    // tag, and DotMatchesEverything lets it span lines; blocks must go before tags are stripped,
    // or their contents would remain as text.
    static const QRegularExpression drop(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    // Block ends become line breaks before all tags are removed; the word boundary keeps names
    // such as "<brx>" from matching.
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString t = html;
    t.remove(drop);
    t.replace(breaks, QStringLiteral("\n"));
    t.remove(tags);
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#64;"), QStringLiteral("@"));
    // Decoded last so that "&amp;lt;" ends as the literal text "&lt;" and not "<".
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t.trimmed();
}

} // namespace

// Unparseable input gives a null list, which Flatten ignores, so the result is then empty.
std::vector<ParsedAddress> ParseAddressList(const QByteArray& value) {
    EnsureGMime();
    std::vector<ParsedAddress> out;
    InternetAddressList* list = internet_address_list_parse(nullptr, value.constData());
    Flatten(list, out);
    if (list)
        g_object_unref(list);
    return out;
}

void ParseHeaders(MessageData& m) {
    if (m.parsed)
        return;
    // Set before parsing, so a block GMime cannot read is not parsed again on the next call; the
    // address vectors are only appended to, which this flag keeps to one pass.
    m.parsed = true;
    QByteArray block = m.headers;
    // The blank line marks the end of the headers for the parser: "Subject: x\n" becomes "Subject:
    // x\n\n\n".
    if (!block.endsWith("\n\n") && !block.endsWith("\r\n\r\n"))
        block += "\n\n";
    GPtr<GMimeMessage> msg = ParseMessage(block);
    if (!msg)
        return;
    if (const char* s = g_mime_message_get_subject(msg.get()))
        m.subject = QString::fromUtf8(s);
    Flatten(g_mime_message_get_from(msg.get()), m.from);
    Flatten(g_mime_message_get_to(msg.get()), m.to);
    Flatten(g_mime_message_get_cc(msg.get()), m.cc);
    Flatten(g_mime_message_get_bcc(msg.get()), m.bcc);
}

// A text/plain body wins; failing that, the first HTML body is converted by HtmlToText; otherwise,
// or when the bytes do not parse, the result is empty.
QString ExtractText(const QByteArray& full) {
    GPtr<GMimeMessage> msg = ParseMessage(full);
    if (!msg)
        return {};
    GMimeObject* body = g_mime_message_get_mime_part(msg.get());
    if (GMimeTextPart* t = FindText(body, false)) {
        // The returned string is newly allocated and released with g_free once copied into the
        // QString.
        char* s = g_mime_text_part_get_text(t);
        QString r = QString::fromUtf8(s ? s : "");
        g_free(s);
        return r;
    }
    if (GMimeTextPart* t = FindText(body, true)) {
        char* s = g_mime_text_part_get_text(t);
        QString html = QString::fromUtf8(s ? s : "");
        g_free(s);
        return HtmlToText(html);
    }
    return {};
}

void CheckHeaderValue(const QString& what, const QString& value, bool allowTab) {
    for (QChar c : value) {
        const ushort u = c.unicode();
        // Refused: C0 controls (tab only when allowTab), DEL, C1 controls and the Unicode line and
        // paragraph separators. The message replaces only C0 controls and DEL with "?".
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
    // Control characters are checked first, with no tab allowed; then every QChar::isSpace
    // character, including non-ASCII blanks, and both angle brackets are refused.
    CheckHeaderValue(what, value);
    for (QChar c : value)
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>'))
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The %1 \"%2\" holds a blank or an angle bracket and "
                                           "was refused.")
                                .arg(what, value));
}

namespace {

// A unique id for each message: the time, the process, a counter and 64
// random bits from a generator seeded once (GMime's own generator opens
// /dev/urandom for every id).
QByteArray NewMessageId(const QString& domain) {
    // Each call bumps the counter, and all four numbers are written in base 36: a counter of 35
    // gives "z" and 36 gives "10".
    static quint32 counter = 0;
    static const qint64 pid = qint64(::getpid());
    const quint64 random = QRandomGenerator::global()->generate64();
    return QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.' +
           QByteArray::number(pid, 36) + '.' + QByteArray::number(++counter, 36) + '.' +
           QByteArray::number(random, 36) + '@' + domain.toUtf8();
}

} // namespace

QByteArray BuildMessage(const OutgoingMessage& o) {
    EnsureGMime();
    GPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
    // The From header is added only when there is an address; an empty name passes null, so no
    // display name is written. Each toUtf8() temporary lives to the end of its call, which keeps
    // constData valid.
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
    // The local time zone is looked up once: asking for it per message
    // costs file system checks on every call.
    static GTimeZone* const localZone = g_time_zone_new_local();
    // The date is taken in the cached local zone; the message keeps what it needs, so this
    // reference is released right after.
    GDateTime* now = g_date_time_new_now(localZone);
    g_mime_message_set_date(msg.get(), now);
    g_date_time_unref(now);
    // Everything after the first "@": "a@b@c" gives "b@c"; with no "@" the id uses "localhost".
    QString domain = o.fromAddress.section(QLatin1Char('@'), 1);
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");
    g_mime_message_set_message_id(msg.get(), NewMessageId(domain).constData());
    GMimeObject* mo = GMIME_OBJECT(msg.get());
    // Low is written as Importance "low" with X-Priority 5, and high as "high" with 1; any other
    // value adds neither header.
    if (o.importance == MsgImportance::Low) {
        g_mime_object_set_header(mo, "Importance", "low", nullptr);
        g_mime_object_set_header(mo, "X-Priority", "5", nullptr);
    } else if (o.importance == MsgImportance::High) {
        g_mime_object_set_header(mo, "Importance", "high", nullptr);
        g_mime_object_set_header(mo, "X-Priority", "1", nullptr);
    }

    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, o.text.toUtf8().constData());
    g_mime_text_part_set_charset(text, "utf-8");
    // GMime picks the encoding that keeps the body within 7-bit text, since it is declared UTF-8.
    g_mime_part_set_content_encoding(
        GMIME_PART(text),
        g_mime_part_get_best_content_encoding(GMIME_PART(text), GMIME_ENCODING_CONSTRAINT_7BIT));
    // Without attachments the text part is the whole body; otherwise a multipart/mixed holds the
    // text first, then each attachment in order.
    if (o.attachments.empty()) {
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(text));
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, GMIME_OBJECT(text));
        QMimeDatabase db;
        for (const auto& a : o.attachments) {
            // The type comes from both name and content, then is split at "/" into type and
            // subtype.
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
            // The part and the multipart keep their own references, so the local ones are dropped
            // here; text is released the same way after it has been placed.
            g_object_unref(w);
            g_object_unref(data);
            // Attachments are always base64, whatever their type.
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    g_object_unref(text);

    GMimeFormatOptions* opts = g_mime_format_options_clone(nullptr);
    // DOS newline format makes the written message use CR LF line ends.
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(mo, opts, out.get());
    g_mime_format_options_free(opts);
    // The byte array belongs to the stream, so its bytes are copied into the QByteArray before out
    // releases the stream.
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(arr->data), qsizetype(arr->len));
}

Envelope EnvelopeOf(const QByteArray& data) {
    Envelope e;
    // The header end is the earliest blank line of either style, or -1 when there is none.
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
    // The +2 keeps the last header's line end: "A: b\r\n\r\nbody" gives "A: b\r\n". With no blank
    // line the whole data is used, and ParseHeaders supplies the missing end.
    m.headers = end < 0 ? data : data.left(end + 2);
    ParseHeaders(m);
    if (!m.from.empty())
        e.from = m.from.front().address;
    // The To, Cc and Bcc addresses are collected in that order; duplicates are kept, and only the
    // first From address counts.
    for (const auto* v : {&m.to, &m.cc, &m.bcc})
        for (const auto& a : *v)
            e.to.append(a.address);
    return e;
}

} // namespace mailimpl
