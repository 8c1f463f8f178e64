#include "base/internal/FixedPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

namespace korvane {

#if defined(__SANITIZE_ADDRESS__)
const bool FixedPool::kPoolByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool FixedPool::kPoolByDefault = false;
#else
const bool FixedPool::kPoolByDefault = true;
#endif
#else
const bool FixedPool::kPoolByDefault = true;
#endif

namespace {

// A slab is filled from its first block to its last, so its pages are made present ahead of the
// blocks handed out, 64 KiB at a time, in one call each rather than one page fault per page: on
// a virtual machine a fault costs several microseconds, which is most of what making small
// objects costs. (A whole slab at once would make a lightly used pool hold up to 2 MiB.) Kernels
// before 5.14 refuse the advice; the pages then fault in as they are touched, as before.
std::atomic<bool> gPrefaultWorks{true};

void PrefaultPages(void* start, std::size_t bytes) noexcept {
    if (!gPrefaultWorks.load(std::memory_order_relaxed)) return;
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kPage - 1);
    if (to <= from) return;
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        gPrefaultWorks.store(false, std::memory_order_relaxed);
}

} // namespace

FixedPool::FixedPool(std::size_t blockSize, std::size_t alignment, bool pooled) noexcept
    : nBlockSize(blockSize), bPooled(pooled) {
    if (alignment < alignof(FreeBlock)) alignment = alignof(FreeBlock);
    std::size_t size = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
    nStep = (size + alignment - 1) / alignment * alignment;
    nHeadBytes = (sizeof(SlabHead) + nStep - 1) / nStep * nStep;
    // Slabs from the global functions are aligned to max_align_t; larger alignments are not pooled.
    if (alignment > alignof(std::max_align_t)) bPooled = false;
    if (nStep > kSlabBytes / 16) bPooled = false;   // large blocks gain nothing from a pool
}

FixedPool::~FixedPool() {
    while (pSlabs) {
        SlabHead* head = static_cast<SlabHead*>(pSlabs);
        void* older = head->older;
        if (head->bytes >= kLargeSlabBytes)
            ::operator delete(pSlabs, std::align_val_t(kLargeSlabBytes));
        else
            ::operator delete(pSlabs);
        pSlabs = older;
    }
}

char* FixedPool::NewSlab() noexcept {
    const std::size_t bytes = nNextSlabBytes;
    char* slab;
    if (bytes >= kLargeSlabBytes) {
        slab = static_cast<char*>(::operator new(bytes, std::align_val_t(kLargeSlabBytes), std::nothrow));
        // Only advice: where huge pages are not to be had the slab is made of small ones.
        if (slab && nSlabBytesMade >= kHugeFrom) ::madvise(slab, bytes, MADV_HUGEPAGE);
    } else {
        slab = static_cast<char*>(::operator new(bytes, std::nothrow));
    }
    if (!slab) return nullptr;
    *reinterpret_cast<SlabHead*>(slab) = SlabHead{pSlabs, bytes};
    pSlabs = slab;
    nSlabBytesMade += bytes;
    if (nNextSlabBytes < kLargeSlabBytes) nNextSlabBytes *= 2;
    pNext = slab + nHeadBytes;   // the head takes whole steps, so the blocks keep their alignment
    pEnd = slab + bytes;
    pPresent = slab;
    return slab;
}

void* FixedPool::Allocate(std::size_t size) noexcept {
    if (!bPooled || size != nBlockSize) return ::operator new(size, std::nothrow);
    std::lock_guard<std::mutex> lock(mutex);
    if (pFree) {
        FreeBlock* b = pFree;
        pFree = b->next;
        return b;
    }
    // A slab is kept for the pool's life: blocks of it may be in use anywhere.
    if (static_cast<std::size_t>(pEnd - pNext) < nStep && !NewSlab()) return nullptr;
    void* p = pNext;
    pNext += nStep;
    if (pNext > pPresent) {
        // A small slab (a small pool) is made present a quarter at a time.
        const std::size_t step = std::min<std::size_t>(kPresentAhead, static_cast<SlabHead*>(pSlabs)->bytes / 4);
        const std::size_t ahead = std::min<std::size_t>(step, static_cast<std::size_t>(pEnd - pPresent));
        PrefaultPages(pPresent, ahead);
        pPresent += ahead;
    }
    return p;
}

void FixedPool::Free(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (!bPooled || size != nBlockSize) {
        ::operator delete(p);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    FreeBlock* b = static_cast<FreeBlock*>(p);
    b->next = pFree;
    pFree = b;
}

} // namespace korvane
