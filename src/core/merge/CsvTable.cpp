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

// Reads records field by field, appending each field's bytes (quotes
// undone) to `out`.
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
    bool Field(QByteArray& out) {
        if (p_ < end_ && *p_ == '"') {
            ++p_;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(p_, '"', size_t(end_ - p_)));
                if (!q) { // no closing quote: the rest of the text
                    out.append(p_, end_ - p_);
                    p_ = end_;
                    return false;
                }
                out.append(p_, q - p_);
                p_ = q + 1;
                if (p_ < end_ && *p_ == '"') {
                    out.append('"');
                    ++p_;
                    continue;
                }
                break;
            }
        }
        // Unquoted text, or whatever follows a closing quote, as it is.
        const char* start = p_;
        while (p_ < end_ && *p_ != sep_ && *p_ != '\r' && *p_ != '\n')
            ++p_;
        out.append(start, p_ - start);
        if (p_ < end_ && *p_ == sep_) {
            ++p_;
            return true;
        }
        return false;
    }

private:
    const char* p_;
    const char* const end_;
    const char sep_;
};

} // namespace

CsvTable CsvTable::Parse(QByteArrayView utf8) {
    CsvTable t;
    t.separator_ = FindSeparator(utf8);
    Reader reader(utf8, t.separator_);
    if (!reader.NextRecord())
        return t;
    QByteArray name;
    for (bool more = true; more;) {
        name.clear();
        more = reader.Field(name);
        t.columns_ << QString::fromUtf8(name).trimmed();
    }
    const qsizetype columns = t.columns_.size();
    t.bytes_.reserve(utf8.size());
    QByteArray spill; // fields past the header's count
    while (reader.NextRecord()) {
        qsizetype c = 0;
        for (bool more = true; more; ++c) {
            if (c < columns) {
                more = reader.Field(t.bytes_);
                t.ends_.push_back(uint64_t(t.bytes_.size()));
            } else {
                spill.clear();
                more = reader.Field(spill);
            }
        }
        for (; c < columns; ++c)
            t.ends_.push_back(uint64_t(t.bytes_.size()));
        ++t.rows_;
    }
    return t;
}

QString CsvTable::Text(qsizetype row, qsizetype column) const {
    const QByteArrayView b = Field(row, column);
    return IsAscii(b) ? QString::fromLatin1(b) : QString::fromUtf8(b);
}
