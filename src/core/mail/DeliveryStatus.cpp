/*
 * Finds the recipients that a delivery status report says failed for good. IsDeliveryReportHeader
 * reads raw header bytes for the first Content-Type field and lets GMime judge whether it is
 * multipart/report with a delivery-status report-type. FailedDeliveries parses the whole message
 * with GMime and takes the first status part of a top-level report. It writes that part's body to
 * a memory stream and hands the bytes, with the message's Date, to FailedDeliveriesOfStatus. That
 * function splits the body at blank lines into field blocks and judges each block as it closes.
 * EnsureGMime is called before each entry point's first GMime call.
 */
#include <gmime/gmime.h>

#include "core/mail/DeliveryStatus.h"
#include "core/mail/Mime.h"

#include <QSet>
#include <QTimeZone>
#include <cctype>
#include <cstring>
#include <memory>

namespace mailimpl {

namespace {

// Deleter for GPtr: the owned GMime object is released with g_object_unref on every way out of
// scope, early returns included; a null pointer is skipped.
template <class T> struct GUnref {
    void operator()(T* p) const {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Strips blanks, CR and LF from both ends without copying; an all-blank view becomes empty.
QByteArrayView Trimmed(QByteArrayView v) {
    while (!v.isEmpty() && (IsBlank(v.front()) || v.front() == '\r' || v.front() == '\n'))
        v = v.sliced(1);
    while (!v.isEmpty() && (IsBlank(v.back()) || v.back() == '\r' || v.back() == '\n'))
        v.chop(1);
    return v;
}

// A null type or a missing report-type parameter counts as no report; the parameter is compared
// ignoring ASCII case.
bool IsReportType(GMimeContentType* ct) {
    if (!ct || !g_mime_content_type_is_type(ct, "multipart", "report"))
        return false;
    const char* kind = g_mime_content_type_get_parameter(ct, "report-type");
    return kind && (g_ascii_strcasecmp(kind, "delivery-status") == 0 ||
                    g_ascii_strcasecmp(kind, "global-delivery-status") == 0);
}

bool IsStatusPart(GMimeContentType* ct) {
    return ct && (g_mime_content_type_is_type(ct, "message", "delivery-status") ||
                  g_mime_content_type_is_type(ct, "message", "global-delivery-status"));
}

// One plain address: exactly one at-sign with text on both sides, a domain
// with a dot inside it, and nothing that could make it more than one
// recipient or carry a name (blanks, controls, commas, semicolons, angle
// brackets, quotes, parentheses, colons, backslashes, brackets).
bool IsPlainAddress(QStringView a) {
    if (a.isEmpty() || a.size() > 320)
        return false;
    qsizetype at = -1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t c = a[i].unicode();
        // c <= 0x20 takes in the space and NUL too, so a NUL never reaches strchr below, where it
        // would match the string's terminator.
        if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
            c == 0xFEFF)
            return false;
        if (c < 0x80 && std::strchr(",;<>()\"[]:\\", char(c)))
            return false;
        if (c == '@') {
            if (at >= 0)
                return false;
            at = i;
        }
    }
    // at <= 0 covers both no at-sign (-1) and one in first place; an at-sign in last place leaves
    // no domain.
    if (at <= 0 || at == a.size() - 1)
        return false;
    const QStringView domain = a.sliced(at + 1);
    return domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')) &&
           !domain.endsWith(QLatin1Char('.'));
}

// The address of a recipient field ("rfc822; someone@example.com"), or
// empty when it is not one plain Internet address.
QString RecipientAddress(QByteArrayView value) {
    const qsizetype semi = value.indexOf(';');
    if (semi < 0)
        return {};
    const QByteArrayView type = Trimmed(value.first(semi));
    // Only the rfc822 and utf-8 address types are read; any other type names nobody.
    if (type.compare("rfc822", Qt::CaseInsensitive) != 0 &&
        type.compare("utf-8", Qt::CaseInsensitive) != 0)
        return {};
    QByteArrayView addr = Trimmed(value.sliced(semi + 1));
    // Some servers write the address in angle brackets.
    if (addr.size() >= 2 && addr.front() == '<' && addr.back() == '>')
        addr = Trimmed(addr.sliced(1, addr.size() - 2));
    // Bytes that are not valid UTF-8 decode to replacement characters, and those reject the
    // address.
    QString address = QString::fromUtf8(addr);
    if (address.contains(QChar::ReplacementCharacter) || !IsPlainAddress(address))
        return {};
    // Lower case, so that two blocks naming one address in different case count once in
    // FailedDeliveriesOfStatus.
    return address.toLower();
}

// The first word of a field value: "failed (permanent)" gives "failed".
QByteArrayView FirstWord(QByteArrayView value) {
    value = Trimmed(value);
    qsizetype n = 0;
    while (n < value.size() && !IsBlank(value[n]) && value[n] != '(' && value[n] != ';')
        ++n;
    return value.first(n);
}

bool IsPermanentStatus(QByteArrayView value) {
    const QByteArrayView code = FirstWord(value);
    // Traced: "5.1.1 (user unknown)" gives code "5.1.1": five characters, '5', '.', a digit, so
    // permanent; "4.2.2" and "5.1" are not.
    return code.size() >= 5 && code[0] == '5' && code[1] == '.' &&
           std::isdigit(static_cast<unsigned char>(code[2]));
}

// A status code as text: its leading digits and dots, at most 16.
QString StatusCode(QByteArrayView value) {
    const QByteArrayView word = FirstWord(value);
    qsizetype n = 0;
    // Traced: "5.7.1x" gives "5.7.1"; a word that starts with a letter gives empty.
    while (n < word.size() && n < 16 &&
           (word[n] == '.' || std::isdigit(static_cast<unsigned char>(word[n]))))
        ++n;
    return QString::fromLatin1(word.first(n));
}

QDateTime FromGDateTime(GDateTime* t) {
    if (!t)
        return {};
    // Whole seconds, in UTC.
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(t), QTimeZone::utc());
}

// A date field's value (RFC 5322 form); invalid when it is none.
QDateTime HeaderDate(QByteArrayView value) {
    const QByteArrayView text = Trimmed(value);
    // The 200-byte cap bounds the copy made for the C call below.
    if (text.isEmpty() || text.size() > 200)
        return {};
    // toByteArray makes a NUL-terminated copy for GMime; the returned date is owned here and
    // released once converted.
    GDateTime* t = g_mime_utils_header_decode_date(text.toByteArray().constData());
    const QDateTime date = FromGDateTime(t);
    if (t)
        g_date_time_unref(t);
    return date;
}

// The fields of one block that decide it.
struct Block {
    // Count sizes the arrays and also stands for "no field" in FailedDeliveriesOfStatus.
    enum Field { Action, Status, Final, Original, LastAttempt, Count };
    QByteArray value[Count];
    // Occurrences per field, so a block with a repeated field can be refused; value keeps only the
    // first.
    int seen[Count] = {};
    bool any = false;

    void Clear() { *this = Block(); }
};

} // namespace

// Walks the header block field by field, each field stretched over its folded lines; the first
// empty line ends the headers and answers false.
bool IsDeliveryReportHeader(QByteArrayView headers) {
    // The Content-Type field, unfolded; the first one counts.
    const char* p = headers.data();
    const char* const end = p + headers.size();
    while (p < end) {
        const char* fieldEnd = p;
        for (;;) {
            const char* nl =
                static_cast<const char*>(std::memchr(fieldEnd, '\n', size_t(end - fieldEnd)));
            fieldEnd = nl ? nl + 1 : end;
            // A line that starts with a blank continues the field.
            if (fieldEnd >= end || !IsBlank(*fieldEnd))
                break;
        }
        // Checked at the field's own start, so a blank line ends the search before any later
        // Content-Type is read.
        if (*p == '\n' || (*p == '\r' && p + 1 < end && p[1] == '\n'))
            return false;
        static constexpr char kName[] = "content-type:";
        const size_t n = sizeof kName - 1;
        // The name must start the line and be followed by at least one byte; only the first
        // matching field is judged, whatever it says.
        if (size_t(fieldEnd - p) > n && g_ascii_strncasecmp(p, kName, n) == 0) {
            QByteArray value;
            value.reserve(fieldEnd - p - qsizetype(n));
            // CR, LF and NUL are dropped so that the unfolded value reaches GMime whole as one C
            // string.
            for (const char* c = p + n; c < fieldEnd; ++c)
                if (*c != '\r' && *c != '\n' && *c != '\0')
                    value.append(*c);
            EnsureGMime();
            GPtr<GMimeContentType> ct(g_mime_content_type_parse(nullptr, value.constData()));
            return IsReportType(ct.get());
        }
        p = fieldEnd;
    }
    return false;
}

std::vector<FailedDelivery> FailedDeliveriesOfStatus(QByteArrayView status,
                                                     const QDateTime& reportDate) {
    std::vector<FailedDelivery> out;
    QSet<QString> named;
    // A cut-off body is still read; its last block is judged as far as it got.
    if (status.size() > kMaxStatusBytes)
        status = status.first(kMaxStatusBytes);
    Block block;
    int blocks = 0;
    Block::Field current = Block::Count; // the field the last line belonged to
    auto finish = [&] {
        if (!block.any)
            return;
        ++blocks;
        // Action and Status exactly once, the others at most once; a block with any field repeated
        // names nobody.
        const bool once = block.seen[Block::Action] == 1 && block.seen[Block::Status] == 1 &&
                          block.seen[Block::Final] <= 1 && block.seen[Block::Original] <= 1 &&
                          block.seen[Block::LastAttempt] <= 1;
        if (once &&
            FirstWord(block.value[Block::Action]).compare("failed", Qt::CaseInsensitive) == 0 &&
            IsPermanentStatus(block.value[Block::Status])) {
            QString address;
            // Original-Recipient first; Final-Recipient when Original is missing or not one plain
            // address.
            if (block.seen[Block::Original])
                address = RecipientAddress(block.value[Block::Original]);
            if (address.isEmpty() && block.seen[Block::Final])
                address = RecipientAddress(block.value[Block::Final]);
            // The first block to name an address wins; later ones for it are dropped.
            if (!address.isEmpty() && !named.contains(address)) {
                named.insert(address);
                QDateTime date = HeaderDate(block.value[Block::LastAttempt]);
                // Falls back to the report's date, which itself may be invalid.
                if (!date.isValid())
                    date = reportDate;
                out.push_back({address, StatusCode(block.value[Block::Status]), date});
            }
        }
        block.Clear();
    };
    qsizetype pos = 0;
    // blocks counts judged blocks that held a known field; at the cap the loop stops and the block
    // being read is not judged.
    while (pos < status.size() && blocks < kMaxRecipientBlocks) {
        qsizetype nl = status.indexOf('\n', pos);
        if (nl < 0)
            nl = status.size();
        QByteArrayView line = status.sliced(pos, nl - pos);
        pos = nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // A line of blanks ends a block too; blank lines in a row judge nothing more, since the
        // cleared block has any false.
        if (Trimmed(line).isEmpty()) {
            finish();
            current = Block::Count;
            continue;
        }
        if (IsBlank(line.front())) {
            // A folded line goes on with the field before it.
            if (current != Block::Count && block.value[current].size() < 4096)
                block.value[current] += ' ' + Trimmed(line).toByteArray();
            continue;
        }
        // Reset first, so that a fold after an unknown field is not added to the known field
        // before it.
        current = Block::Count;
        const qsizetype colon = line.indexOf(':');
        // No colon, or an empty name: the line is ignored.
        if (colon <= 0)
            continue;
        const QByteArrayView name = Trimmed(line.first(colon));
        static constexpr std::pair<const char*, Block::Field> kFields[] = {
            {"Action", Block::Action},
            {"Status", Block::Status},
            {"Final-Recipient", Block::Final},
            {"Original-Recipient", Block::Original},
            {"Last-Attempt-Date", Block::LastAttempt}};
        for (const auto& [fieldName, field] : kFields) {
            if (name.compare(fieldName, Qt::CaseInsensitive) != 0)
                continue;
            current = field;
            block.any = true;
            // Only the first occurrence's value is kept; repeats are only counted.
            if (++block.seen[field] == 1)
                block.value[field] = line.sliced(colon + 1).toByteArray();
            break;
        }
    }
    if (blocks < kMaxRecipientBlocks)
        finish();
    return out;
}

std::vector<FailedDelivery> FailedDeliveries(const QByteArray& message) {
    // Checked before any parsing, so an oversized message costs nothing.
    if (message.size() > kMaxReportBytes)
        return {};
    EnsureGMime();
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(message.constData(), size_t(message.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg)
        return {};
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    // Only a top-level multipart/report of a delivery-status kind is read.
    if (!top || !GMIME_IS_MULTIPART(top) || !IsReportType(g_mime_object_get_content_type(top)))
        return {};
    GMimeMultipart* report = GMIME_MULTIPART(top);
    const int n = g_mime_multipart_get_count(report);
    for (int i = 0; i < n; ++i) {
        GMimeObject* part = g_mime_multipart_get_part(report, i);
        // Only the first status part is read: the loop returns there, whatever it finds.
        if (!part || !IsStatusPart(g_mime_object_get_content_type(part)))
            continue;
        GPtr<GMimeStream> body(g_mime_stream_mem_new());
        if (GMIME_IS_PART(part)) {
            GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
            if (!content)
                return {};
            // The data wrapper writes the body with its transfer encoding undone.
            g_mime_data_wrapper_write_to_stream(content, body.get());
        } else if (GMIME_IS_MESSAGE_PART(part)) {
            // Read as a message: its header block is the first field block.
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
            if (!inner)
                return {};
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, body.get());
        } else {
            return {};
        }
        // The bytes belong to the body stream, and the view stays valid while the status is parsed
        // here; FailedDeliveriesOfStatus copies what it keeps.
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(body.get()));
        if (!bytes)
            return {};
        return FailedDeliveriesOfStatus(
            QByteArrayView(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len)),
            FromGDateTime(g_mime_message_get_date(msg.get())));
    }
    // A report without a status part names nobody.
    return {};
}

} // namespace mailimpl
