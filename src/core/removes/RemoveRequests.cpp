#include "core/removes/RemoveRequests.h"

#include "core/base/AppState.h"
#include "core/base/LineEnds.h"
#include "core/base/Operation.h"
#include "core/base/ShownText.h"
#include "core/base/StatusText.h"
#include "core/base/TextDecoding.h"
#include "core/list/AddressList.h"
#include "core/list/ListFile.h"
#include "core/list/SortKey.h"

#include <QFile>
#include <QObject>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAscii(const QString& s) {
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

// Splits bytes fed in pieces into lines (CR LF, lone CR, lone LF) and adds
// each to the requests as a list file's line is read: UTF-8, or
// Windows-1252 when not well-formed UTF-8; the first line's UTF-8 byte
// order mark skipped. A line past kMaxRequestBytes keeps only its start.
class RequestLineSplitter {
public:
    explicit RequestLineSplitter(RemoveRequests& out) : out_(out) {}

    void Feed(const char* data, qsizetype len) {
        const char* p = data;
        const char* const end = data + len;
        if (p == end)
            return;
        if (skipLF_ && *p == '\n')
            ++p;
        skipLF_ = false;
        while (p < end) {
            const char* e = FindLineEnd(p, end);
            if (e == end) {
                Extend(p, e - p);
                break;
            }
            if (carry_.isEmpty() && !tooLong_) {
                Line(p, e - p);
            } else {
                Extend(p, e - p);
                EndCarried();
            }
            if (*e == '\r') {
                if (e + 1 < end) {
                    if (e[1] == '\n')
                        ++e;
                } else {
                    skipLF_ = true;
                }
            }
            p = e + 1;
        }
    }

    // The last line needs no line end.
    void Finish() {
        if (!carry_.isEmpty() || tooLong_)
            EndCarried();
    }

private:
    void Extend(const char* p, qsizetype n) {
        if (tooLong_)
            return;
        if (carry_.size() + n > RemoveRequests::kMaxRequestBytes) {
            tooLong_ = true;
            carry_.truncate(std::min(carry_.size(), RemoveRequests::kShownBytes));
            carry_.append(p, std::min(n, RemoveRequests::kShownBytes - carry_.size()));
            carry_.squeeze();
            return;
        }
        carry_.append(p, n);
    }

    void EndCarried() {
        if (tooLong_) {
            SkipBom(carry_);
            const QString shown = DecodeListLine(carry_);
            out_.AddTooLong(shown.toUtf8());
            tooLong_ = false;
        } else {
            Line(carry_.constData(), carry_.size());
        }
        carry_.clear();
        if (carry_.capacity() > (qsizetype(1) << 20))
            carry_.squeeze();
    }

    void SkipBom(QByteArray& line) {
        if (first_ && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        first_ = false;
    }

    void Line(const char* p, qsizetype n) {
        if (first_) {
            first_ = false;
            if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                p += 3;
                n -= 3;
            }
        }
        const QByteArrayView line(p, n);
        if (IsWellFormedUtf8(line))
            out_.AddUtf8(line);
        else
            out_.AddUtf8(DecodeWindows1252(line).toUtf8());
    }

    RemoveRequests& out_;
    QByteArray carry_;
    bool tooLong_ = false;
    bool skipLF_ = false;
    bool first_ = true;
};

// Feeds the bytes of a file to the splitter, UTF-16 (by its byte order
// mark) turned into UTF-8 on the way.
class RequestFeeder {
public:
    explicit RequestFeeder(RemoveRequests& out) : splitter_(out) {}
    void Feed(QByteArrayView bytes) {
        if (!started_) {
            started_ = true;
            const bool le = bytes.startsWith("\xFF\xFE");
            if (le || bytes.startsWith("\xFE\xFF")) {
                utf16_ = QStringDecoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
                bytes = bytes.sliced(2);
            }
        }
        if (utf16_.isValid()) {
            const QByteArray utf8 = QString(utf16_.decode(bytes)).toUtf8();
            splitter_.Feed(utf8.constData(), utf8.size());
        } else {
            splitter_.Feed(bytes.data(), bytes.size());
        }
    }
    void Finish() { splitter_.Finish(); }

private:
    RequestLineSplitter splitter_;
    QStringDecoder utf16_;
    bool started_ = false;
};

QByteArrayView TrimBlankBytes(QByteArrayView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlankByte(s[b]))
        ++b;
    while (e > b && IsBlankByte(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// ---- the requests ----

RemoveRequests::RemoveRequests(const std::vector<QString>& requests) {
    for (const QString& r : requests)
        AddUtf8(r.toUtf8());
}

void RemoveRequests::AddUtf8(QByteArrayView utf8) {
    lines_.Append(TrimBlankBytes(utf8));
    MarkLast(false);
}

void RemoveRequests::AddTooLong(QByteArrayView utf8Start) {
    lines_.Append(TrimBlankBytes(utf8Start));
    MarkLast(true);
}

void RemoveRequests::MarkLast(bool tooLong) {
    if (tooLong && tooLong_.empty())
        tooLong_.assign(size_t(lines_.Count() - 1), 0);
    if (!tooLong_.empty() || tooLong)
        tooLong_.push_back(tooLong ? 1 : 0);
}

QString RemoveRequests::Shown(qsizetype i) const {
    constexpr qsizetype kShownChars = 80;
    const QString text = At(i);
    QString shown = EscapedForDisplay(text, kShownChars);
    if (IsTooLong(i) && !shown.endsWith(QChar(0x2026)))
        shown += QChar(0x2026);
    return shown;
}

RemoveRequests SplitRemoveFile(QByteArrayView bytes) {
    RemoveRequests requests;
    RequestFeeder feeder(requests);
    feeder.Feed(bytes);
    feeder.Finish();
    return requests;
}

RemoveFileRead ReadRemoveFile(const QString& path, const std::atomic<bool>* stop,
                              const EntryStore* list) {
    RemoveFileRead result;
    auto fail = [&result](int error) {
        result.status = RemoveFileRead::OpenFailed;
        result.errorNumber = error;
        result.errorDescription = SystemReason(error);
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
    // The index is made beside the reading (on a second core, the two take
    // about as long); without the memory for it the run makes it later.
    std::jthread indexing;
    if (list) {
        indexing = std::jthread([&result, list] {
            try {
                result.index = MakeRemoveIndex(*list);
            } catch (const std::bad_alloc&) {
            }
        });
    }
    try {
        RequestFeeder feeder(result.requests);
        std::vector<char> buffer(size_t(1) << 20);
        for (;;) {
            if (stop && stop->load(std::memory_order_relaxed)) {
                result.stopped = true;
                break;
            }
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // What was read is processed; the failure is reported.
                result.errorNumber = errno;
                result.errorDescription = SystemReason(errno);
                break;
            }
            if (got == 0)
                break;
            feeder.Feed(QByteArrayView(buffer.data(), qsizetype(got)));
        }
        if (!result.stopped)
            feeder.Finish();
    } catch (const std::bad_alloc&) {
        result.requests = RemoveRequests();
        result.errorNumber = ENOMEM;
        result.errorDescription = SystemReason(ENOMEM);
    }
    ::close(fd);
    if (indexing.joinable())
        indexing.join();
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

void RemoveMatcher::Prefetch(const std::pair<qsizetype, qsizetype>* ranges, qsizetype count) const {
    for (qsizetype k = 0; k < count; ++k)
        if (ranges[k].first < ranges[k].second)
            __builtin_prefetch(flags_.data() + ranges[k].first, 1);
}

qsizetype RemoveMatcher::RemoveRange(qsizetype first, qsizetype end) {
    qsizetype removed = 0;
    for (qsizetype i = first; i < end; ++i) {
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

// The list's entries by a hash of their case-folded form, so that the
// entries equal to a request (case ignored) are found in about constant
// time: one slot for the first entry of each run of equal entries (equal
// entries stand together in the list's order).
class RemoveIndex {
public:
    static constexpr qsizetype kBatch = 32;

    explicit RemoveIndex(const EntryStore& list) : list_(list), count_(list.Count()) {
        const qsizetype n = count_;
        // At most two thirds of the slots taken.
        capacity_ = size_t(n) + size_t(n) / 2 + 16;
        slots_.resize(capacity_);
        std::memset(slots_.data(), 0, capacity_ * sizeof(uint64_t));
        // A batch of entries at a time: their slots fetched ahead. An entry
        // equal to the one before it (same hash, then compared) starts no run.
        qsizetype firsts[kBatch];
        uint64_t hashes[kBatch];
        uint64_t previous = 0;
        for (qsizetype from = 0; from < n; from += kBatch) {
            qsizetype count = 0;
            for (qsizetype i = from; i < std::min(n, from + kBatch); ++i) {
                const QByteArrayView entry = list.Utf8At(i);
                const uint64_t hash = Hash(entry);
                const bool repeat =
                    i > 0 && hash == previous && SameAddress(list.Utf8At(i - 1), entry);
                previous = hash;
                if (repeat)
                    continue;
                firsts[count] = i;
                hashes[count] = hash;
                __builtin_prefetch(&slots_[Home(hash)], 1);
                ++count;
            }
            for (qsizetype k = 0; k < count; ++k) {
                size_t at = Home(hashes[k]);
                while (slots_[at] != 0)
                    at = Next(at);
                slots_[at] = Tag(hashes[k]) | (uint64_t(firsts[k]) + 1);
            }
        }
    }

    // FindMany for the requests [from, end), a batch at a time; a long
    // range is shared with a second thread.
    void FindAll(const RemoveRequests& requests, qsizetype from, qsizetype end,
                 std::pair<qsizetype, qsizetype>* found) const {
        static const bool twoCores = std::thread::hardware_concurrency() >= 2;
        if (!twoCores || end - from < kSharedRange) {
            FindRange(requests, from, end, found);
            return;
        }
        const qsizetype mid = from + (end - from) / 2;
        std::exception_ptr error;
        {
            std::jthread other([&] {
                try {
                    FindRange(requests, mid, end, found + (mid - from));
                } catch (...) {
                    error = std::current_exception();
                }
            });
            FindRange(requests, from, mid, found);
        }
        if (error)
            std::rethrow_exception(error);
    }

    // Whether this is the index of `list` (which has not changed since).
    bool IsOf(const EntryStore& list) const { return &list == &list_ && list.Count() == count_; }

    // [first, end) of the entries equal to each of `count` requests from
    // `from` on (none for an empty or too-long one). Each step of the
    // look-ups (the slot, the entry's place, the entry's bytes) is asked
    // for a whole batch ahead of its use, so that the batch's fetches from
    // memory overlap instead of waiting one after another.
    void FindMany(const RemoveRequests& requests, qsizetype from, qsizetype count,
                  std::pair<qsizetype, qsizetype>* found) const {
        uint64_t hashes[kBatch];
        bool skip[kBatch];
        for (qsizetype k = 0; k < count; ++k) {
            const QByteArrayView request = requests.Utf8At(from + k);
            skip[k] = request.isEmpty() || requests.IsTooLong(from + k);
            hashes[k] = skip[k] ? 0 : Hash(request);
            if (!skip[k])
                __builtin_prefetch(&slots_[Home(hashes[k])]);
        }
        qsizetype candidate[kBatch];
        for (qsizetype k = 0; k < count; ++k) {
            candidate[k] = -1;
            if (skip[k])
                continue;
            const uint64_t tag = Tag(hashes[k]);
            for (size_t at = Home(hashes[k]); slots_[at] != 0; at = Next(at)) {
                if ((slots_[at] & ~kIndexMask) == tag) {
                    candidate[k] = qsizetype((slots_[at] & kIndexMask) - 1);
                    list_.PrefetchStart(candidate[k]);
                    break;
                }
            }
        }
        const char* image = list_.Image().data();
        for (qsizetype k = 0; k < count; ++k)
            if (candidate[k] >= 0) {
                const char* e = image + list_.StartOf(candidate[k]);
                __builtin_prefetch(e);
                __builtin_prefetch(e + 64);
            }
        for (qsizetype k = 0; k < count; ++k) {
            if (skip[k]) {
                found[k] = {0, 0};
                continue;
            }
            const QByteArrayView request = requests.Utf8At(from + k);
            found[k] = candidate[k] >= 0 && SameAddress(list_.Utf8At(candidate[k]), request)
                           ? RunFrom(candidate[k], request)
                           : Find(request, hashes[k]);
        }
    }

private:
    // Below this many requests a second thread costs more than it saves.
    static constexpr qsizetype kSharedRange = 4096;

    void FindRange(const RemoveRequests& requests, qsizetype from, qsizetype end,
                   std::pair<qsizetype, qsizetype>* found) const {
        for (qsizetype k = from; k < end; k += kBatch)
            FindMany(requests, k, std::min(kBatch, end - k), found + (k - from));
    }

    // The run of entries equal to `request` that starts at `first`.
    std::pair<qsizetype, qsizetype> RunFrom(qsizetype first, QByteArrayView request) const {
        qsizetype end = first + 1;
        while (end < list_.Count() && SameAddress(list_.Utf8At(end), request))
            ++end;
        return {first, end};
    }

    // The slow way, past slots whose tag is the same by chance.
    std::pair<qsizetype, qsizetype> Find(QByteArrayView request, uint64_t hash) const {
        const uint64_t tag = Tag(hash);
        for (size_t at = Home(hash); slots_[at] != 0; at = Next(at)) {
            const auto first = qsizetype((slots_[at] & kIndexMask) - 1);
            if ((slots_[at] & ~kIndexMask) == tag && SameAddress(list_.Utf8At(first), request))
                return RunFrom(first, request);
        }
        return {0, 0};
    }

    // A slot holds the index + 1 of the first entry of a run (0: empty) in
    // its low bits, and a tag of the entry's hash (bits the slot's place
    // is not chosen by) in the high ones: most slots of other entries are
    // passed without looking at the entry.
    static constexpr int kIndexBits = 40;
    static constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
    static uint64_t Tag(uint64_t hash) { return hash << kIndexBits; }
    // The slot a hash starts its search at: its high half scaled to the
    // table's size (the remainder for a table past 2^32 slots).
    size_t Home(uint64_t hash) const {
        if (capacity_ <= (uint64_t(1) << 32))
            return size_t(((hash >> 32) * capacity_) >> 32);
        return size_t(hash % capacity_);
    }
    size_t Next(size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }

    // Of ASCII text its lowered bytes, a word at a time; of other text its
    // case-folded UTF-8 (which lowers ASCII alike, so "K" and the Kelvin
    // sign hash the same, as they compare).
    static uint64_t Hash(QByteArrayView utf8) {
        uint64_t seen = 0;
        const uint64_t h = HashWords(utf8, true, seen);
        if ((seen & 0x8080808080808080ULL) == 0)
            return h;
        return HashWords(QString::fromUtf8(utf8).toCaseFolded().toUtf8(), false, seen);
    }
    // The hash of the bytes, ASCII-lowered when `lower`; `seen` gets every
    // word or-ed in.
    static uint64_t HashWords(QByteArrayView bytes, bool lower, uint64_t& seen) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
        uint64_t h = uint64_t(bytes.size()) * kMul;
        qsizetype i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            seen |= w;
            h = (h ^ (lower ? LowerAsciiWord(w) : w)) * kMul;
            h ^= h >> 29;
        }
        if (i < bytes.size()) {
            uint64_t w = 0;
            std::memcpy(&w, bytes.data() + i, size_t(bytes.size() - i));
            seen |= w;
            h = (h ^ (lower ? LowerAsciiWord(w) : w)) * kMul;
        }
        h ^= h >> 32;
        h *= kMul;
        return h ^ (h >> 29);
    }

    const EntryStore& list_;
    const qsizetype count_;
    // On huge pages: the look-ups land at random places of it.
    RawBuffer<uint64_t> slots_;
    size_t capacity_ = 0;
};

std::shared_ptr<const RemoveIndex> MakeRemoveIndex(const EntryStore& list) {
    return std::make_shared<const RemoveIndex>(list);
}

RemoveRunResult ProcessRemoveRequests(RemoveRequests requests, const RemoveRequestRun& run) {
    AddressListModel& list = *run.list;
    const qsizetype before = list.Count();
    RemoveRunResult result;
    RemoveMatcher matcher(list.Store());
    // The list drops what the matcher took off, in one pass.
    auto apply = [&] {
        if (matcher.FlaggedCount() == 0)
            return false;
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
        return true;
    };
    auto unmatched = [&](qsizetype i) {
        if (qsizetype(result.unmatchedShown.size()) < RemoveRunResult::kShownUnmatched)
            result.unmatchedShown.push_back(requests.Shown(i));
        ++result.unmatched;
    };
    const qsizetype n = requests.Count();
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
    std::shared_ptr<const RemoveIndex> index =
        run.index && run.index->IsOf(list.Store()) ? run.index : nullptr;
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
                if (!index)
                    index = MakeRemoveIndex(list.Store());
                // The exact matches are looked up a block ahead (on two
                // cores), then taken off in the requests' order.
                constexpr qsizetype kBlock = 16384;
                std::vector<std::pair<qsizetype, qsizetype>> found(
                    size_t(std::min(kBlock, n - next)));
                qsizetype blockStart = next, blockEnd = next;
                for (qsizetype i = next; i < n; ++i) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    at.store(i, std::memory_order_relaxed);
                    if (i == blockEnd) {
                        blockStart = i;
                        blockEnd = std::min(n, i + kBlock);
                        index->FindAll(requests, i, blockEnd, found.data());
                    }
                    const qsizetype k = i - blockStart;
                    if (k % RemoveIndex::kBatch == 0)
                        matcher.Prefetch(&found[size_t(k)],
                                         std::min(RemoveIndex::kBatch, blockEnd - i));
                    if (requests.Utf8At(i).isEmpty())
                        continue;
                    const auto [first, end] = found[size_t(k)];
                    if (matcher.RemoveRange(first, end) > 0)
                        continue;
                    if (!requests.IsTooLong(i))
                        similar = matcher.FindSimilarAddresses(requests.At(i));
                    if (!similar.empty()) {
                        asking = i;
                        return;
                    }
                    unmatched(i);
                }
            },
            [&] {
                if (run.stopOnCancel && App().CancelRequested)
                    stop = true;
                showProgress(at.load(std::memory_order_relaxed) + 1);
            });
        if (asking < 0)
            break;
        // The window shows the list as it is while the user chooses; the
        // index is made again for the list as it then is.
        if (apply()) {
            matcher.Restart(list.Store());
            index.reset();
        }
        showProgress(asking + 1);
        run.scope->RestorePointer();
        const std::vector<QString> chosen =
            run.chooseSimilar ? run.chooseSimilar(requests.At(asking), std::move(similar))
                              : std::vector<QString>();
        run.scope->ShowWaitPointer();
        qsizetype taken = 0;
        for (const QString& entry : chosen)
            taken += matcher.RemoveFirstEqual(entry) ? 1 : 0;
        if (taken == 0)
            unmatched(asking);
        next = asking + 1;
    }
    apply();
    result.stopped = stop;
    result.removed = before - list.Count();
    return result;
}

QString RemoveSummaryText(const RemoveRunResult& result) {
    const QString removed = QString::number(result.removed) + QObject::tr(" addresses removed");
    if (result.unmatched == 0)
        return removed + QStringLiteral(".");
    QString lines;
    for (const QString& line : result.unmatchedShown)
        lines += (lines.isEmpty() ? QString() : QStringLiteral(", ")) +
                 (line.isEmpty() ? QStringLiteral("\"\"") : line);
    if (result.unmatched > qsizetype(result.unmatchedShown.size()))
        lines += QStringLiteral(", ") + QChar(0x2026);
    return removed + QStringLiteral("; ") +
           (result.unmatched == 1 ? QObject::tr("1 request matched nothing: ")
                                  : QObject::tr("%1 requests matched nothing: ").arg(result.unmatched)) +
           lines;
}
