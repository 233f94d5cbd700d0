// A table read from CSV text (RFC 4180): fields separated by commas or
// semicolons, records by CR LF, LF or a lone CR; a field in double quotes
// may hold separators, line breaks and doubled quotes. The first record
// names the columns.
#pragma once

#include "core/base/RawBuffer.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>

class CsvTable {
public:
    // Parses UTF-8 text (no byte order mark). The separator is the one of
    // comma and semicolon that the first record holds more of (comma on a
    // tie). Blank records are skipped; a record with fewer fields than the
    // header gets empty ones, one with more loses the extra ones.
    static CsvTable Parse(QByteArrayView utf8);
    // The same, reading `text` from byte `from` on and keeping its memory
    // for the fields.
    static CsvTable ParseInPlace(RawBuffer<char> text, size_t from);

    char Separator() const { return separator_; }
    // The column names, blanks trimmed.
    const QStringList& Columns() const { return columns_; }
    qsizetype ColumnCount() const { return columns_.size(); }
    // The records after the header.
    qsizetype RowCount() const { return rows_; }
    // A field's UTF-8 bytes, quotes undone.
    QByteArrayView Field(qsizetype row, qsizetype column) const {
        const size_t i = size_t(row * columns_.size() + column);
        const uint64_t begin = i == 0 ? 0 : End(i - 1);
        return QByteArrayView(bytes_.data() + begin, qsizetype(End(i) - begin));
    }
    QString Text(qsizetype row, qsizetype column) const;
    // The same text added at the end of `out`.
    void AppendText(qsizetype row, qsizetype column, QString& out) const;

private:
    char separator_ = ',';
    QStringList columns_;
    qsizetype rows_ = 0;
    uint64_t End(size_t i) const { return wide_ ? wideEnds_[i] : uint64_t(ends_[i]); }
    void AddEnd(uint64_t end);

    // Every field's bytes one after the other, and where each one ends: in
    // 32 bits while the text is below 4 GiB, else in 64.
    RawBuffer<char> bytes_;
    RawBuffer<uint32_t> ends_;
    RawBuffer<uint64_t> wideEnds_;
    bool wide_ = false;
};
