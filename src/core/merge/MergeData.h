// The data file of a personal message: a CSV table whose header names the
// columns, one of which holds the recipients' addresses. Each row is found
// by its address as the list compares addresses (blanks around it ignored,
// letter case ignored); the first of several rows with the same address
// wins.
#pragma once

#include "core/base/RawBuffer.h"
#include "core/merge/CsvTable.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

// A data file that cannot be used, or a message that does not fit it; the
// text says why, for the user.
class MergeError : public std::exception {
public:
    explicit MergeError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString& Text() const { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

class MergeData {
public:
    // Reads the file: UTF-8 (with or without a byte order mark), UTF-16
    // with a byte order mark, else Windows-1252. Raises MergeError when it
    // cannot be read, is empty or has no address column.
    static std::shared_ptr<const MergeData> ReadFile(const QString& path);
    // The same for contents in memory; `name` is the file's name for the texts.
    static std::shared_ptr<const MergeData> FromBytes(QByteArrayView bytes, const QString& name);

    const CsvTable& Table() const { return table_; }
    qsizetype RowCount() const { return table_.RowCount(); }
    // The column of the addresses: the one called "email", else the first
    // whose values are all addresses.
    qsizetype AddressColumn() const { return addressColumn_; }
    // The column called `name` (letter case ignored), or -1.
    qsizetype ColumnNamed(const QString& name) const;
    // Rows whose address an earlier row has already: they are never used.
    qsizetype DuplicateRows() const { return duplicates_; }
    // The row of an address, or -1.
    qsizetype RowOf(QStringView address) const;
    QString Value(qsizetype row, qsizetype column) const { return table_.Text(row, column); }

private:
    static std::shared_ptr<const MergeData> FromTable(CsvTable table, const QString& name);
    void FindAddressColumn(const QString& name);
    void BuildIndex();
    template <typename Slots> void BuildIndexIn(Slots& slots);
    template <typename Slots>
    qsizetype FindIn(const Slots& slots, QByteArrayView key, uint64_t hash) const;
    qsizetype Find(QByteArrayView key, uint64_t hash) const;
    QByteArrayView KeyOf(qsizetype row) const;

    CsvTable table_;
    qsizetype addressColumn_ = -1;
    qsizetype duplicates_ = 0;
    // Open addressing: each address's hash (its upper half, the lower one
    // picks the slot) and row + 1 (0 for a free slot); the hash spares
    // reading the rows of other addresses. Rows in 32 bits while there are
    // fewer than 2^32 - 1, else in 64.
    template <typename Row> struct Slot {
        uint32_t hash;
        Row row;
    };
    RawBuffer<Slot<uint32_t>> slots_;
    RawBuffer<Slot<uint64_t>> wideSlots_;
    bool wide_ = false;
    uint64_t mask_ = 0;
};
