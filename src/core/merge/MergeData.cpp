#include "core/merge/MergeData.h"

#include "core/base/FileParts.h"
#include "core/base/TextDecoding.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

#include <QFile>
#include <QObject>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView TrimBlanks(QByteArrayView b) {
    while (!b.isEmpty() && IsBlankByte(b.front()))
        b = b.sliced(1);
    while (!b.isEmpty() && IsBlankByte(b.back()))
        b.chop(1);
    return b;
}

QStringView TrimBlanks(QStringView s) {
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

// Spreads a hash's bits over all of its bits (the table uses the low ones).
uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// A hash that agrees with CompareAddresses: ASCII letters lowered, text
// beyond ASCII case-folded first (to the same bytes where it folds to ASCII).
uint64_t AddressHash(QByteArrayView key) {
    uint64_t h = 1469598103934665603ULL;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const QByteArray folded =
                QString::fromUtf8(key).toCaseFolded().toUtf8();
            h = 1469598103934665603ULL;
            for (const char f : folded)
                h = (h ^ static_cast<unsigned char>(f)) * 1099511628211ULL;
            return Mix(h);
        }
        h = (h ^ (u >= 'A' && u <= 'Z' ? u + 32 : u)) * 1099511628211ULL;
    }
    return Mix(h);
}

// The file's table: its bytes parsed as they are when they are UTF-8 (a
// byte order mark skipped), else converted to UTF-8 first.
CsvTable ParseFile(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        return CsvTable::Parse(QString(decoder(bytes.sliced(2))).toUtf8());
    }
    if (IsWellFormedUtf8(bytes))
        return CsvTable::Parse(bytes);
    return CsvTable::Parse(DecodeWindows1252(bytes).toUtf8());
}

} // namespace

std::shared_ptr<const MergeData> MergeData::ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MergeError(QObject::tr("The data file %1 could not be read: %2")
                             .arg(path, f.errorString()));
    const qint64 size = f.size();
    if (size > 0) {
        // Mapped rather than copied: a large file is read once.
        if (uchar* map = f.map(0, size)) {
            auto data = FromBytes(QByteArrayView(reinterpret_cast<const char*>(map), size),
                                  GetFilePart(path));
            f.unmap(map);
            return data;
        }
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw MergeError(QObject::tr("The data file %1 could not be read: %2")
                             .arg(path, f.errorString()));
    return FromBytes(bytes, GetFilePart(path));
}

std::shared_ptr<const MergeData> MergeData::FromBytes(QByteArrayView bytes, const QString& name) {
    auto data = std::make_shared<MergeData>();
    data->table_ = ParseFile(bytes);
    bool named = false;
    for (const QString& c : data->table_.Columns())
        named = named || !c.isEmpty();
    if (!named)
        throw MergeError(
            QObject::tr("The data file %1 is empty: its first line should name the columns.")
                .arg(name));
    data->FindAddressColumn(name);
    data->BuildIndex();
    return data;
}

qsizetype MergeData::ColumnNamed(const QString& name) const {
    const QStringList& columns = table_.Columns();
    const QStringView wanted = TrimBlanks(QStringView(name));
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (!columns[i].isEmpty() && wanted.compare(columns[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void MergeData::FindAddressColumn(const QString& name) {
    addressColumn_ = ColumnNamed(QStringLiteral("email"));
    if (addressColumn_ >= 0)
        return;
    for (qsizetype c = 0; c < table_.ColumnCount(); ++c) {
        bool any = false, all = true;
        for (qsizetype r = 0; r < table_.RowCount() && all; ++r) {
            const QByteArrayView v = TrimBlanks(table_.Field(r, c));
            if (v.isEmpty())
                continue;
            any = true;
            all = v.contains('@') && v.contains('.');
        }
        if (any && all) {
            addressColumn_ = c;
            return;
        }
    }
    throw MergeError(QObject::tr("The data file %1 has no column of e-mail addresses: name the "
                                 "column of the addresses \"email\" in its first line.")
                         .arg(name));
}

QByteArrayView MergeData::KeyOf(qsizetype row) const {
    return TrimBlanks(table_.Field(row, addressColumn_));
}

void MergeData::BuildIndex() {
    const qsizetype rows = table_.RowCount();
    uint64_t size = 16;
    while (size < uint64_t(rows) * 2)
        size *= 2;
    slots_.resize(size);
    std::memset(static_cast<void*>(slots_.data()), 0, size * sizeof(Slot));
    mask_ = size - 1;
    // A batch of rows at a time: their slots are fetched from memory
    // together rather than one after the other.
    constexpr qsizetype kBatch = 16;
    uint64_t hashes[kBatch];
    for (qsizetype first = 0; first < rows; first += kBatch) {
        const qsizetype n = std::min(kBatch, rows - first);
        for (qsizetype k = 0; k < n; ++k) {
            hashes[k] = AddressHash(KeyOf(first + k));
            __builtin_prefetch(&slots_[hashes[k] & mask_]);
        }
        for (qsizetype k = 0; k < n; ++k) {
            const QByteArrayView key = KeyOf(first + k);
            if (key.isEmpty())
                continue;
            if (Find(key, hashes[k]) >= 0) {
                ++duplicates_;
                continue;
            }
            uint64_t i = hashes[k] & mask_;
            while (slots_[i].row != 0)
                i = (i + 1) & mask_;
            slots_[i] = {hashes[k], uint64_t(first + k) + 1};
        }
    }
}

qsizetype MergeData::Find(QByteArrayView key, uint64_t hash) const {
    for (uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.row == 0)
            return -1;
        if (slot.hash == hash && CompareAddresses(key, KeyOf(qsizetype(slot.row - 1))) == 0)
            return qsizetype(slot.row - 1);
    }
}

qsizetype MergeData::RowOf(QStringView address) const {
    const QByteArray key = TrimBlanks(address).toUtf8();
    if (key.isEmpty())
        return -1;
    return Find(key, AddressHash(key));
}
