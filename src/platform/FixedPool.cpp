#include "FixedPool.h"

#include <new>

#include <sys/mman.h>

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
        if (slab) ::madvise(slab, bytes, MADV_HUGEPAGE);
    } else {
        slab = static_cast<char*>(::operator new(bytes, std::nothrow));
    }
    if (!slab) return nullptr;
    *reinterpret_cast<SlabHead*>(slab) = SlabHead{pSlabs, bytes};
    pSlabs = slab;
    if (nNextSlabBytes < kLargeSlabBytes) nNextSlabBytes *= 2;
    pNext = slab + nHeadBytes;   // the head takes whole steps, so the blocks keep their alignment
    pEnd = slab + bytes;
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
