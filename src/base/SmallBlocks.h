#pragma once

#include <korvane/Export.h>

// Small blocks of any size up to 1 KiB, each size rounded up to a class of 16 bytes and cut from
// that class's FixedPool. The library's many small, short-lived buffers (the slots and index
// cells of dictionaries, the lists of values, dictionaries themselves) come from here, so they
// cost no allocator header and share the pools' slabs, whose pages are made present in bulk.
// Larger blocks go to the global operator new. A block is freed with the size it was asked for.
//
// SmallBlockAllocator adapts this to the standard containers.

#include <cstddef>
#include <new>

namespace korvane {

class KORVANE_API SmallBlocks {
public:
    static constexpr std::size_t kClassBytes = 16;
    static constexpr std::size_t kLargest = 1024;

    static void* Allocate(std::size_t bytes);               // throws std::bad_alloc
    static void* Allocate(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void Free(void* p, std::size_t bytes) noexcept;

    // Blocks for objects, whose size is a multiple of their alignment: the size is rounded up to
    // 8 bytes only, and a size that is an odd multiple of 8 (an object aligned to 8 at most) gets
    // a block of its own size aligned to 8, from a pool of its own. An 88-byte value takes 88
    // bytes instead of 96. Other sizes are as Allocate gives them. Freed with FreeObject and the
    // size asked for.
    static void* AllocateObject(std::size_t bytes);         // throws std::bad_alloc
    static void* AllocateObject(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void FreeObject(void* p, std::size_t bytes) noexcept;
};

template <class T>
struct SmallBlockAllocator {
    using value_type = T;

    SmallBlockAllocator() noexcept = default;
    template <class U>
    SmallBlockAllocator(const SmallBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(SmallBlocks::AllocateObject(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { SmallBlocks::FreeObject(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const SmallBlockAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const SmallBlockAllocator<U>&) const noexcept { return false; }
};

} // namespace korvane
