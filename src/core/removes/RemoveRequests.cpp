#include "core/removes/RemoveRequests.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/list/ListFile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls line(begin, end) for every line of `text` (CR LF, lone CR, lone LF);
// the end of the text ends the last line.
template <class Char, class Fn> void ForEachLine(const Char* text, qsizetype size, Fn&& line) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != Char('\r') && text[i] != Char('\n'))
            continue;
        line(start, i);
        if (text[i] == Char('\r') && i + 1 < size && text[i + 1] == Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        line(start, size);
}

bool IsAscii(const QString& s) {
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

std::vector<QString> SplitRemoveFile(QByteArrayView bytes) {
    std::vector<QString> lines;
    const bool le = bytes.startsWith("\xFF\xFE");
    if (le || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes.sliced(2));
        ForEachLine(text.utf16(), text.size(),
                    [&](qsizetype b, qsizetype e) { lines.push_back(text.mid(b, e - b)); });
        return lines;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    ForEachLine(bytes.data(), bytes.size(), [&](qsizetype b, qsizetype e) {
        lines.push_back(DecodeListLine(bytes.sliced(b, e - b)));
    });
    return lines;
}

RemoveFileRead ReadRemoveFile(const QString& path) {
    RemoveFileRead result;
    auto fail = [&result](int error) {
        result.status = RemoveFileRead::OpenFailed;
        result.errorNumber = error;
        result.errorDescription = QString::fromLocal8Bit(std::strerror(error));
        return result;
    };
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // Non-blocking, so that a FIFO does not wait for a writer.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    const int statError = ::fstat(fd, &st) != 0 ? errno
                          : S_ISDIR(st.st_mode) ? EISDIR
                          : S_ISREG(st.st_mode) ? 0
                                                : EINVAL;
    if (statError != 0) {
        ::close(fd);
        return fail(statError);
    }
    QByteArray bytes;
    try {
        bytes.reserve(qsizetype(st.st_size));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // What was read is processed; the failure is reported.
                result.errorNumber = errno;
                result.errorDescription = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, qsizetype(got));
        }
        ::close(fd);
        result.lines = SplitRemoveFile(bytes);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        result.lines.clear();
        result.errorNumber = ENOMEM;
        result.errorDescription = QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
    return result;
}

// ---- matching ----

RemoveMatcher::RemoveMatcher(const EntryStore& list) {
    Restart(list);
}

void RemoveMatcher::Restart(const EntryStore& list) {
    list_ = &list;
    flags_.assign(size_t(list.Count()), 0);
    flagged_ = 0;
}

std::pair<qsizetype, qsizetype> RemoveMatcher::EqualRange(const QString& address) const {
    const EntryStore& list = *list_;
    const qsizetype first = LowerBoundIn(list, address);
    // ASCII text compares on the entries' bytes; other text as text.
    const bool ascii = IsAscii(address);
    const QByteArray latin = ascii ? address.toLatin1() : QByteArray();
    qsizetype last = first;
    while (last < list.Count() &&
           (ascii ? CompareAddresses(list.Utf8At(last), QByteArrayView(latin))
                  : CompareAddresses(list.At(last), address)) == 0)
        ++last;
    return {first, last};
}

qsizetype RemoveMatcher::RemoveEqual(const QString& address) {
    const auto [first, last] = EqualRange(address);
    qsizetype removed = 0;
    for (qsizetype i = first; i < last; ++i) {
        if (!flags_[size_t(i)]) {
            flags_[size_t(i)] = 1;
            ++removed;
        }
    }
    flagged_ += removed;
    return removed;
}

bool RemoveMatcher::RemoveFirstEqual(const QString& address) {
    const auto [first, last] = EqualRange(address);
    for (qsizetype i = first; i < last; ++i) {
        if (!flags_[size_t(i)]) {
            flags_[size_t(i)] = 1;
            ++flagged_;
            return true;
        }
    }
    return false;
}

std::vector<QString> RemoveMatcher::FindSimilarAddresses(const QString& address) const {
    std::vector<QString> similar;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return similar;
    AddSimilar(address.left(at), similar);
    AddSimilar(address.mid(at + 1), similar);
    return similar;
}

void RemoveMatcher::AddSimilar(const QString& part, std::vector<QString>& out) const {
    const EntryStore& list = *list_;
    const qsizetype n = list.Count();
    // The first entry beginning with the text: the entries that do follow
    // the place the text sorts at, so the first one left there decides.
    qsizetype first = LowerBoundIn(list, part);
    while (first < n && flags_[size_t(first)])
        ++first;
    if (first == n || !list.At(first).startsWith(part, Qt::CaseInsensitive))
        return;
    out.push_back(list.At(first));

    // Every later entry that contains the text, exact case. In UTF-8 that is
    // a byte search over the list's image; a match must lie inside one entry.
    const QByteArray needle = part.toUtf8();
    const bool bytesExact = QString::fromUtf8(needle) == part; // no unpaired surrogates
    if (needle.isEmpty() || !bytesExact) {
        for (qsizetype k = first + 1; k < n; ++k)
            if (!flags_[size_t(k)] && (needle.isEmpty() || list.At(k).contains(part)))
                out.push_back(list.At(k));
        return;
    }
    const QByteArrayView image = list.Image();
    const char* data = image.data();
    const size_t end = size_t(image.size());
    size_t pos = list.StartOf(first + 1);
    qsizetype cursor = first + 1;
    while (pos < end) {
        const void* hit =
            ::memmem(data + pos, end - pos, needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        const size_t h = size_t(static_cast<const char*>(hit) - data);
        const qsizetype k = list.EntryAtOffset(h, cursor);
        cursor = k;
        const size_t contentEnd = list.StartOf(k + 1) - 2;
        if (h + size_t(needle.size()) > contentEnd) {
            pos = h + 1;
            continue;
        }
        if (!flags_[size_t(k)])
            out.push_back(list.At(k));
        pos = list.StartOf(k + 1);
    }
}

// ---- the run ----

qsizetype ProcessRemoveRequests(const std::vector<QString>& requests, const RemoveRequestRun& run) {
    AddressListModel& list = *run.list;
    const qsizetype before = list.Count();
    RemoveMatcher matcher(list.Store());
    // The list drops what the matcher took off, in one pass.
    auto apply = [&] {
        if (matcher.FlaggedCount() == 0)
            return;
        if (run.removed) {
            std::vector<QString> entries;
            entries.reserve(size_t(matcher.FlaggedCount()));
            const std::vector<char>& flags = matcher.Flags();
            for (size_t i = 0; i < flags.size(); ++i)
                if (flags[i])
                    entries.push_back(list.Store().At(qsizetype(i)));
            run.removed(entries);
        }
        list.RemoveFlagged(matcher.Flags());
        matcher.Restart(list.Store());
    };
    const auto n = qsizetype(requests.size());
    std::atomic<bool> stop{false};
    qsizetype next = 0;
    QString shown;
    auto showProgress = [&](qsizetype number) {
        if (!run.progressText)
            return;
        const QString text = run.progressText(number);
        if (text != shown) {
            shown = text;
            SetStatusText(text);
        }
    };
    while (next < n) {
        if (run.stopOnCancel && App().CancelRequested)
            stop = true;
        if (stop)
            break;
        std::atomic<qsizetype> at{next};
        qsizetype asking = -1;
        std::vector<QString> similar;
        // Until the end, or up to the next request that offers similar
        // entries, aside.
        run.scope->RunAside(
            [&] {
                for (qsizetype i = next; i < n; ++i) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    at.store(i, std::memory_order_relaxed);
                    const QString& request = requests[size_t(i)];
                    if (request.isEmpty() || matcher.RemoveEqual(request) > 0)
                        continue;
                    similar = matcher.FindSimilarAddresses(request);
                    if (!similar.empty()) {
                        asking = i;
                        return;
                    }
                }
            },
            [&] {
                if (run.stopOnCancel && App().CancelRequested)
                    stop = true;
                showProgress(at.load(std::memory_order_relaxed) + 1);
            });
        if (asking < 0)
            break;
        // The window shows the list as it is while the user chooses.
        apply();
        showProgress(asking + 1);
        run.scope->RestorePointer();
        const std::vector<QString> chosen =
            run.chooseSimilar ? run.chooseSimilar(requests[size_t(asking)], std::move(similar))
                              : std::vector<QString>();
        run.scope->ShowWaitPointer();
        for (const QString& entry : chosen)
            matcher.RemoveFirstEqual(entry);
        next = asking + 1;
    }
    apply();
    return before - list.Count();
}
