#include "core/list/ListFile.h"

#include "core/base/EventPump.h"
#include "core/base/LineEnds.h"
#include "core/base/TextDecoding.h"
#include "core/list/AddressValidation.h"
#include "core/list/SortKey.h"
#include "core/list/SortedRuns.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

constexpr uint64_t kByteOnes = 0x0101010101010101ULL;
constexpr uint64_t kByteHighs = 0x8080808080808080ULL;

// Whether any byte of `w` is `c`.
inline bool WordHasByte(uint64_t w, char c) {
    const uint64_t x = w ^ (kByteOnes * static_cast<unsigned char>(c));
    return ((x - kByteOnes) & ~x & kByteHighs) != 0;
}

// What a line's bytes hold, read a word at a time.
struct LineBytes {
    bool at = false;
    bool dot = false;
    bool ascii = true;
};

LineBytes ScanLine(const char* p, qsizetype n) {
    LineBytes found;
    uint64_t high = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        high |= w;
        found.at = found.at || WordHasByte(w, '@');
        found.dot = found.dot || WordHasByte(w, '.');
    }
    if (i < n) {
        uint64_t w = 0; // padded with NULs, which are none of the bytes looked for
        std::memcpy(&w, p + i, size_t(n - i));
        high |= w;
        found.at = found.at || WordHasByte(w, '@');
        found.dot = found.dot || WordHasByte(w, '.');
    }
    found.ascii = (high & kByteHighs) == 0;
    return found;
}

// Copies ASCII bytes with A-Z lowered.
void CopyLoweredAscii(char* dst, const char* p, qsizetype n) {
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = LowerAsciiWord(w);
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < n; ++i) {
        const char c = p[i];
        dst[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
}

// A line longer than this is not kept in memory while it is read: the
// reader notes where it starts and reads it again from the file at its end,
// only when it turns out to be an address. A run of a sparse file's hole
// inside such a line costs nothing.
constexpr qsizetype kLongLineBytes = qsizetype(4) << 20;

// Splits bytes into lines (CR LF, lone CR, lone LF) across any number of
// chunks and turns every valid line into a normalised entry. Throws
// std::bad_alloc when the entries would pass `memoryLimit` bytes.
class ListParser {
public:
    ListParser(bool filterDuplicates, const CountProgress& progress, uint64_t memoryLimit)
        : entries(filterDuplicates), reportProgress_(!filterDuplicates && progress),
          progress_(progress), memoryLimit_(memoryLimit) {}

    // Lines longer than kLongLineBytes are read again from `fd` (a regular
    // file whose offsets are those of the bytes fed), instead of being held.
    void ReadLongLinesFrom(int fd) { fd_ = fd; }

    void Feed(const char* data, qsizetype len) {
        const char* p = data;
        const char* end = data + len;
        const uint64_t base = pos_;
        pos_ += uint64_t(len);
        if (skipLF_ && p < end) {
            if (*p == '\n') {
                ++p;
                lineStart_ = base + 1;
            }
            skipLF_ = false;
        }
        const char* start = p;
        while (p < end) {
            p = FindLineEnd(p, end);
            if (p == end)
                break;
            const char c = *p;
            EndLine(start, p, base + uint64_t(p - data));
            ++p;
            if (c == '\r') {
                if (p < end) {
                    if (*p == '\n')
                        ++p;
                } else {
                    skipLF_ = true;
                }
            }
            start = p;
            lineStart_ = base + uint64_t(p - data);
        }
        if (start < end)
            Extend(start, end - start);
    }

    // `len` NUL bytes that the file holds as a hole.
    void FeedHole(uint64_t len) {
        if (len == 0)
            return;
        pos_ += len;
        skipLF_ = false;
        if (longLine_)
            return;
        if (fd_ >= 0 && carry_.size() + len > uint64_t(kLongLineBytes)) {
            StartLongLine();
            return;
        }
        CheckMemory(carry_.size() + len);
        carry_.resize(carry_.size() + size_t(len));
        std::memset(carry_.data() + carry_.size() - len, 0, size_t(len));
    }

    // The last line needs no line end.
    void Finish() {
        if (longLine_) {
            EndLongLine(pos_);
        } else if (!carry_.empty()) {
            Line(carry_.data(), qsizetype(carry_.size()));
            ReleaseIfLarge(carry_);
        }
        carry_.resize(0);
    }

    // The valid lines, put into the list's order as they come.
    SortedRunBuilder entries;

private:
    void EndLine(const char* begin, const char* end, uint64_t endOffset) {
        if (longLine_) {
            NoteLongLineBytes(begin, end - begin);
            EndLongLine(endOffset);
        } else if (carry_.empty()) {
            Line(begin, end - begin);
        } else {
            Extend(begin, end - begin);
            if (longLine_) {
                EndLongLine(endOffset);
            } else {
                Line(carry_.data(), qsizetype(carry_.size()));
                ReleaseIfLarge(carry_);
                carry_.resize(0);
            }
        }
    }

    // Adds bytes to the unfinished line.
    void Extend(const char* p, qsizetype n) {
        if (longLine_) {
            NoteLongLineBytes(p, n);
            return;
        }
        if (fd_ >= 0 && qsizetype(carry_.size()) + n > kLongLineBytes) {
            StartLongLine();
            NoteLongLineBytes(p, n);
            return;
        }
        CheckMemory(carry_.size() + size_t(n));
        carry_.Append(p, size_t(n));
    }

    void StartLongLine() {
        longLine_ = true;
        NoteLongLineBytes(carry_.data(), qsizetype(carry_.size()));
        carry_.Free();
    }

    void NoteLongLineBytes(const char* p, qsizetype n) {
        if (n <= 0)
            return;
        longAt_ = longAt_ || std::memchr(p, '@', size_t(n));
        longDot_ = longDot_ || std::memchr(p, '.', size_t(n));
    }

    // A long line ends at `endOffset`: only an address is read back.
    void EndLongLine(uint64_t endOffset) {
        const bool valid = longAt_ && longDot_;
        longLine_ = longAt_ = longDot_ = false;
        if (!valid) {
            firstLine_ = false;
            return;
        }
        const uint64_t length = endOffset - lineStart_;
        CheckMemory(length);
        RawBuffer<char> line;
        line.resize(size_t(length));
        uint64_t got = 0;
        while (got < length) {
            const size_t piece = size_t(std::min<uint64_t>(length - got, uint64_t(kLongLineBytes)));
            const ssize_t n = ::pread(fd_, line.data() + got, piece, off_t(lineStart_ + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the file shrank or failed: keep what was read
            got += uint64_t(n);
            DoEvents();
        }
        Line(line.data(), qsizetype(got));
    }

    void CheckMemory(uint64_t more) const {
        if (entries.HeldBytes() + more > memoryLimit_)
            throw std::bad_alloc();
    }

    static void ReleaseIfLarge(RawBuffer<char>& buffer) {
        if (buffer.size() > (size_t(1) << 20))
            buffer.Free();
    }

    void Line(const char* p, qsizetype n) {
        if (firstLine_) {
            firstLine_ = false;
            if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                p += 3;
                n -= 3;
            }
        }
        // IsValidAddress on the untrimmed line: "@" and "." are single bytes
        // in both encodings, and a non-empty line never decodes to nothing.
        // Blanks are ASCII, so trimming does not change what the scan found.
        const LineBytes found = ScanLine(p, n);
        if (n == 0 || !found.at || !found.dot)
            return;
        while (n > 0 && IsBlankByte(p[0])) {
            ++p;
            --n;
        }
        while (n > 0 && IsBlankByte(p[n - 1]))
            --n;

        // The limit is looked at for long lines and every 1024 entries.
        if (n > 4096 || (entries.Count() & 1023) == 0)
            CheckMemory(6 * uint64_t(n));
        if (found.ascii) {
            // Most lines are ASCII: lowered straight into the entries.
            entries.AddWritten(n, [p, n](char* dst) { CopyLoweredAscii(dst, p, n); });
        } else {
            entries.Add(QByteArrayView(DecodeListLine(QByteArrayView(p, n)).toLower().toUtf8()));
        }
        if (reportProgress_ && entries.Count() % 10 == 0)
            progress_(entries.Count());
    }

    RawBuffer<char> carry_;
    uint64_t pos_ = 0;       // offset of the next byte fed
    uint64_t lineStart_ = 0; // offset of the unfinished line's first byte
    int fd_ = -1;
    bool longLine_ = false;
    bool longAt_ = false;
    bool longDot_ = false;
    bool skipLF_ = false;
    bool firstLine_ = true;
    bool reportProgress_;
    const CountProgress& progress_;
    uint64_t memoryLimit_;
};

// Merges the sorted entries into the result. Without the duplicate filter
// every valid line counts, and the parser has already reported progress.
void FinishRead(ListReadResult& result, ListParser& parser, const CountProgress& progress) {
    result.entries = parser.entries.Finish(progress);
}

// What a list may take while it is read: half the machine's memory, and
// half the address space the process may use.
uint64_t DefaultReadMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t limit =
        pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) / 2 : uint64_t(1) << 32;
    struct rlimit as {};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min<uint64_t>(limit, uint64_t(as.rlim_cur) / 2);
    return limit;
}

uint64_t gReadMemoryLimit = 0; // 0: DefaultReadMemoryLimit()

uint64_t ReadMemoryLimit() {
    return gReadMemoryLimit != 0 ? gReadMemoryLimit : DefaultReadMemoryLimit();
}

// The encoding a byte order mark at the start of a file names.
enum class FileEncoding { Bytes, Utf16LE, Utf16BE };

FileEncoding EncodingOf(QByteArrayView start) {
    if (start.startsWith("\xFF\xFE"))
        return FileEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return FileEncoding::Utf16BE;
    return FileEncoding::Bytes;
}

// Feeds a UTF-16 file to the parser as UTF-8. Its byte order mark becomes
// the UTF-8 one, which the parser skips at the start of the file; an odd
// byte at the end is dropped.
class Utf16Feeder {
public:
    Utf16Feeder(FileEncoding encoding, ListParser& parser)
        : decoder_(encoding == FileEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                     : QStringConverter::Utf16BE,
                   QStringConverter::Flag::ConvertInitialBom),
          parser_(parser) {}
    void Feed(const char* data, qsizetype len) {
        const QString text = decoder_.decode(QByteArrayView(data, len));
        const QByteArray utf8 = text.toUtf8();
        parser_.Feed(utf8.constData(), utf8.size());
    }

private:
    QStringDecoder decoder_;
    ListParser& parser_;
};

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Tr(const char* text) {
    return QCoreApplication::translate("ListFile", text);
}

} // namespace

QString DecodeListLine(QByteArrayView line) {
    return DecodeUtf8OrWindows1252(line, LeadingBom::Keep);
}

ListReadResult ParseListBytes(QByteArrayView data, bool filterDuplicates,
                              const CountProgress& progress) {
    ListReadResult result;
    try {
        ListParser parser(filterDuplicates, progress, ReadMemoryLimit());
        const FileEncoding encoding = EncodingOf(data);
        if (encoding == FileEncoding::Bytes) {
            parser.Feed(data.data(), data.size());
        } else {
            Utf16Feeder feeder(encoding, parser);
            feeder.Feed(data.data(), data.size());
        }
        parser.Finish();
        FinishRead(result, parser, progress);
    } catch (const std::bad_alloc&) {
        result = ListReadResult();
        result.status = ListReadResult::OpenFailed;
        result.errorNumber = ENOMEM;
        result.errorDescription = SystemReason(ENOMEM);
    }
    return result;
}

namespace {

// Reads an open regular file into the parser. A sparse file's holes are
// not read: they are runs of NUL bytes, fed as such.
void ReadInto(ListParser& parser, int fd, const struct stat& st) {
    constexpr qsizetype kChunk = 1 << 20;
    RawBuffer<char> buffer;
    buffer.resize(size_t(kChunk));
    // Only a file with fewer blocks than its size has holes to skip.
    bool sparse = uint64_t(st.st_blocks) * 512 < uint64_t(st.st_size);
    std::optional<Utf16Feeder> utf16;
    parser.ReadLongLinesFrom(fd);
    uint64_t pos = 0;
    uint64_t dataEnd = sparse ? 0 : UINT64_MAX; // where the current run of data ends
    for (;;) {
        if (sparse && pos >= dataEnd) {
            const off_t data = ::lseek(fd, off_t(pos), SEEK_DATA);
            if (data < 0 && errno == ENXIO) { // a hole up to the end
                struct stat now {};
                const uint64_t size = ::fstat(fd, &now) == 0 ? uint64_t(now.st_size) : 0;
                parser.FeedHole(size > pos ? size - pos : 0);
                break;
            }
            if (data < 0) {
                sparse = false; // not supported here: read the holes
                dataEnd = UINT64_MAX;
            } else {
                parser.FeedHole(uint64_t(data) - pos);
                pos = uint64_t(data);
                const off_t hole = ::lseek(fd, data, SEEK_HOLE);
                dataEnd = hole > data ? uint64_t(hole) : UINT64_MAX;
            }
        }
        const size_t want = size_t(std::min<uint64_t>(uint64_t(kChunk), dataEnd - pos));
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // end of file, or a read error: keep what was read
        if (pos == 0) {
            const FileEncoding encoding = EncodingOf(QByteArrayView(buffer.data(), got));
            if (encoding != FileEncoding::Bytes) {
                utf16.emplace(encoding, parser);
                parser.ReadLongLinesFrom(-1); // its offsets are not the file's
                sparse = false;               // holes are read and decoded like the rest
                dataEnd = UINT64_MAX;
            }
        }
        if (utf16)
            utf16->Feed(buffer.data(), got);
        else
            parser.Feed(buffer.data(), got);
        pos += uint64_t(got);
        // A long run without addresses shows no progress: let the window
        // answer all the same.
        DoEvents();
    }
    parser.Finish();
}

} // namespace

void SetListReadMemoryLimit(uint64_t bytes) {
    gReadMemoryLimit = bytes;
}

ListReadResult ReadListFile(const QString& path, bool filterDuplicates,
                            const CountProgress& progress) {
    ListReadResult result;
    auto fail = [&result](int error) {
        result = ListReadResult();
        result.status = error == ENOENT ? ListReadResult::NotFound : ListReadResult::OpenFailed;
        result.errorNumber = error;
        result.errorDescription = SystemReason(error);
        return result;
    };
    // Only a regular file is a list: a folder, a device (/dev/zero behind a
    // link) or a FIFO (whose open would wait for a writer) is not opened.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    // The name may have changed hands since the first look.
    const int statError = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (statError != 0) {
        ::close(fd);
        return fail(statError);
    }

    try {
        ListParser parser(filterDuplicates, progress, ReadMemoryLimit());
        ReadInto(parser, fd, st);
        ::close(fd);
        fd = -1;
        FinishRead(result, parser, progress);
    } catch (const std::bad_alloc&) {
        // Out of memory: the load ends as a file that could not be opened,
        // with everything read so far given back.
        if (fd >= 0)
            ::close(fd);
        return fail(ENOMEM);
    }
    return result;
}

QByteArray FormatListFile(const EntryStore& entries) {
    if (entries.IsEmpty())
        return QByteArrayLiteral("\r\n");
    return entries.Image().toByteArray();
}

namespace {

// A save writes to a hidden file beside the list, "." + the list's name +
// this marker + six letters or digits, and renames it over the list when
// it is complete.
constexpr char kSaveMarker[] = ".rostrel-save-";
constexpr int kSaveSuffixLength = 6;

QByteArray SaveFilePrefix(const QByteArray& listName) {
    return '.' + listName + kSaveMarker;
}

bool IsSaveFileOf(const char* fileName, const QByteArray& prefix) {
    const qsizetype n = qsizetype(std::strlen(fileName));
    if (n != prefix.size() + kSaveSuffixLength ||
        std::memcmp(fileName, prefix.data(), prefix.size()))
        return false;
    return std::all_of(fileName + prefix.size(), fileName + n, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes what saves of this list that were killed before their rename left
// behind: our own regular files of the save file pattern that no running
// save holds (a save holds a lock on its file until it is renamed).
void RemoveLeftoverSaves(int dirFd, const QByteArray& listName) {
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    const QByteArray prefix = SaveFilePrefix(listName);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsSaveFileOf(entry->d_name, prefix))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

QByteArray RandomSuffix() {
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(kSaveSuffixLength, Qt::Uninitialized);
    for (char& c : suffix)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return suffix;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

ListWriteResult WriteListFile(const QString& path, const EntryStore& entries) {
    ListWriteResult result;
    auto fail = [&](const char* what, int error) {
        result.ok = false;
        result.errorNumber = error != 0 ? error : EIO;
        result.errorDescription = Tr(what).arg(path, SystemReason(result.errorNumber));
        return result;
    };
    const char* const kCreateFailed =
        QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be created: %2");
    const char* const kWriteFailed =
        QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be written: %2");
    const char* const kRenameFailed =
        QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be saved: %2");

    // Through a link, the file the link points to is replaced; the link stays.
    QFileInfo target(path);
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    const QByteArray targetPath = QFile::encodeName(target.filePath());
    const qsizetype slash = targetPath.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : targetPath.left(slash);
    const QByteArray name = targetPath.mid(slash + 1);

    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(kCreateFailed, errno);
    RemoveLeftoverSaves(dirFd, name);

    // The new file keeps the old one's permissions.
    struct stat old {};
    const bool hadOld = ::fstatat(dirFd, name.constData(), &old, 0) == 0 && S_ISREG(old.st_mode);
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = SaveFilePrefix(name) + RandomSuffix();
        fd = ::openat(dirFd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd < 0)
            continue;
        // Locked at once, so that another save's clean-up leaves it alone;
        // if one took it away in between, start again with another name.
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
            ::fstatat(dirFd, tempName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0) {
        const int error = errno;
        ::close(dirFd);
        return fail(kCreateFailed, error);
    }
    auto abandon = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dirFd, tempName.constData(), 0);
        ::close(dirFd);
        return fail(what, error);
    };
    if (hadOld)
        ::fchmod(fd, old.st_mode & 07777);

    // The store already is the file image: write it as it stands.
    const QByteArrayView data = entries.IsEmpty() ? QByteArrayView("\r\n", 2) : entries.Image();
    if (!WriteAll(fd, data.data(), size_t(data.size())) || ::fsync(fd) != 0)
        return abandon(kWriteFailed);
    if (::renameat(dirFd, tempName.constData(), dirFd, name.constData()) != 0)
        return abandon(kRenameFailed);
    ::close(fd);
    // The rename itself reaches the disk with the folder.
    const int syncFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (syncFd >= 0) {
        ::fsync(syncFd);
        ::close(syncFd);
    }
    ::close(dirFd);
    return result;
}
