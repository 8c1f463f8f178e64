#include "FixedPool.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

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

// A fresh slab is filled from its first block to its last, so its pages are made present in one
// call rather than one page fault at a time: on a virtual machine a fault costs several
// microseconds, which is most of what making small objects costs. Kernels before 5.14 refuse the
// advice; the pages then fault in as they are touched, as before.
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
        PrefaultPages(slab, kSlabBytes);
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
