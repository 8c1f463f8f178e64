#include "exec/internal/TaskMemory.h"

#include <new>

namespace korvane {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
#else
constexpr bool kKeepBlocks = true;
#endif

// Constant-initialised, so it serves from before the first dynamic initialiser runs until after
// the last destructor (its own destructor closes it). Were it only zero-initialised until its
// initialiser ran, it would keep nothing meanwhile (bKeep reads false), which is safe as well.
BlockShelf gTaskShelf(kKeepBlocks);

} // namespace

BlockShelf::~BlockShelf() {
    bClosed = true;
    for (std::size_t c = 0; c < kClasses; ++c) {
        while (FreeBlock* b = head[c]) {
            head[c] = b->next;
            ::operator delete(static_cast<void*>(b));
        }
        count[c] = 0;
    }
}

bool BlockShelf::OwnedByThisThread() noexcept {
    int state = nOwnerState.load(std::memory_order_acquire);
    if (state == 0 && nOwnerState.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
        owner = pthread_self();
        nOwnerState.store(2, std::memory_order_release);
        return true;
    }
    return state == 2 && pthread_equal(owner, pthread_self()) != 0;
}

void* BlockShelf::Allocate(std::size_t size) noexcept {
    const std::size_t c = ClassOf(size);
    if (!bKeep || c >= kClasses) return ::operator new(size, std::nothrow);
    if (OwnedByThisThread()) {
        if (FreeBlock* b = head[c]) {
            head[c] = b->next;
            --count[c];
            return b;
        }
    }
    // Every block of a class has the class's full size, so that any of them serves any size of
    // the class, whichever thread gives it back.
    return ::operator new(c * kGranule, std::nothrow);
}

void BlockShelf::Free(void* block, std::size_t size) noexcept {
    if (!block) return;
    const std::size_t c = ClassOf(size);
    if (!bKeep || c >= kClasses || !OwnedByThisThread() || bClosed || count[c] >= kKeep) {
        ::operator delete(block);
        return;
    }
    FreeBlock* b = static_cast<FreeBlock*>(block);
    b->next = head[c];
    head[c] = b;
    ++count[c];
}

unsigned BlockShelf::KeptFor(std::size_t size) const noexcept {
    const std::size_t c = ClassOf(size);
    return c < kClasses ? count[c] : 0;
}

void* TaskMemory::Allocate(std::size_t size) noexcept { return gTaskShelf.Allocate(size); }

void TaskMemory::Free(void* block, std::size_t size) noexcept { gTaskShelf.Free(block, size); }

} // namespace korvane
