#include "core/merge/CsvTable.h"

#include <cstring>

namespace {

bool IsAscii(QByteArrayView b) {
    for (const char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Comma or semicolon: whichever the first record holds more of outside quotes.
char FindSeparator(QByteArrayView text) {
    qsizetype commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\r' || c == '\n')
            break;
        else if (c == ',')
            ++commas;
        else if (c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

// Reads records field by field, writing each field's bytes (quotes undone)
// at `out`, which moves past them: never more bytes than were read.
class Reader {
public:
    Reader(QByteArrayView text, char separator)
        : p_(text.data()), end_(text.data() + text.size()), sep_(separator) {}

    bool AtEnd() const { return p_ >= end_; }

    // Skips line ends; true when a record follows.
    bool NextRecord() {
        while (p_ < end_ && (*p_ == '\r' || *p_ == '\n'))
            ++p_;
        return p_ < end_;
    }

    // Reads one field into `out`; true when another field of the same
    // record follows.
    bool Field(char*& out) {
        if (p_ < end_ && *p_ == '"') {
            ++p_;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(p_, '"', size_t(end_ - p_)));
                if (!q) { // no closing quote: the rest of the text
                    Copy(out, p_, end_);
                    p_ = end_;
                    return false;
                }
                Copy(out, p_, q);
                p_ = q + 1;
                if (p_ < end_ && *p_ == '"') {
                    *out++ = '"';
                    ++p_;
                    continue;
                }
                break;
            }
        }
        // Unquoted text, or whatever follows a closing quote, as it is
        // (copied as it is scanned: most fields are a few bytes).
        char* o = out;
        const char* p = p_;
        while (p < end_) {
            const char c = *p;
            if (c == sep_ || c == '\r' || c == '\n')
                break;
            *o++ = c;
            ++p;
        }
        out = o;
        p_ = p;
        if (p_ < end_ && *p_ == sep_) {
            ++p_;
            return true;
        }
        return false;
    }

private:
    // `out` may be the text being read (never ahead of it).
    static void Copy(char*& out, const char* from, const char* to) {
        std::memmove(out, from, size_t(to - from));
        out += to - from;
    }

    const char* p_;
    const char* const end_;
    const char sep_;
};

} // namespace

CsvTable CsvTable::Parse(QByteArrayView utf8) {
    RawBuffer<char> text;
    text.Append(utf8.data(), size_t(utf8.size()));
    return ParseInPlace(std::move(text), 0);
}

CsvTable CsvTable::ParseInPlace(RawBuffer<char> text, size_t from) {
    CsvTable t;
    t.bytes_ = std::move(text);
    const QByteArrayView utf8(t.bytes_.data() + from, qsizetype(t.bytes_.size() - from));
    t.separator_ = FindSeparator(utf8);
    t.wide_ = t.bytes_.size() > UINT32_MAX;
    Reader reader(utf8, t.separator_);
    if (!reader.NextRecord()) {
        t.bytes_.resize(0);
        return t;
    }
    // Fields are written over the text from its start as it is read: a
    // field is never longer than its text.
    char* const begin = t.bytes_.data();
    char* out = begin;
    for (bool more = true; more;) {
        char* const from = out;
        more = reader.Field(out);
        t.columns_ << QString::fromUtf8(from, out - from).trimmed();
        out = begin;
    }
    const qsizetype columns = t.columns_.size();
    while (reader.NextRecord()) {
        qsizetype c = 0;
        for (bool more = true; more; ++c) {
            char* const from = out;
            more = reader.Field(out);
            if (c < columns)
                t.AddEnd(uint64_t(out - begin));
            else
                out = from; // past the header's fields: dropped
        }
        for (; c < columns; ++c)
            t.AddEnd(uint64_t(out - begin));
        ++t.rows_;
    }
    t.bytes_.resize(size_t(out - begin));
    return t;
}

void CsvTable::AddEnd(uint64_t end) {
    if (wide_)
        wideEnds_.push_back(end);
    else
        ends_.push_back(uint32_t(end));
}

QString CsvTable::Text(qsizetype row, qsizetype column) const {
    QString text;
    AppendText(row, column, text);
    return text;
}

void CsvTable::AppendText(qsizetype row, qsizetype column, QString& out) const {
    const QByteArrayView b = Field(row, column);
    if (IsAscii(b))
        out.append(QLatin1StringView(b));
    else
        out.append(QString::fromUtf8(b));
}
