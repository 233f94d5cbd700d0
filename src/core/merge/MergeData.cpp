/*
 * Reads a data file whole, works out its encoding and parses it into a CsvTable, in the file's own
 * buffer when it is UTF-8, then indexes the table by address. FromTable runs the steps in order:
 * it rejects a header with no column name, finds the address column, then builds the index, which
 * reads its keys from that column. The index is an open-addressing table of row numbers. RowOf
 * trims and hashes an address the same way the index was built, then probes the table.
 */
#include "core/merge/MergeData.h"

#include "core/base/FileParts.h"
#include "core/base/TextDecoding.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

#include <QFile>
#include <QObject>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Folds the high bits into the low ones, because the slot comes from the low bits and the
    // stored check from the high 32.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// A hash that agrees with CompareAddresses: ASCII letters lowered, text
// beyond ASCII case-folded first (to the same bytes where it folds to ASCII).
uint64_t AddressHash(QByteArrayView key) {
    // FNV-1a over the key's bytes with ASCII letters lowered, so "A" (0x41) hashes as "a" (0x61).
    uint64_t h = 1469598103934665603ULL;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        // At the first byte beyond ASCII the hash starts over on the whole key, case-folded.
        // Folding lowers ASCII letters too, so the bytes before that point come out as they would
        // have.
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

// The file's table: its bytes parsed where they are when they are UTF-8 (a
// byte order mark skipped), else converted to UTF-8 first.
CsvTable ParseFile(RawBuffer<char> bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // UTF-16 is decoded without its two-byte mark and re-encoded to UTF-8, which makes a new copy
    // to parse.
    if (view.startsWith("\xFF\xFE") || view.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(view.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE);
        return CsvTable::Parse(QString(decoder(view.sliced(2))).toUtf8());
    }
    // A UTF-8 mark is skipped by starting the parse at byte 3, so nothing is copied.
    const size_t bom = view.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (IsWellFormedUtf8(view.sliced(qsizetype(bom))))
        return CsvTable::ParseInPlace(std::move(bytes), bom);
    // Anything that is not well-formed UTF-8 is read as Windows-1252 and re-encoded, which costs a
    // copy.
    return CsvTable::Parse(DecodeWindows1252(view).toUtf8());
}

// The whole file; raises MergeError.
RawBuffer<char> ReadWhole(const QString& path) {
    const auto failed = [&path](int error) {
        return MergeError(QObject::tr("The data file %1 could not be read: %2")
                              .arg(path, QString::fromLocal8Bit(strerror(error))));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failed(errno);
    // Room for the whole file and one byte more, so that its end shows at
    // once; a file that grows meanwhile gets more.
    RawBuffer<char> bytes;
    struct stat st {};
    // A regular 1000-byte file gets 1001 bytes: the first read returns 1000 and the second returns
    // 0, with no growth. A pipe, or a failed fstat, starts at 64 KiB.
    bytes.resize(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) + 1 : 65536);
    size_t used = 0;
    for (;;) {
        // A full buffer grows by half plus 64 KiB: 65536 bytes become 163840.
        if (used == bytes.size())
            bytes.resize(used + used / 2 + 65536);
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            throw failed(error);
        }
        if (n == 0)
            break;
        used += size_t(n);
    }
    ::close(fd);
    // Shrinks the buffer to the bytes actually read, dropping the spare byte.
    bytes.resize(used);
    return bytes;
}

} // namespace

std::shared_ptr<const MergeData> MergeData::ReadFile(const QString& path) {
    // GetFilePart's result is the name used in error texts.
    return FromTable(ParseFile(ReadWhole(path)), GetFilePart(path));
}

std::shared_ptr<const MergeData> MergeData::FromBytes(QByteArrayView bytes, const QString& name) {
    // Copied because ParseFile may parse in place, writing fields over its buffer.
    RawBuffer<char> copy;
    copy.Append(bytes.data(), size_t(bytes.size()));
    return FromTable(ParseFile(std::move(copy)), name);
}

std::shared_ptr<const MergeData> MergeData::FromTable(CsvTable table, const QString& name) {
    auto data = std::make_shared<MergeData>();
    data->table_ = std::move(table);
    bool named = false;
    // A header whose names are all empty counts as empty, for example an empty file or a first
    // line of only separators.
    for (const QString& c : data->table_.Columns())
        named = named || !c.isEmpty();
    if (!named)
        throw MergeError(
            QObject::tr("The data file %1 is empty: its first line should name the columns.")
                .arg(name));
    // Must come before BuildIndex, since KeyOf reads addressColumn_.
    data->FindAddressColumn(name);
    data->BuildIndex();
    return data;
}

qsizetype MergeData::ColumnNamed(const QString& name) const {
    const QStringList& columns = table_.Columns();
    // Only the wanted name needs trimming, because the table trims column names. Empty names are
    // skipped, so a blank name matches nothing.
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
    // Slots hold row + 1 with 0 for free, so 32 bits serve only while every row + 1 fits in them.
    wide_ = uint64_t(table_.RowCount()) >= UINT32_MAX;
    if (wide_)
        BuildIndexIn(wideSlots_);
    else
        BuildIndexIn(slots_);
}

template <typename Slots> void MergeData::BuildIndexIn(Slots& slots) {
    using Row = decltype(slots[0].row);
    const qsizetype rows = table_.RowCount();
    // The size is a power of two of at least 16 and at least twice the rows. For 100 rows it is
    // 256, so at least half the slots stay free and every probe reaches a free slot.
    uint64_t size = 16;
    while (size < uint64_t(rows) * 2)
        size *= 2;
    slots.resize(size);
    // All zeros marks every slot free.
    std::memset(static_cast<void*>(slots.data()), 0, size * sizeof(slots[0]));
    mask_ = size - 1;
    // A batch of rows at a time: their slots are fetched from memory
    // together rather than one after the other.
    constexpr qsizetype kBatch = 16;
    uint64_t hashes[kBatch];
    for (qsizetype first = 0; first < rows; first += kBatch) {
        const qsizetype n = std::min(kBatch, rows - first);
        for (qsizetype k = 0; k < n; ++k) {
            // Hashes a batch first and prefetches each home slot, so the inserts below find those
            // slots in cache.
            hashes[k] = AddressHash(KeyOf(first + k));
            __builtin_prefetch(&slots[hashes[k] & mask_]);
        }
        for (qsizetype k = 0; k < n; ++k) {
            const QByteArrayView key = KeyOf(first + k);
            // Rows with a blank address are not indexed and are never found.
            if (key.isEmpty())
                continue;
            // The first row with an address wins; later ones are only counted.
            if (FindIn(slots, key, hashes[k]) >= 0) {
                ++duplicates_;
                continue;
            }
            uint64_t i = hashes[k] & mask_;
            // Linear probing: take the next slot, wrapping at the end, until one is free.
            while (slots[i].row != 0)
                i = (i + 1) & mask_;
            slots[i] = {uint32_t(hashes[k] >> 32), Row(first + k + 1)};
        }
    }
}

template <typename Slots>
qsizetype MergeData::FindIn(const Slots& slots, QByteArrayView key, uint64_t hash) const {
    const auto upper = uint32_t(hash >> 32);
    for (uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
        const auto& slot = slots[i];
        if (slot.row == 0)
            return -1;
        // The stored upper 32 bits skip CompareAddresses for nearly every other address. The slot
        // holds row + 1, so 1 is taken off.
        if (slot.hash == upper && CompareAddresses(key, KeyOf(qsizetype(slot.row - 1))) == 0)
            return qsizetype(slot.row - 1);
    }
}

qsizetype MergeData::Find(QByteArrayView key, uint64_t hash) const {
    return wide_ ? FindIn(wideSlots_, key, hash) : FindIn(slots_, key, hash);
}

qsizetype MergeData::RowOf(QStringView address) const {
    // Trimmed like KeyOf. A blank address returns -1 without probing.
    const QStringView trimmed = TrimBlanks(address);
    if (trimmed.isEmpty())
        return -1;
    // An ASCII address, the usual kind, is looked up without a copy on the heap.
    QVarLengthArray<char, 128> ascii;
    for (const QChar c : trimmed) {
        // Past ASCII the key becomes a UTF-8 copy on the heap. Below it, each character is its own
        // single UTF-8 byte.
        if (c.unicode() >= 0x80) {
            const QByteArray key = trimmed.toUtf8();
            return Find(key, AddressHash(key));
        }
        ascii.append(char(c.unicode()));
    }
    const QByteArrayView key(ascii.data(), ascii.size());
    return Find(key, AddressHash(key));
}
