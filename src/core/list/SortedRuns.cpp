#include "core/list/SortedRuns.h"

#include "core/base/RawBuffer.h"
#include "core/list/SortKey.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Small enough that the runs in flight cost little, large enough to keep
// the merge shallow.
constexpr size_t kDefaultRunBytes = size_t(2) << 20;
size_t gRunBytes = 0;

size_t RunBytes() {
    return gRunBytes != 0 ? gRunBytes : kDefaultRunBytes;
}

// A list this large is merged in two halves at once.
constexpr size_t kParallelMergeEntries = 100000;

bool HaveTwoCores() {
    static const bool two = std::thread::hardware_concurrency() >= 2;
    return two;
}

size_t PageSize() {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// Memory goes back to the system in pieces of at least this size: each
// release costs a round of every core's address cache.
constexpr size_t kReleaseStep = size_t(128) << 10;

// Gives back the whole pages of [base + *from, base + to) once they are at
// least `step`; *from moves to where the next release starts. The
// addresses stay reserved (MADV_DONTNEED, not munmap), so no other mapping
// can land there while the arena still owns them.
void GiveBack(char* base, uint64_t* from, uint64_t to, size_t step = kReleaseStep) {
    const uintptr_t page = PageSize();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(base + *from) + page - 1) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(base + to) / page * page;
    if (end < begin + std::max<size_t>(step, 1))
        return;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    *from = uint64_t(reinterpret_cast<char*>(end) - base);
}

// Memory for the runs, handed out front to back from large mappings of huge
// pages: a run's fresh memory then costs a page fault per 2 MiB instead of
// per 4 KiB. Only what is handed out is ever touched.
class RunArena {
public:
    RunArena() = default;
    RunArena(const RunArena&) = delete;
    RunArena& operator=(const RunArena&) = delete;
    ~RunArena() {
        for (const Segment& segment : segments_)
            ::munmap(segment.base, segment.size);
        for (const Segment& segment : own_)
            ::munmap(segment.base, segment.size);
    }

    // `bytes` of memory aligned for 8-byte values; safe from two threads.
    // A small run (a small list's only one) gets a mapping of its own
    // without huge pages, which would be mostly zeroed for nothing.
    char* Allocate(size_t bytes, bool small) {
        bytes = (bytes + 7) / 8 * 8;
        if (bytes == 0)
            return reinterpret_cast<char*>(&empty_);
        std::lock_guard<std::mutex> lock(lock_);
        if (small) {
            const size_t size = (bytes + PageSize() - 1) / PageSize() * PageSize();
            void* p =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            own_.push_back({static_cast<char*>(p), size, bytes});
            return static_cast<char*>(p);
        }
        if (segments_.empty() || segments_.back().size - segments_.back().used < bytes) {
            const size_t size = std::max(
                kSegmentBytes, (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
            segments_.push_back({static_cast<char*>(MapHugePages(size)), size, 0});
        }
        Segment& segment = segments_.back();
        char* p = segment.base + segment.used;
        segment.used += bytes;
        return p;
    }

private:
    // Address space only: untouched parts cost no memory.
    static constexpr size_t kSegmentBytes = size_t(64) << 20;
    struct Segment {
        char* base;
        size_t size;
        size_t used;
    };
    std::mutex lock_;
    std::vector<Segment> segments_; // shared, in huge pages
    std::vector<Segment> own_;      // small runs' own mappings
    uint64_t empty_ = 0;            // where requests of no bytes point
};

} // namespace

// One sorted run: its entries back to back without line ends, and where
// each ends.
struct SortedRunBuilder::Run {
    char* bytes = nullptr;
    uint64_t* ends = nullptr;
    size_t count = 0;

    uint64_t StartOf(size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    QByteArrayView At(size_t i) const {
        const uint64_t begin = StartOf(i);
        return QByteArrayView(bytes + begin, qsizetype(ends[i] - begin));
    }
    size_t HeldBytes() const { return size_t(StartOf(count)) + count * sizeof(uint64_t); }
};

namespace {

using Run = SortedRunBuilder::Run;

// Working room for sorting runs, kept from run to run.
struct RunScratch {
    RawBuffer<SortItem> items;
    // The sort's spare room, then where each entry of the chunk goes in the
    // run: three words an entry hold either.
    RawBuffer<uint64_t> room;
};

constexpr uint64_t kDropped = UINT64_MAX;

// Sorts a full store into a run: equal entries latest first, and with the
// filter, an entry dropped when the entry after it is exactly equal.
std::unique_ptr<Run> SortIntoRun(const EntryStore& chunk, bool filter, RunScratch& scratch,
                                 RunArena& arena) {
    const size_t m = size_t(chunk.Count());
    RawBuffer<SortItem>& items = scratch.items;
    items.resize(m);
    static_assert(sizeof(SortItem) <= 3 * sizeof(uint64_t));
    scratch.room.resize(3 * m);
    for (size_t i = 0; i < m; ++i) {
        items[i].index = static_cast<uint32_t>(i);
        MakeKey(chunk.Utf8At(qsizetype(i)), items[i]);
    }
    SortByKeys(items.data(), m, reinterpret_cast<SortItem*>(scratch.room.data()), [&chunk](const SortItem& a, const SortItem& b) {
        const int c = CompareItems(a, b, chunk);
        return c != 0 ? c < 0 : a.index > b.index;
    });
    // The run's layout, in sorted order; the bytes are then copied in the
    // chunk's own order, reading it straight through and writing each entry
    // where it belongs (scattered writes cost far less than scattered reads).
    uint64_t* const place = scratch.room.data();
    // Room for every entry's end; what the filter drops is left unused.
    auto run = std::make_unique<Run>();
    const bool small = chunk.StartOf(chunk.Count()) < kHugePageBytes / 2;
    run->ends = reinterpret_cast<uint64_t*>(arena.Allocate(m * sizeof(uint64_t), small));
    uint64_t* const ends = run->ends;
    auto sizeOf = [&chunk](uint32_t i) {
        return chunk.StartOf(qsizetype(i) + 1) - chunk.StartOf(qsizetype(i)) - 2;
    };
    size_t count = 0;
    uint64_t at = 0;
    for (size_t k = 0; k < m; ++k) {
        const SortItem& item = items[k];
        const uint64_t size = sizeOf(item.index);
        if (filter && k + 1 < m) {
            const SortItem& next = items[k + 1];
            // Exactly equal entries have equal keys and sizes.
            if (item.hi == next.hi && item.lo == next.lo && size == sizeOf(next.index) &&
                chunk.Utf8At(item.index) == chunk.Utf8At(next.index)) {
                place[item.index] = kDropped;
                continue;
            }
        }
        place[item.index] = at;
        at += size;
        ends[count++] = at;
    }
    run->bytes = arena.Allocate(size_t(at), small);
    char* out = run->bytes;
    for (size_t i = 0; i < m; ++i) {
        if (place[i] == kDropped)
            continue;
        const QByteArrayView e = chunk.Utf8At(qsizetype(i));
        if (!e.isEmpty())
            std::memcpy(out + place[i], e.data(), size_t(e.size()));
    }
    run->count = count;
    return run;
}

// Where a merge writes: entry bytes each followed by CR LF from `bytes`,
// and the start of each, counted from `base`, from `starts`.
struct MergeTarget {
    char* bytes;
    uint64_t* starts;
};

struct MergeResult {
    size_t count = 0;
    uint64_t bytes = 0;
};

// Merges entries [from[r], to[r]) of every run r into `out`, giving back
// the merged parts of the runs as it goes. `kept` is called with the number
// of entries kept since its last call, every `every` entries.
template <typename Kept>
MergeResult MergeRuns(std::vector<std::unique_ptr<Run>>& runs, const std::vector<size_t>& from,
                      const std::vector<size_t>& to, bool filter, MergeTarget out, size_t every,
                      Kept&& kept) {
    // The head of every run, in a tournament tree whose inner nodes hold
    // the run that lost there: taking the smallest head and replaying its
    // run's next entry costs one comparison a level. Of equal entries the
    // later run's comes first, as it was added later; a run that is used up
    // loses to every other.
    struct Head {
        uint64_t hi;
        uint64_t lo;
        QByteArrayView entry;
        size_t pos;
        bool done;
    };
    const uint32_t k = uint32_t(runs.size());
    std::vector<Head> heads(k);
    auto load = [&](uint32_t r, size_t pos) {
        Head& h = heads[r];
        h.pos = pos;
        h.done = pos >= to[r];
        if (h.done)
            return;
        h.entry = runs[r]->At(pos);
        const SortKey key = MakeSortKey(h.entry);
        h.hi = key.hi;
        h.lo = key.lo;
    };
    auto before = [&heads](uint32_t a, uint32_t b) {
        const Head& x = heads[a];
        const Head& y = heads[b];
        if (x.done || y.done)
            return !x.done;
        const int c = CompareKeyed(x.hi, x.lo, x.entry, y.hi, y.lo, y.entry);
        return c != 0 ? c < 0 : a > b;
    };
    uint32_t leaves = 1;
    while (leaves < k)
        leaves *= 2;
    std::vector<uint64_t> releasedBytes(k);
    std::vector<uint64_t> releasedEnds(k);
    for (uint32_t r = 0; r < k; ++r) {
        releasedBytes[r] = runs[r]->StartOf(from[r]);
        releasedEnds[r] = from[r] * sizeof(uint64_t);
        load(r, from[r]);
    }
    // Leaves past the last run stand for used-up runs: the last run's index
    // with done set would not do, so they are played as byes.
    std::vector<uint32_t> loser(leaves, UINT32_MAX);
    std::vector<uint32_t> winner(2 * leaves, UINT32_MAX);
    for (uint32_t i = 0; i < leaves; ++i)
        winner[leaves + i] = i < k ? i : UINT32_MAX;
    auto play = [&](uint32_t a, uint32_t b, uint32_t* lost) {
        if (a == UINT32_MAX || b == UINT32_MAX) {
            *lost = UINT32_MAX;
            return a == UINT32_MAX ? b : a;
        }
        if (before(b, a))
            std::swap(a, b);
        *lost = b;
        return a;
    };
    for (uint32_t node = leaves - 1; node >= 1; --node)
        winner[node] = play(winner[2 * node], winner[2 * node + 1], &loser[node]);
    uint32_t top = winner[1];

    MergeResult result;
    size_t sinceReport = 0;
    auto keep = [&](QByteArrayView e) {
        out.starts[result.count++] = result.bytes;
        char* dst = out.bytes + result.bytes;
        if (!e.isEmpty())
            std::memcpy(dst, e.data(), size_t(e.size()));
        dst[e.size()] = '\r';
        dst[e.size() + 1] = '\n';
        result.bytes += uint64_t(e.size()) + 2;
        if (++sinceReport == every) {
            kept(sinceReport);
            sinceReport = 0;
        }
    };
    // The entry taken last waits until the next one shows whether the
    // filter drops it.
    QByteArrayView waiting;
    bool hasWaiting = false;
    while (top != UINT32_MAX && !heads[top].done) {
        const uint32_t r = top;
        Head& head = heads[r];
        if (hasWaiting && !(filter && waiting == head.entry))
            keep(waiting);
        waiting = head.entry;
        hasWaiting = true;
        Run& run = *runs[r];
        const size_t pos = head.pos;
        load(r, pos + 1);
        // Everything before the waiting entry has been copied out; a run
        // used up gives that back at once, without waiting for a full step.
        const size_t step = head.done ? 0 : kReleaseStep;
        GiveBack(run.bytes, &releasedBytes[r], run.StartOf(pos), step);
        if (pos > 0)
            GiveBack(reinterpret_cast<char*>(run.ends), &releasedEnds[r],
                     (pos - 1) * sizeof(uint64_t), step);
        // Replay the run's new head from its leaf up.
        uint32_t contender = r;
        for (uint32_t node = (leaves + r) / 2; node >= 1; node /= 2) {
            const uint32_t other = loser[node];
            if (other != UINT32_MAX && before(other, contender))
                std::swap(loser[node], contender);
        }
        top = contender;
    }
    if (hasWaiting)
        keep(waiting);
    if (sinceReport > 0)
        kept(sinceReport);
    return result;
}

// The first entry of a run that does not sort before `entry`.
size_t LowerBound(const Run& run, QByteArrayView entry) {
    size_t lo = 0;
    size_t hi = run.count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareAddresses(run.At(mid), entry) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// An entry near the middle of all the runs' entries: the median of a few
// taken from each run.
QByteArray MiddleEntry(const std::vector<std::unique_ptr<Run>>& runs) {
    std::vector<QByteArrayView> samples;
    for (const auto& run : runs) {
        for (int part = 1; part < 8; ++part) {
            if (run->count > 0)
                samples.push_back(run->At(run->count * size_t(part) / 8));
        }
    }
    const auto middle = samples.begin() + ptrdiff_t(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end(),
                     [](QByteArrayView a, QByteArrayView b) { return CompareAddresses(a, b) < 0; });
    return middle->toByteArray();
}

} // namespace

// Sorts full runs on a second thread while the caller fills the next one;
// when that thread is still busy with the run before, the caller sorts the
// new run itself, so that both cores sort. The emptied stores go back for
// filling again.
class SortedRunBuilder::Sorter {
public:
    explicit Sorter(bool filter) : filter_(filter) {}
    ~Sorter() {
        if (thread_.joinable())
            thread_.join();
    }

    void Start(EntryStore chunk) {
        const size_t seq = runs_.size();
        runs_.emplace_back();
        if (!HaveTwoCores() || (thread_.joinable() && !threadDone_)) {
            Collect(seq, SortIntoRun(chunk, filter_, scratch_, *arena_));
            chunk.Reset();
            Spare(std::move(chunk));
            return;
        }
        Wait();
        pending_ = std::move(chunk);
        pendingSeq_ = seq;
        pendingBytes_ = pending_.StartOf(pending_.Count()) + uint64_t(pending_.Count()) * 8;
        threadDone_ = false;
        thread_ = std::thread([this] {
            try {
                result_ = SortIntoRun(pending_, filter_, threadScratch_, *arena_);
            } catch (...) {
                error_ = std::current_exception();
            }
            threadDone_ = true;
        });
    }

    // Waits for the run being sorted; rethrows what its sort threw.
    void Wait() {
        if (!thread_.joinable())
            return;
        thread_.join();
        pendingBytes_ = 0;
        if (error_) {
            pending_.Clear();
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
        Collect(pendingSeq_, std::move(result_));
        pending_.Reset();
        Spare(std::move(pending_));
    }

    // An emptied store with its memory, when there is one.
    EntryStore TakeSpare() { return std::move(spare_); }

    uint64_t HeldBytes() const { return runBytes_ + pendingBytes_ * 2; }
    // The runs in the order their entries came.
    std::vector<std::unique_ptr<Run>>& Runs() { return runs_; }
    // Frees the working room of the sorts, which the merge does not need.
    void FreeScratch() {
        scratch_ = RunScratch();
        threadScratch_ = RunScratch();
        spare_.Clear();
    }
    // Frees the runs and their memory.
    void ClearRuns() {
        runs_.clear();
        runBytes_ = 0;
        arena_ = std::make_unique<RunArena>();
    }

private:
    void Collect(size_t seq, std::unique_ptr<Run> run) {
        runBytes_ += run->HeldBytes();
        runs_[seq] = std::move(run);
    }
    void Spare(EntryStore store) { spare_ = std::move(store); }

    const bool filter_;
    std::thread thread_;
    std::atomic<bool> threadDone_{true};
    EntryStore pending_;
    size_t pendingSeq_ = 0;
    EntryStore spare_;
    uint64_t pendingBytes_ = 0;
    std::unique_ptr<Run> result_;
    std::exception_ptr error_;
    std::unique_ptr<RunArena> arena_ = std::make_unique<RunArena>(); // the runs' memory
    RunScratch scratch_;       // the caller's sort
    RunScratch threadScratch_; // the thread's sort
    std::vector<std::unique_ptr<Run>> runs_;
    uint64_t runBytes_ = 0;
};

SortedRunBuilder::SortedRunBuilder(bool filterDuplicates)
    : filter_(filterDuplicates), sorter_(std::make_unique<Sorter>(filterDuplicates)) {}

SortedRunBuilder::~SortedRunBuilder() = default;

void SortedRunBuilder::SetRunBytes(size_t bytes) {
    gRunBytes = bytes;
}

void SortedRunBuilder::PrepareFilling() {
    if (filling_.IsEmpty()) {
        // About 28 bytes an entry: room for a whole run without growing.
        const size_t bytes = std::min(RunBytes(), size_t(16) << 20);
        filling_.Reserve(qsizetype(bytes / 24 + 16), qsizetype(bytes + bytes / 8));
    }
}

void SortedRunBuilder::SealIfFull() {
    if (filling_.StartOf(filling_.Count()) >= RunBytes())
        SealRun();
}

void SortedRunBuilder::Add(QByteArrayView utf8) {
    PrepareFilling();
    filling_.Append(utf8);
    ++count_;
    SealIfFull();
}

uint64_t SortedRunBuilder::HeldBytes() const {
    return sorter_->HeldBytes() + filling_.StartOf(filling_.Count()) +
           uint64_t(filling_.Count()) * 8;
}

void SortedRunBuilder::SealRun() {
    EntryStore full;
    std::swap(full, filling_);
    sorter_->Start(std::move(full));
    filling_ = sorter_->TakeSpare();
}

EntryStore SortedRunBuilder::Finish(const CountProgress& progress) {
    if (!filling_.IsEmpty())
        SealRun();
    sorter_->Wait();
    filling_.Clear();
    sorter_->FreeScratch();
    EntryStore out = Merge(progress);
    sorter_->ClearRuns();
    count_ = 0;
    return out;
}

EntryStore SortedRunBuilder::Merge(const CountProgress& progress) {
    std::vector<std::unique_ptr<Run>>& runs = sorter_->Runs();
    const size_t n = runs.size();
    size_t entries = 0;
    uint64_t bytes = 0;
    std::vector<size_t> begin(n, 0);
    std::vector<size_t> end(n);
    for (size_t r = 0; r < n; ++r) {
        end[r] = runs[r]->count;
        entries += runs[r]->count;
        bytes += runs[r]->StartOf(runs[r]->count);
    }
    // Room for every entry; what the filter drops is never touched.
    EntryStore out;
    out.bytes_.reserve(size_t(bytes + 2 * entries));
    out.starts_.reserve(entries);
    const bool report = filter_ && progress;

    if (n < 2 || entries < kParallelMergeEntries || !HaveTwoCores()) {
        qsizetype kept = 0;
        const MergeResult merged =
            MergeRuns(runs, begin, end, filter_, {out.bytes_.data(), out.starts_.data()}, 10,
                      [&](size_t more) {
                          kept += qsizetype(more);
                          if (report && kept % 10 == 0)
                              progress(kept);
                      });
        out.bytes_.resize(size_t(merged.bytes));
        out.starts_.resize(merged.count);
        return out;
    }

    // Two halves, merged at once: the entries before a middle entry and the
    // others. Entries that compare equal fall into the same half, so the
    // filter never needs to look across.
    const QByteArray middle = MiddleEntry(runs);
    std::vector<size_t> split(n);
    size_t lowEntries = 0;
    uint64_t lowBytes = 0;
    for (size_t r = 0; r < n; ++r) {
        split[r] = LowerBound(*runs[r], middle);
        lowEntries += split[r];
        lowBytes += runs[r]->StartOf(split[r]) + 2 * split[r];
    }
    std::mutex keptLock;
    qsizetype kept = 0;
    auto onKept = [&](size_t more) {
        if (!report)
            return;
        std::lock_guard<std::mutex> lock(keptLock);
        kept += qsizetype(more);
        progress(kept / 10 * 10);
    };
    constexpr size_t kReportEvery = 4096;
    MergeResult low;
    MergeResult high;
    std::exception_ptr lowError;
    std::thread lower([&] {
        try {
            low = MergeRuns(runs, begin, split, filter_, {out.bytes_.data(), out.starts_.data()},
                            kReportEvery, onKept);
        } catch (...) {
            lowError = std::current_exception();
        }
    });
    try {
        high = MergeRuns(runs, split, end, filter_,
                         {out.bytes_.data() + lowBytes, out.starts_.data() + lowEntries},
                         kReportEvery, onKept);
    } catch (...) {
        lower.join();
        throw;
    }
    lower.join();
    if (lowError)
        std::rethrow_exception(lowError);
    // Close the gap the filter left after the lower half.
    char* b = out.bytes_.data();
    uint64_t* s = out.starts_.data();
    if (low.bytes < lowBytes)
        std::memmove(b + low.bytes, b + lowBytes, size_t(high.bytes));
    for (size_t i = 0; i < high.count; ++i)
        s[low.count + i] = s[lowEntries + i] + low.bytes;
    out.bytes_.resize(size_t(low.bytes + high.bytes));
    out.starts_.resize(low.count + high.count);
    return out;
}
