// A pool of equal-sized blocks for objects that a case makes by the million (values, dictionary
// entries): blocks are cut from large slabs, so an object costs no allocator header and making
// one is a pointer bump or a pop from the free list. Freed blocks are kept for the next object
// of the same size; slabs go back to the system only when the pool is destroyed (the library's
// pools live as long as the process). Slabs grow from 64 KiB to 2 MiB, the large ones offered to
// the system as huge pages; a slab's pages are made present 64 KiB at a time, ahead of use.
//
// Slabs come from the global operator new (nothrow), so a host that replaces the global
// allocation functions still governs the library's memory, one slab at a time. Under the address
// sanitizer the library's pools hand every block to the global functions, so that the sanitizer
// sees each object on its own (leaks, uses after free); a pool made with `pooled` true pools all
// the same (the pool's own tests).
#pragma once

#include <cstddef>
#include <mutex>

namespace korvane {

class FixedPool {
public:
    static const bool kPoolByDefault;
    // Blocks of `blockSize` bytes aligned to `alignment` (a power of two).
    FixedPool(std::size_t blockSize, std::size_t alignment, bool pooled = kPoolByDefault) noexcept;
    // Frees every slab, and with them every block still handed out.
    ~FixedPool();
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // A block of `size` bytes, or null when memory has run out. Sizes other than the pool's
    // (a derived class, say) go to the global functions.
    void* Allocate(std::size_t size) noexcept;
    // Gives back a block that Allocate returned for the same size; null is ignored.
    void Free(void* p, std::size_t size) noexcept;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    // Slabs start at 64 KiB and double up to 2 MiB; those are aligned to their size, and once
    // the pool holds kHugeFrom bytes they are offered to the system as huge pages, so a pool of
    // millions of blocks takes one page fault per 2 MiB instead of one per 4 KiB, while a small
    // pool stays small. (A huge page is present whole from its first touch: offered earlier, a
    // pool of a few MiB would hold up to 2 MiB it does not use.)
    static constexpr std::size_t kSlabBytes = 64 * 1024;
    static constexpr std::size_t kLargeSlabBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kHugeFrom = 8 * 1024 * 1024;
    std::size_t nSlabBytesMade = 0;   // the size of every slab made so far
    struct SlabHead {
        void* older;         // the slab made before this one
        std::size_t bytes;   // this slab's size
    };
    char* NewSlab() noexcept;
    std::size_t nNextSlabBytes = kSlabBytes;
    std::size_t nHeadBytes;  // the slab head rounded up to whole steps

    std::size_t nBlockSize;
    std::size_t nStep;       // the block size rounded up to the alignment
    bool bPooled;
    std::mutex mutex;
    FreeBlock* pFree = nullptr;
    void* pSlabs = nullptr;  // the newest slab; each begins with its head
    char* pNext = nullptr;   // the unused rest of the newest slab
    char* pEnd = nullptr;
    char* pPresent = nullptr;  // the newest slab's pages before this are made present
    static constexpr std::size_t kPresentAhead = 64 * 1024;
};

} // namespace korvane
