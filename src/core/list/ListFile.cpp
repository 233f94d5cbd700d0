#include "core/list/ListFile.h"

#include "core/list/AddressValidation.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-1252 at 0x80-0x9F; the five unassigned bytes keep their Latin-1
// value, as does everything from 0xA0 on.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const unsigned char* p, qsizetype n) {
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

QString DecodeCp1252(const unsigned char* p, qsizetype n) {
    QString out(n, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        dst[i] = (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : char16_t(c);
    }
    return out;
}

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

// Splits bytes into lines (CR LF, lone CR, lone LF) across any number of
// chunks and turns every valid line into a normalised entry.
class ListParser {
public:
    ListParser(bool reportProgress, const CountProgress& progress)
        : reportProgress_(reportProgress && progress), progress_(progress) {}

    void Feed(const char* data, qsizetype len) {
        const char* p = data;
        const char* end = data + len;
        if (skipLF_ && p < end) {
            if (*p == '\n')
                ++p;
            skipLF_ = false;
        }
        const char* start = p;
        while (p < end) {
            const char c = *p;
            if (c != '\n' && c != '\r') {
                ++p;
                continue;
            }
            EndLine(start, p);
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
        }
        if (start < end)
            carry_.append(start, end - start);
    }

    // The last line needs no line end.
    void Finish() {
        if (!carry_.isEmpty()) {
            Line(carry_.constData(), carry_.size());
            carry_.clear();
        }
    }

    EntryStore entries;

private:
    void EndLine(const char* begin, const char* end) {
        if (carry_.isEmpty()) {
            Line(begin, end - begin);
        } else {
            carry_.append(begin, end - begin);
            Line(carry_.constData(), carry_.size());
            carry_.clear();
        }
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
        if (n == 0 || !std::memchr(p, '@', size_t(n)) || !std::memchr(p, '.', size_t(n)))
            return;
        while (n > 0 && IsBlankByte(p[0])) {
            ++p;
            --n;
        }
        while (n > 0 && IsBlankByte(p[n - 1]))
            --n;

        // Most lines are ASCII: lower them straight into the store.
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            lowered_.resize(n);
            char* dst = lowered_.data();
            for (qsizetype i = 0; i < n; ++i) {
                const char c = p[i];
                dst[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            }
            entries.Append(QByteArrayView(lowered_.constData(), n));
        } else {
            entries.Append(QStringView(DecodeListLine(QByteArrayView(p, n)).toLower()));
        }
        if (reportProgress_ && entries.Count() % 10 == 0)
            progress_(entries.Count());
    }

    QByteArray carry_;
    QByteArray lowered_;
    bool skipLF_ = false;
    bool firstLine_ = true;
    bool reportProgress_;
    const CountProgress& progress_;
};

// Sorts the parsed entries into list order. Without the duplicate filter
// every valid line counts, and the parser has already reported progress.
void FinishRead(ListReadResult& result, ListParser& parser, bool filterDuplicates,
                const CountProgress& progress) {
    InsertSortedMany(result.entries, std::move(parser.entries), filterDuplicates,
                     filterDuplicates ? progress : CountProgress());
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Tr(const char* text) {
    return QCoreApplication::translate("ListFile", text);
}

} // namespace

QString DecodeListLine(QByteArrayView line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    if (IsValidUtf8(p, line.size())) {
        // Keep a U+FEFF at the start of a line (fromUtf8 would drop it); only
        // the one at the start of the file is a byte order mark.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless |
                                   QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(line);
    }
    return DecodeCp1252(p, line.size());
}

ListReadResult ParseListBytes(QByteArrayView data, bool filterDuplicates,
                              const CountProgress& progress) {
    ListReadResult result;
    ListParser parser(!filterDuplicates, progress);
    parser.Feed(data.data(), data.size());
    parser.Finish();
    FinishRead(result, parser, filterDuplicates, progress);
    return result;
}

ListReadResult ReadListFile(const QString& path, bool filterDuplicates,
                            const CountProgress& progress) {
    ListReadResult result;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    int error = 0;
    if (fd < 0)
        error = errno;
    else if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    if (error != 0) {
        if (fd >= 0)
            ::close(fd);
        result.status = error == ENOENT ? ListReadResult::NotFound : ListReadResult::OpenFailed;
        result.errorNumber = error;
        result.errorDescription = SystemReason(error);
        return result;
    }

    ListParser parser(!filterDuplicates, progress);
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    bool reserved = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(kChunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // end of file, or a read error: keep what was read
        parser.Feed(buffer.constData(), got);
        total += got;
        if (!reserved && S_ISREG(st.st_mode) && st.st_size > total) {
            // Size the entry vector from the first chunk's density so that it
            // does not grow by doubling through a large file.
            reserved = true;
            // The same for the bytes: the store holds each kept line with CR LF.
            const double perByte = double(parser.entries.Count()) / double(total);
            const double bytesPerByte =
                double(parser.entries.StartOf(parser.entries.Count())) / double(total);
            parser.entries.Reserve(qsizetype(perByte * double(st.st_size) * 1.02) + 16,
                                   qsizetype(bytesPerByte * double(st.st_size) * 1.02) + 4096);
        }
    }
    ::close(fd);
    parser.Finish();
    FinishRead(result, parser, filterDuplicates, progress);
    return result;
}

QByteArray FormatListFile(const EntryStore& entries) {
    if (entries.IsEmpty())
        return QByteArrayLiteral("\r\n");
    return entries.Image().toByteArray();
}

ListWriteResult WriteListFile(const QString& path, const EntryStore& entries) {
    ListWriteResult result;
    auto fail = [&](const char* what, int error, const QString& reason) {
        result.ok = false;
        result.errorNumber = error != 0 ? error : EIO;
        // The system's own words when errno tells the cause; Qt's text otherwise.
        result.errorDescription = Tr(what).arg(
            path, error != 0 || reason.isEmpty() ? SystemReason(result.errorNumber) : reason);
        return result;
    };

    // The store already is the file image: write it as it stands.
    const QByteArrayView data = entries.IsEmpty() ? QByteArrayView("\r\n", 2) : entries.Image();
    QSaveFile file(path);
    errno = 0;
    // Unbuffered: with a write buffer, Qt 6.4 loses an error of the final
    // flush and commit() would replace the old file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be created: %2"), errno,
                    file.errorString());
    errno = 0;
    if (file.write(data.data(), data.size()) != data.size() || !file.flush()) {
        const int error = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be written: %2"), error,
                    reason);
    }
    errno = 0;
    if (!file.commit())
        return fail(QT_TRANSLATE_NOOP("ListFile", "The file %1 could not be saved: %2"), errno,
                    file.errorString());
    return result;
}
