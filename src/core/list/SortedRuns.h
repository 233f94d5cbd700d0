// Puts a large number of new entries into the list's order in bounded
// memory, for loading a list file.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArrayView>
#include <cstdint>
#include <memory>

// The entries are gathered into runs of a few megabytes; each full run is
// sorted at once (on a second core while the next one fills), and at the
// end the sorted runs are merged into one store (a large list in two halves
// side by side), each run's memory given back as the merge passes it. So
// the entries are held about once, not twice, at every moment.
//
// The result equals inserting the entries one by one, in the order given,
// into an empty list by InsertSortedMany's rules: an entry goes before the
// entries that compare equal to it, and with the duplicate filter an entry
// is dropped when the entry after it is exactly equal.
class SortedRunBuilder {
public:
    explicit SortedRunBuilder(bool filterDuplicates);
    ~SortedRunBuilder();
    SortedRunBuilder(const SortedRunBuilder&) = delete;
    SortedRunBuilder& operator=(const SortedRunBuilder&) = delete;

    // Adds one normalised entry (UTF-8).
    void Add(QByteArrayView utf8);
    // Adds an entry of `bytes` bytes that `write(char* to)` writes in place.
    template <typename Write> void AddWritten(qsizetype bytes, Write&& write) {
        PrepareFilling();
        const size_t at = filling_.bytes_.size();
        filling_.starts_.push_back(at);
        filling_.bytes_.resize(at + size_t(bytes) + 2);
        char* to = filling_.bytes_.data() + at;
        write(to);
        to[bytes] = '\r';
        to[bytes + 1] = '\n';
        ++count_;
        SealIfFull();
    }
    // Entries added so far.
    qsizetype Count() const { return count_; }
    // Memory the entries take now, in bytes.
    uint64_t HeldBytes() const;

    // The entries in the list's order. With the duplicate filter, `progress`
    // sees the running count of entries kept at every multiple of 10 (when
    // a large list is merged in two halves at once, every few thousand).
    EntryStore Finish(const CountProgress& progress = {});

    // The size at which a run is sorted (0: the default); small runs let
    // tests merge many of them.
    static void SetRunBytes(size_t bytes);

    struct Run; // one sorted run

private:
    class Sorter;
    void PrepareFilling();
    void SealIfFull();
    void SealRun();
    EntryStore Merge(const CountProgress& progress);

    bool filter_;
    qsizetype count_ = 0;
    EntryStore filling_;
    std::unique_ptr<Sorter> sorter_;
};
