#include "core/base/RawBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t PageRounded(size_t bytes) {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// An address range of `bytes` that starts on a huge page boundary, reserved
// without access; the caller maps or remaps over it.
void* ReserveAligned(size_t bytes) {
    void* r = ::mmap(nullptr, bytes + kHugePageBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (r == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(r);
    const uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > begin)
        ::munmap(r, aligned - begin);
    const uintptr_t tail = aligned + bytes;
    const uintptr_t end = begin + bytes + kHugePageBytes;
    if (end > tail)
        ::munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(aligned);
}

void* NewMapping(size_t bytes) {
    const size_t length = PageRounded(bytes);
    void* p = ::mmap(ReserveAligned(length), length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // The whole mapping, so that it stays one area the kernel can remap.
    ::madvise(p, length, MADV_HUGEPAGE);
    return p;
}

// Grows a mapping in place when the addresses after it are free, or else
// moves its pages to an aligned range, where they stay huge pages.
void* GrowMapping(void* block, size_t oldBytes, size_t newBytes) {
    const size_t oldLength = PageRounded(oldBytes);
    const size_t newLength = PageRounded(newBytes);
    void* p = ::mremap(block, oldLength, newLength, 0);
    if (p != MAP_FAILED)
        return p;
    void* target = ReserveAligned(newLength);
    p = ::mremap(block, oldLength, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (p == MAP_FAILED) {
        ::munmap(target, newLength);
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void* ResizeBlock(void* block, size_t oldBytes, size_t newBytes, size_t usedBytes) {
    const bool wasMapped = block && oldBytes >= kMappedBlockBytes;
    const bool mapped = newBytes >= kMappedBlockBytes;
    if (!wasMapped && !mapped) {
        void* p = std::realloc(block, newBytes);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    if (wasMapped && mapped)
        return GrowMapping(block, oldBytes, newBytes);
    void* p = mapped ? NewMapping(newBytes) : std::malloc(newBytes);
    if (!p)
        throw std::bad_alloc();
    if (block)
        std::memcpy(p, block, std::min(usedBytes, newBytes));
    FreeBlock(block, oldBytes);
    return p;
}

void* MapHugePages(size_t bytes) {
    return NewMapping(bytes);
}

void FreeBlock(void* block, size_t bytes) {
    if (!block)
        return;
    if (bytes >= kMappedBlockBytes)
        ::munmap(block, PageRounded(bytes));
    else
        std::free(block);
}
