#include "core/list/SortedRuns.h"

#include "core/base/RawBuffer.h"
#include "core/list/SortKey.h"

#include <algorithm>
#include <cstring>
#include <exception>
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

size_t PageSize() {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// A fixed-size array in a mapping of its own, whose start can be given back
// to the system while the rest is still in use.
template <typename T> class ReleasableArray {
public:
    ReleasableArray() = default;
    explicit ReleasableArray(size_t count) {
        const size_t page = PageSize();
        bytes_ = (count * sizeof(T) + page - 1) / page * page;
        if (bytes_ == 0)
            return;
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p);
    }
    ReleasableArray(ReleasableArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
          released_(std::exchange(other.released_, 0)) {}
    ReleasableArray& operator=(ReleasableArray&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
        std::swap(released_, other.released_);
        return *this;
    }
    ~ReleasableArray() {
        if (data_ && bytes_ > released_)
            ::munmap(reinterpret_cast<char*>(data_) + released_, bytes_ - released_);
    }

    T* data() { return data_; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& operator[](size_t i) { return data_[i]; }
    // Bytes still held.
    size_t HeldBytes() const { return bytes_ - released_; }

    // Gives back the whole pages below element `index`, 64 KiB or more
    // at a time. Elements from `index` on stay.
    void ReleaseBelow(size_t index) {
        const size_t page = PageSize();
        const size_t upto = index * sizeof(T) / page * page;
        if (upto < released_ + (size_t(64) << 10))
            return;
        ::munmap(reinterpret_cast<char*>(data_) + released_, upto - released_);
        released_ = upto;
    }

private:
    T* data_ = nullptr;
    size_t bytes_ = 0;
    size_t released_ = 0;
};

} // namespace

// One sorted run: its entries back to back without line ends, and where
// each ends.
struct SortedRunBuilder::Run {
    ReleasableArray<char> bytes;
    ReleasableArray<uint64_t> ends;
    size_t count = 0;

    uint64_t StartOf(size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    QByteArrayView At(size_t i) {
        const uint64_t begin = StartOf(i);
        return QByteArrayView(bytes.data() + begin, qsizetype(ends[i] - begin));
    }
    size_t HeldBytes() const { return bytes.HeldBytes() + ends.HeldBytes(); }
};

namespace {

// Sorts a full store into a run: equal entries latest first, and with the
// filter, an entry dropped when the entry after it is exactly equal.
std::unique_ptr<SortedRunBuilder::Run> SortIntoRun(const EntryStore& chunk, bool filter);

} // namespace

// Sorts full runs on a second thread, one at a time, while the caller fills
// the next one.
class SortedRunBuilder::Sorter {
public:
    explicit Sorter(bool filter)
        : filter_(filter), threaded_(std::thread::hardware_concurrency() >= 2) {}
    ~Sorter() {
        if (thread_.joinable())
            thread_.join();
    }

    void Start(EntryStore chunk) {
        Wait();
        pending_ = std::move(chunk);
        pendingBytes_ = pending_.StartOf(pending_.Count()) + uint64_t(pending_.Count()) * 8;
        if (!threaded_) {
            Collect(SortIntoRun(pending_, filter_));
            return;
        }
        thread_ = std::thread([this] {
            try {
                result_ = SortIntoRun(pending_, filter_);
            } catch (...) {
                error_ = std::current_exception();
            }
        });
    }

    // Waits for the run being sorted; rethrows what its sort threw.
    void Wait() {
        if (!thread_.joinable())
            return;
        thread_.join();
        if (error_) {
            pending_.Clear();
            pendingBytes_ = 0;
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
        Collect(std::move(result_));
    }

    uint64_t HeldBytes() const { return runBytes_ + pendingBytes_ * 2; }
    std::vector<std::unique_ptr<Run>>& Runs() { return runs_; }

private:
    void Collect(std::unique_ptr<Run> run) {
        pending_.Clear();
        pendingBytes_ = 0;
        runBytes_ += run->HeldBytes();
        runs_.push_back(std::move(run));
    }

    const bool filter_;
    const bool threaded_;
    std::thread thread_;
    EntryStore pending_;
    uint64_t pendingBytes_ = 0;
    std::unique_ptr<Run> result_;
    std::exception_ptr error_;
    std::vector<std::unique_ptr<Run>> runs_;
    uint64_t runBytes_ = 0;
};

namespace {

std::unique_ptr<SortedRunBuilder::Run> SortIntoRun(const EntryStore& chunk, bool filter) {
    const size_t m = size_t(chunk.Count());
    RawBuffer<SortItem> items;
    items.resize(m);
    for (size_t i = 0; i < m; ++i) {
        items[i].index = static_cast<uint32_t>(i);
        MakeKey(chunk.Utf8At(qsizetype(i)), items[i]);
    }
    std::sort(items.data(), items.data() + m, [&chunk](const SortItem& a, const SortItem& b) {
        const int c = CompareItems(a, b, chunk);
        return c != 0 ? c < 0 : a.index > b.index;
    });
    auto run = std::make_unique<SortedRunBuilder::Run>();
    run->bytes = ReleasableArray<char>(size_t(chunk.StartOf(qsizetype(m))) - 2 * m);
    run->ends = ReleasableArray<uint64_t>(m);
    char* out = run->bytes.data();
    uint64_t at = 0;
    size_t count = 0;
    for (size_t k = 0; k < m; ++k) {
        const QByteArrayView e = chunk.Utf8At(items[k].index);
        if (filter && k + 1 < m && e == chunk.Utf8At(items[k + 1].index))
            continue;
        if (!e.isEmpty())
            std::memcpy(out + at, e.data(), size_t(e.size()));
        at += uint64_t(e.size());
        run->ends[count++] = at;
    }
    run->count = count;
    return run;
}

} // namespace

SortedRunBuilder::SortedRunBuilder(bool filterDuplicates)
    : filter_(filterDuplicates), sorter_(std::make_unique<Sorter>(filterDuplicates)) {}

SortedRunBuilder::~SortedRunBuilder() = default;

void SortedRunBuilder::SetRunBytes(size_t bytes) {
    gRunBytes = bytes;
}

void SortedRunBuilder::Add(QByteArrayView utf8) {
    if (filling_.IsEmpty()) {
        // About 28 bytes an entry: room for a whole run without growing.
        const size_t bytes = RunBytes();
        filling_.Reserve(qsizetype(bytes / 24 + 16), qsizetype(bytes + bytes / 8));
    }
    filling_.Append(utf8);
    ++count_;
    if (filling_.StartOf(filling_.Count()) >= RunBytes())
        SealRun();
}

uint64_t SortedRunBuilder::HeldBytes() const {
    return sorter_->HeldBytes() + filling_.StartOf(filling_.Count()) +
           uint64_t(filling_.Count()) * 8;
}

void SortedRunBuilder::SealRun() {
    EntryStore full;
    std::swap(full, filling_);
    sorter_->Start(std::move(full));
}

EntryStore SortedRunBuilder::Finish(const CountProgress& progress) {
    if (!filling_.IsEmpty())
        SealRun();
    sorter_->Wait();
    std::vector<std::unique_ptr<Run>>& runs = sorter_->Runs();

    uint64_t entries = 0;
    uint64_t bytes = 0;
    for (const auto& run : runs) {
        entries += run->count;
        bytes += run->StartOf(run->count);
    }
    EntryStore out;
    out.Reserve(qsizetype(entries), qsizetype(bytes + 2 * entries));

    // The head of every run in a heap, smallest first; of equal entries the
    // later run's first, as it was added later.
    struct Head {
        uint64_t hi;
        uint64_t lo;
        QByteArrayView entry;
        uint32_t run;
        size_t pos;
    };
    auto after = [](const Head& a, const Head& b) {
        const int c = CompareKeyed(a.hi, a.lo, a.entry, b.hi, b.lo, b.entry);
        return c != 0 ? c > 0 : a.run < b.run;
    };
    auto headAt = [&runs](uint32_t r, size_t pos) {
        const QByteArrayView entry = runs[r]->At(pos);
        const SortKey key = MakeSortKey(entry);
        return Head{key.hi, key.lo, entry, r, pos};
    };
    std::vector<Head> heap;
    for (uint32_t r = 0; r < runs.size(); ++r) {
        if (runs[r]->count > 0)
            heap.push_back(headAt(r, 0));
    }
    std::make_heap(heap.begin(), heap.end(), after);

    // The entry taken last waits until the next one shows whether the filter
    // drops it.
    qsizetype kept = 0;
    const bool report = filter_ && progress;
    auto keep = [&](QByteArrayView e) {
        out.Append(e);
        if (report && ++kept % 10 == 0)
            progress(kept);
    };
    QByteArrayView waiting;
    bool hasWaiting = false;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        Head& head = heap.back();
        if (hasWaiting && !(filter_ && waiting == head.entry))
            keep(waiting);
        waiting = head.entry;
        hasWaiting = true;
        Run& run = *runs[head.run];
        // Everything before the waiting entry has been copied out.
        run.bytes.ReleaseBelow(size_t(run.StartOf(head.pos)));
        if (head.pos > 0)
            run.ends.ReleaseBelow(head.pos - 1);
        if (head.pos + 1 < run.count) {
            head = headAt(head.run, head.pos + 1);
            std::push_heap(heap.begin(), heap.end(), after);
        } else {
            heap.pop_back();
        }
    }
    if (hasWaiting)
        keep(waiting);
    runs.clear();
    count_ = 0;
    return out;
}
