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
        const uint64_t begin = i == 0 ? 0 : ends_[i - 1];
        return QByteArrayView(bytes_.data() + begin, qsizetype(ends_[i] - begin));
    }
    QString Text(qsizetype row, qsizetype column) const;

private:
    char separator_ = ',';
    QStringList columns_;
    qsizetype rows_ = 0;
    // Every field's bytes one after the other, and where each one ends.
    RawBuffer<char> bytes_;
    RawBuffer<uint64_t> ends_;
};
