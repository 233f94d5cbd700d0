// A growable array of plain values for lists of millions of entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// The memory behind RawBuffer. Small blocks come from malloc; large ones
// are mappings of their own that ask for huge pages (a million-entry list
// then costs a few dozen page faults instead of tens of thousands) and grow
// by remapping, without a copy.
// `usedBytes` of the old block are kept. Blocks from kMappedBlockBytes on
// are mappings that start on a huge page boundary (kHugePageBytes).
inline constexpr size_t kMappedBlockBytes = size_t(4) << 20;
inline constexpr size_t kHugePageBytes = size_t(2) << 20;
void* ResizeBlock(void* block, size_t oldBytes, size_t newBytes, size_t usedBytes);
void FreeBlock(void* block, size_t bytes);
// A mapping of `bytes` (rounded up to whole pages) on a huge page boundary
// that asks for huge pages; undone with munmap.
void* MapHugePages(size_t bytes);

// A growable array of a trivially copyable type on ResizeBlock: a large
// buffer grows in place (the kernel remaps its pages) instead of being
// copied into fresh memory, and resize() leaves new elements uninitialised.
template <typename T> class RawBuffer {
public:
    RawBuffer() = default;
    RawBuffer(const RawBuffer& other) { Append(other.data_, other.size_); }
    RawBuffer(RawBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    RawBuffer& operator=(RawBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~RawBuffer() { FreeBlock(data_, capacity_ * sizeof(T)); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void reserve(size_t n) {
        if (n > capacity_)
            Reallocate(n);
    }
    void resize(size_t n) {
        if (n > capacity_)
            Reallocate(std::max(n, capacity_ + capacity_ / 2 + 16));
        size_ = n;
    }
    void push_back(T value) {
        if (size_ == capacity_)
            Reallocate(capacity_ + capacity_ / 2 + 16);
        data_[size_++] = value;
    }
    void Append(const T* p, size_t n) {
        const size_t at = size_;
        resize(size_ + n);
        if (n != 0)
            std::memcpy(data_ + at, p, n * sizeof(T));
    }
    void Free() { *this = RawBuffer(); }
    bool operator==(const RawBuffer& other) const {
        return size_ == other.size_ &&
               (size_ == 0 || std::memcmp(data_, other.data_, size_ * sizeof(T)) == 0);
    }

private:
    void Reallocate(size_t capacity) {
        data_ = static_cast<T*>(
            ResizeBlock(data_, capacity_ * sizeof(T), capacity * sizeof(T), size_ * sizeof(T)));
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
