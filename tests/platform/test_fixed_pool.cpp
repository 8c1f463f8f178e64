#include "base/internal/FixedPool.h"
#include <korvane/SmallBlocks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

// A pooled pool (the library's own pools hand blocks to the global functions under the address
// sanitizer): blocks are distinct, aligned, writable in full, and reused once freed.
TEST(FixedPool, BlocksAreDistinctAlignedAndReused) {
    for (std::size_t size : {1u, 24u, 88u, 160u}) {
        SCOPED_TRACE(size);
        FixedPool pool(size, 8, true);
        std::vector<void*> blocks;
        // Several slabs' worth.
        for (int i = 0; i < 3 * 64 * 1024 / 8; ++i) {
            void* p = pool.Allocate(size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
            std::memset(p, 0xAB, size);
            blocks.push_back(p);
        }
        std::vector<void*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const auto gap = static_cast<std::size_t>(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]));
            ASSERT_GE(gap, size) << "blocks overlap";
        }
        std::set<void*> freed(blocks.begin(), blocks.begin() + 100);
        for (void* p : freed) pool.Free(p, size);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(freed.count(pool.Allocate(size)), 1u) << "a freed block is used again";
    }
}

TEST(FixedPool, OtherSizesAndUnpooledPoolsUseTheGlobalFunctions) {
    FixedPool pool(64, 8, true);
    void* other = pool.Allocate(200);   // a derived class's size, say
    ASSERT_NE(other, nullptr);
    std::memset(other, 0, 200);
    pool.Free(other, 200);
    FixedPool plain(64, 8, false);
    void* p = plain.Allocate(64);
    ASSERT_NE(p, nullptr);
    plain.Free(p, 64);
    pool.Free(nullptr, 64);
}

TEST(FixedPool, ThreadsShareOnePool) {
    FixedPool pool(48, 8, true);
    std::vector<std::vector<void*>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                void* p = pool.Allocate(48);
                std::memset(p, t, 48);
                if (i % 3 == 0) pool.Free(p, 48);
                else got[static_cast<std::size_t>(t)].push_back(p);
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<void*> all;
    for (const auto& v : got) all.insert(v.begin(), v.end());
    std::size_t held = 0;
    for (const auto& v : got) held += v.size();
    EXPECT_EQ(all.size(), held) << "a block was handed to two holders";
}

// Every size up to past the largest class gets a block that holds it whole (the sanitizer build
// sees a block of the class's size, so a size put in too small a class shows as an overflow), and
// each is given back with the size it was asked for.
TEST(SmallBlocks, EverySizeGetsAWholeAlignedBlock) {
    std::vector<std::pair<void*, std::size_t>> held;
    for (std::size_t size = 1; size <= SmallBlocks::kLargest + 2 * SmallBlocks::kClassBytes; ++size) {
        void* p = SmallBlocks::Allocate(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
        std::memset(p, static_cast<int>(size & 0xFF), size);
        held.emplace_back(p, size);
    }
    for (const auto& [p, size] : held) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        EXPECT_EQ(bytes[size - 1], static_cast<unsigned char>(size & 0xFF)) << "block of " << size << " overwritten";
        SmallBlocks::Free(p, size);
    }
    SmallBlocks::Free(nullptr, 16);
}

// Blocks for objects are rounded to 8 bytes: a size whose rounding is an odd multiple of 8 may
// sit at an address aligned to 8 only (no object of that size needs more); every other size keeps
// the alignment Allocate gives. Each block holds its size whole and goes back with that size.
TEST(SmallBlocks, ObjectBlocksHoldTheirSizeWithTheAlignmentItAllows) {
    std::vector<std::pair<void*, std::size_t>> held;
    for (std::size_t size = 1; size <= SmallBlocks::kLargest + 2 * SmallBlocks::kClassBytes; ++size) {
        void* p = SmallBlocks::AllocateObject(size);
        ASSERT_NE(p, nullptr) << size;
        const std::size_t rounded = (size + 7) / 8 * 8;
        const std::size_t alignment = rounded % 16 == 8 && size <= SmallBlocks::kLargest ? 8 : alignof(std::max_align_t);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << size;
        std::memset(p, static_cast<int>(size & 0xFF), size);
        held.emplace_back(p, size);
    }
    std::set<void*> distinct;
    for (const auto& [p, size] : held) distinct.insert(p);
    EXPECT_EQ(distinct.size(), held.size()) << "a block was handed out twice";
    for (const auto& [p, size] : held) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        EXPECT_EQ(bytes[0], static_cast<unsigned char>(size & 0xFF)) << "block of " << size << " overwritten";
        EXPECT_EQ(bytes[size - 1], static_cast<unsigned char>(size & 0xFF)) << "block of " << size << " overwritten";
        SmallBlocks::FreeObject(p, size);
    }
    SmallBlocks::FreeObject(nullptr, 24);
}

TEST(SmallBlocks, ContainersGrowAndShrinkThroughTheAllocator) {
    std::vector<long, SmallBlockAllocator<long>> v;
    for (long i = 0; i < 5000; ++i) v.push_back(i * 3);   // through every class and past the largest
    long sum = 0;
    for (long x : v) sum += x;
    EXPECT_EQ(sum, 3L * 4999 * 5000 / 2);
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v.back(), 27);
    std::vector<char, SmallBlockAllocator<char>> copy(v.size(), 'x');
    EXPECT_EQ(std::string(copy.begin(), copy.end()), std::string(10, 'x'));
}
