#include "FixedPool.h"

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

FixedPool::FixedPool(std::size_t blockSize, std::size_t alignment, bool pooled) noexcept
    : nBlockSize(blockSize), bPooled(pooled) {
    if (alignment < alignof(FreeBlock)) alignment = alignof(FreeBlock);
    std::size_t size = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
    nStep = (size + alignment - 1) / alignment * alignment;
    // Slabs from the global functions are aligned to max_align_t; larger alignments are not pooled.
    if (alignment > alignof(std::max_align_t)) bPooled = false;
    if (nStep > kSlabBytes / 16) bPooled = false;   // large blocks gain nothing from a pool
}

FixedPool::~FixedPool() {
    while (pSlabs) {
        void* older = *static_cast<void**>(pSlabs);
        ::operator delete(pSlabs);
        pSlabs = older;
    }
}

void* FixedPool::Allocate(std::size_t size) noexcept {
    if (!bPooled || size != nBlockSize) return ::operator new(size, std::nothrow);
    std::lock_guard<std::mutex> lock(mutex);
    if (pFree) {
        FreeBlock* b = pFree;
        pFree = b->next;
        return b;
    }
    if (static_cast<std::size_t>(pEnd - pNext) < nStep) {
        // The slab is kept for the pool's life: blocks of it may be in use anywhere.
        char* slab = static_cast<char*>(::operator new(kSlabBytes, std::nothrow));
        if (!slab) return nullptr;
        *reinterpret_cast<void**>(slab) = pSlabs;
        pSlabs = slab;
        // The first step holds the link (a step is at least a pointer and keeps the alignment).
        pNext = slab + nStep;
        pEnd = slab + kSlabBytes;
    }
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
