// The text of plain messages without building a MIME tree in GMime: the
// header fields that matter are read straight from the bytes, multipart
// bodies split at their boundaries, and the common transfer encodings and
// charsets decoded here. Anything less common (another charset or
// encoding, RFC 2231 parameters, comments, a digest) is left to GMime,
// which reads the message in full.
#include "core/mail/FastText.h"

#include "core/mail/HtmlText.h"

#include <QStringDecoder>
#include <cstring>
#include <string_view>

namespace mailimpl {
namespace {

using Bytes = std::string_view;

// A part as read here: without a Content-Type it stays text/plain. body views the caller's bytes,
// so a Part tree is usable only while that buffer lives; children is filled for multiparts only.
struct Part {
    QByteArray type = "text", subtype = "plain";
    QByteArray charset, encoding, boundary;
    bool attachment = false;
    Bytes body;
    std::vector<Part> children;
};

// ASCII case folding only; b must be NUL-terminated and of exactly the same length.
bool EqualsIgnoringCase(Bytes a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        char d = b[i];
        if (d >= 'A' && d <= 'Z')
            d = char(d - 'A' + 'a');
        if (c != d)
            return false;
    }
    return true;
}

Bytes Trim(Bytes s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                          s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The unfolded value of a field, without line ends.
QByteArray Unfold(Bytes v) {
    // Only CR and LF go, so a fold's leading blank stays: "text/plain;\r\n charset=x" becomes
    // "text/plain; charset=x".
    QByteArray out;
    out.reserve(qsizetype(v.size()));
    for (char c : v)
        if (c != '\r' && c != '\n')
            out.append(c);
    return out;
}

// "type/subtype; name=value; name="quoted"": false for what is not read
// here (comments, RFC 2231 parameters, escapes in quotes).
bool ReadContentType(const QByteArray& value, Part& part) {
    // A parenthesis or backslash anywhere sends the message to GMime rather than risk misreading
    // it.
    if (value.contains('(') || value.contains('\\'))
        return false;
    const qsizetype semi = value.indexOf(';');
    // Traced: "Text/Plain; charset=UTF-8" gives main "text/plain", type "text", subtype "plain".
    const QByteArray main = value.left(semi < 0 ? value.size() : semi).trimmed().toLower();
    const qsizetype slash = main.indexOf('/');
    // No slash, or nothing before it, is not a type read here.
    if (slash <= 0)
        return false;
    part.type = main.left(slash).trimmed();
    part.subtype = main.mid(slash + 1).trimmed();
    qsizetype at = semi;
    // at is the index of the ';' before the next parameter, or -1; the loop ends when no further
    // '=' is found.
    while (at >= 0 && at < value.size()) {
        qsizetype eq = value.indexOf('=', at + 1);
        if (eq < 0)
            break;
        const QByteArray name = value.mid(at + 1, eq - at - 1).trimmed().toLower();
        // A name ending in '*' is the RFC 2231 form, left to GMime.
        if (name.endsWith('*'))
            return false;
        qsizetype p = eq + 1;
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t'))
            ++p;
        QByteArray v;
        if (p < value.size() && value[p] == '"') {
            const qsizetype close = value.indexOf('"', p + 1);
            // An unclosed quote is left to GMime.
            if (close < 0)
                return false;
            v = value.mid(p + 1, close - p - 1);
            at = value.indexOf(';', close);
        } else {
            const qsizetype next = value.indexOf(';', p);
            v = value.mid(p, (next < 0 ? value.size() : next) - p).trimmed();
            at = next;
        }
        // Only charset and boundary are kept; the boundary keeps its case because delimiters are
        // matched byte for byte.
        if (name == "charset")
            part.charset = v.toLower();
        else if (name == "boundary")
            part.boundary = v;
    }
    return true;
}

// Reads a part's header block and returns false for what GMime should read.
bool ReadPart(Bytes bytes, Part& part, int depth);

bool SplitMultipart(Part& part, int depth) {
    // The depth cap bounds the recursion through ReadPart; deeper nesting is left to GMime.
    if (part.boundary.isEmpty() || depth > 20)
        return false;
    const QByteArray dash = "--" + part.boundary;
    const Bytes delim(dash.constData(), size_t(dash.size()));
    Bytes b = part.body;
    // Every delimiter stands at the start of a line.
    std::vector<size_t> starts; // offsets of delimiter lines
    size_t pos = 0;
    bool closed = false;
    while (pos <= b.size()) {
        const size_t found = b.find(delim, pos);
        if (found == Bytes::npos)
            break;
        // Only a match at a line's start is a delimiter; any other match is skipped and the search
        // goes on past it.
        if (found == 0 || b[found - 1] == '\n') {
            starts.push_back(found);
            // The closing delimiter ends the scan, so anything after it is not read.
            if (b.substr(found + delim.size(), 2) == "--") {
                closed = true;
                break;
            }
        }
        pos = found + delim.size();
    }
    // A multipart with no delimiter at all is left to GMime.
    if (starts.empty())
        return false;
    (void)closed;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A delimiter line with no line end ends the split there.
        const size_t lineEnd = b.find('\n', starts[k]);
        if (lineEnd == Bytes::npos)
            break;
        if (b.substr(starts[k] + delim.size(), 2) == "--")
            break; // the closing delimiter
        const size_t from = lineEnd + 1;
        // Without a closing delimiter the last part runs to the end of the body.
        size_t to = k + 1 < starts.size() ? starts[k + 1] : b.size();
        // The line end before a delimiter belongs to the delimiter.
        if (k + 1 < starts.size() && to > from && b[to - 1] == '\n') {
            --to;
            if (to > from && b[to - 1] == '\r')
                --to;
        }
        part.children.emplace_back();
        Part& child = part.children.back();
        // Any child that GMime must read hands the whole message to GMime.
        if (!ReadPart(b.substr(from, to > from ? to - from : 0), child, depth + 1))
            return false;
    }
    return true;
}

// The header block ends at the first empty line; without one the body is empty.
bool ReadPart(Bytes bytes, Part& part, int depth) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    bool sawType = false;
    while (p < end) {
        if (*p == '\n') {
            ++p;
            break;
        }
        if (*p == '\r' && p + 1 < end && p[1] == '\n') {
            p += 2;
            break;
        }
        const char* fieldEnd = p;
        for (;;) {
            const char* nl =
                static_cast<const char*>(std::memchr(fieldEnd, '\n', size_t(end - fieldEnd)));
            fieldEnd = nl ? nl + 1 : end;
            // A line that starts with a blank continues the field.
            if (fieldEnd >= end || (*fieldEnd != ' ' && *fieldEnd != '\t'))
                break;
        }
        // A line without a colon is skipped.
        const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(fieldEnd - p)));
        if (colon) {
            const Bytes name = Trim(Bytes(p, size_t(colon - p)));
            const Bytes value(colon + 1, size_t(fieldEnd - colon - 1));
            if (EqualsIgnoringCase(name, "Content-Type")) {
                // A second Content-Type, or one not read here, leaves the message to GMime.
                if (sawType || !ReadContentType(Unfold(value), part))
                    return false;
                sawType = true;
            } else if (EqualsIgnoringCase(name, "Content-Transfer-Encoding")) {
                part.encoding = Unfold(value).trimmed().toLower();
            } else if (EqualsIgnoringCase(name, "Content-Disposition")) {
                const QByteArray d = Unfold(value).trimmed().toLower();
                // Only a disposition starting with "attachment" marks one; inline or none counts
                // as body text.
                part.attachment = d.startsWith("attachment");
            }
        }
        p = fieldEnd;
    }
    part.body = Bytes(p, size_t(end - p));
    if (part.type == "multipart") {
        // A digest is left to GMime.
        if (part.subtype == "digest")
            return false;
        return SplitMultipart(part, depth);
    }
    return true;
}

// True when the part, or any part inside it, is a non-attachment text leaf of that subtype.
bool HasText(const Part& part, const char* subtype) {
    if (part.type == "multipart") {
        for (const Part& c : part.children)
            if (HasText(c, subtype))
                return true;
        return false;
    }
    return !part.attachment && part.type == "text" && part.subtype == subtype;
}

QByteArray DecodeQuotedPrintable(Bytes in) {
    QByteArray out;
    out.reserve(qsizetype(in.size()));
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // A soft line break: "=" then blanks up to the line end.
        size_t j = i + 1;
        while (j < in.size() && (in[j] == ' ' || in[j] == '\t'))
            ++j;
        // A soft break is dropped with its CR LF: "ab=\r\ncd" gives "abcd".
        if (j < in.size() && (in[j] == '\n' || in[j] == '\r')) {
            if (in[j] == '\r' && j + 1 < in.size() && in[j + 1] == '\n')
                ++j;
            i = j;
            continue;
        }
        // An "=" followed only by blanks at the very end is dropped.
        if (j >= in.size()) {
            i = j;
            continue;
        }
        // Traced: "=41" gives hi 4 and lo 1, so the byte 4*16+1 = 65, 'A', and i skips both
        // digits.
        if (i + 2 < in.size()) {
            const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // An "=" without two hex digits after it is kept as it stands.
        out.append(c);
    }
    return out;
}

// The decoded text of a leaf part; false when its encoding or charset is
// not one read here.
bool DecodePart(const Part& part, QString& text) {
    QByteArray raw;
    const QByteArray& e = part.encoding;
    // No encoding, or one of the identity encodings, copies the body as it is.
    if (e.isEmpty() || e == "7bit" || e == "8bit" || e == "binary")
        raw = QByteArray(part.body.data(), qsizetype(part.body.size()));
    else if (e == "quoted-printable")
        raw = DecodeQuotedPrintable(part.body);
    else if (e == "base64")
        raw = QByteArray::fromBase64(QByteArray::fromRawData(part.body.data(),
                                                             qsizetype(part.body.size())));
    else
        return false;
    const QByteArray& cs = part.charset;
    // A missing charset is read as UTF-8, US-ASCII being a subset; any invalid byte sets the
    // error.
    if (cs.isEmpty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(raw);
        if (utf8.hasError())
            return false; // not UTF-8 after all: GMime's fallback charsets decide
        return true;
    }
    // Latin-1 under its three accepted names maps byte for byte.
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1") {
        text = QString::fromLatin1(raw);
        return true;
    }
    return false;
}

bool Collect(const Part& part, QString& out) {
    // Returns true, so the rest of the message is still read.
    if (part.type == "message")
        return true; // a forwarded message is not this message's text
    if (part.type == "multipart") {
        // Only one child is read: the first with plain text anywhere in it, else the first with
        // HTML; with neither, nothing is added but reading succeeds.
        if (part.subtype == "alternative") {
            for (const char* subtype : {"plain", "html"})
                for (const Part& c : part.children)
                    if (HasText(c, subtype))
                        return Collect(c, out);
            return true;
        }
        for (const Part& c : part.children)
            if (!Collect(c, out))
                return false;
        return true;
    }
    // Attachments and leaves that are not text/plain or text/html add nothing but do not stop the
    // reading.
    if (part.attachment || part.type != "text" ||
        (part.subtype != "plain" && part.subtype != "html"))
        return true;
    QString text;
    if (!DecodePart(part, text))
        return false;
    text.remove(QChar(0)); // a decoded NUL ("=00") ends nothing and is dropped
    if (part.subtype == "html")
        text = HtmlToText(text);
    // A line end between parts' texts, unless the text before already ends in one.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += text;
    return true;
}

} // namespace

bool FastExtractText(const QByteArray& full, QString& out) {
    Part top;
    // The whole tree must be readable here, or GMime reads the message.
    if (!ReadPart(Bytes(full.constData(), size_t(full.size())), top, 0))
        return false;
    QString text;
    if (!Collect(top, text))
        return false;
    // Text is gathered apart and moved in only on success, so out is untouched on failure.
    out = std::move(text);
    return true;
}

} // namespace mailimpl
