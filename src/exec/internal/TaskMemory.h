// Memory for tasks and events. Every method call makes a task and its events and destroys them
// again a moment later; the blocks of the sizes they have come back from a short list instead of
// going through the general allocator each time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace korvane {

// Keeps a few freed blocks of each size (rounded up to a multiple of kGranule, up to kLargest)
// for the next allocations of that size. The kept blocks belong to one thread, the first that
// allocates or frees through the shelf: the library is driven from one thread at a time, and any
// other thread (a step-mode worker) uses the global functions directly. Knowing the owner costs
// no thread-local look-up (pthread_self reads the thread's own control block). New blocks come
// from the global operator new (nothrow), so a host that replaces the global allocation functions
// still governs them.
class BlockShelf {
public:
    static constexpr std::size_t kGranule = 64;
    static constexpr std::size_t kLargest = 4096;
    static constexpr unsigned kKeep = 16;   // blocks kept per size

    // With `keep` false the shelf keeps nothing: every block goes straight to the global
    // functions (under the address sanitizer, so that it sees every object on its own).
    explicit constexpr BlockShelf(bool keep) noexcept : bKeep(keep) {}
    // Gives every kept block back; later frees go to the global functions.
    ~BlockShelf();
    BlockShelf(const BlockShelf&) = delete;
    BlockShelf& operator=(const BlockShelf&) = delete;

    // A block of at least `size` bytes, aligned as the global operator new aligns, or null when
    // memory runs out.
    void* Allocate(std::size_t size) noexcept;
    // Gives back a block that Allocate handed out for the same `size` (null is ignored).
    void Free(void* block, std::size_t size) noexcept;
    // Blocks kept for the size now.
    unsigned KeptFor(std::size_t size) const noexcept;

private:
    static constexpr std::size_t kClasses = kLargest / kGranule + 1;
    struct FreeBlock {
        FreeBlock* next;
    };
    static std::size_t ClassOf(std::size_t size) noexcept { return (size + kGranule - 1) / kGranule; }
    bool OwnedByThisThread() noexcept;

    const bool bKeep;
    bool bClosed = false;
    std::atomic<int> nOwnerState{0};   // 0: no owner yet, 1: being claimed, 2: owned by owner
    pthread_t owner{};
    FreeBlock* head[kClasses] = {};
    unsigned count[kClasses] = {};
};

// The shelf of tasks and events (every type: the class-level operators of KorTask and KorEvent).
class TaskMemory {
public:
    static void* Allocate(std::size_t size) noexcept;
    static void Free(void* block, std::size_t size) noexcept;
};

} // namespace korvane
