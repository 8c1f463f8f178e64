/*
 * Picks a fixed-size pool by the requested size. Allocate and Free use 64 pools in 16-byte steps,
 * aligned to max_align_t. AllocateObject and FreeObject send sizes that round up to an odd
 * multiple of 8 to a second set of 64 pools aligned to 8, and pass every other size to Allocate.
 * Sizes above kLargest go to the global operator new. The size given at free time alone picks the
 * pool, so it must match the size asked for.
 */
#include <korvane/SmallBlocks.h>

#include "base/internal/FixedPool.h"

namespace korvane {

namespace {

constexpr std::size_t kClasses = SmallBlocks::kLargest / SmallBlocks::kClassBytes;

// The pools live as long as the process: blocks may be freed by static destructors.
FixedPool& PoolOfClass(std::size_t index) {
    static FixedPool* pools = [] {
        auto* all = static_cast<FixedPool*>(::operator new(kClasses * sizeof(FixedPool)));
        for (std::size_t i = 0; i < kClasses; ++i)
            new (all + i) FixedPool((i + 1) * SmallBlocks::kClassBytes, alignof(std::max_align_t));
        return all;
    }();
    return pools[index];
}

// 1 to 16 bytes give class 0, 17 to 32 give class 1, and 1024 gives class 63; 0 bytes shares class
// 0.
std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / SmallBlocks::kClassBytes; }

// The pools of the odd multiples of 8 (8, 24, 40, ... 1016 bytes), aligned to 8.
FixedPool& OddPoolOf(std::size_t index) {
    static FixedPool* pools = [] {
        auto* all = static_cast<FixedPool*>(::operator new(kClasses * sizeof(FixedPool)));
        for (std::size_t i = 0; i < kClasses; ++i)
            new (all + i) FixedPool(i * SmallBlocks::kClassBytes + 8, 8);
        return all;
    }();
    return pools[index];
}

// An object's size rounded up to 8 is an odd multiple of 8 that AllocateObject pools apart.
bool IsOddEight(std::size_t bytes) {
    // Adding 7 and keeping the low four bits tests whether the size, rounded up to 8, is an odd
    // multiple of 8: 88 gives 95 & 15 = 15 (odd), while 96 gives 103 & 15 = 7 (even).
    return bytes != 0 && bytes <= SmallBlocks::kLargest && ((bytes + 7) & 15) >= 8;
}

} // namespace

void* SmallBlocks::AllocateObject(std::size_t bytes, const std::nothrow_t&) noexcept {
    if (!IsOddEight(bytes)) return Allocate(bytes, std::nothrow);
    // For 88 bytes, i = 95 / 16 = 5, and pool 5 holds blocks of 5 * 16 + 8 = 88 bytes; 1016 bytes
    // gives i = 63.
    const std::size_t i = (bytes + 7) / kClassBytes;
    return OddPoolOf(i).Allocate(i * kClassBytes + 8);
}

void* SmallBlocks::AllocateObject(std::size_t bytes) {
    void* p = AllocateObject(bytes, std::nothrow);
    if (!p) throw std::bad_alloc();
    return p;
}

void SmallBlocks::FreeObject(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (!IsOddEight(bytes)) {
        Free(p, bytes);
        return;
    }
    // This is the same index and size that AllocateObject computed, so the block goes back to the
    // pool it came from.
    const std::size_t i = (bytes + 7) / kClassBytes;
    OddPoolOf(i).Free(p, i * kClassBytes + 8);
}

void* SmallBlocks::Allocate(std::size_t bytes, const std::nothrow_t&) noexcept {
    if (bytes > kLargest) return ::operator new(bytes, std::nothrow);
    const std::size_t c = ClassOf(bytes);
    return PoolOfClass(c).Allocate((c + 1) * kClassBytes);
}

void* SmallBlocks::Allocate(std::size_t bytes) {
    void* p = Allocate(bytes, std::nothrow);
    if (!p) throw std::bad_alloc();
    return p;
}

void SmallBlocks::Free(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kLargest) {
        ::operator delete(p);
        return;
    }
    const std::size_t c = ClassOf(bytes);
    PoolOfClass(c).Free(p, (c + 1) * kClassBytes);
}

} // namespace korvane
