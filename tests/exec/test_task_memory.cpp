// The shelf that tasks and events take their memory from: blocks come back for the next
// allocation of their size class, only so many are kept, only the owning thread keeps them; and
// task and event types of any size live and die through it.
#include "ExecTestSupport.h"

#include "exec/internal/TaskMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace exec_test;

TEST(TaskMemory, ShelfGivesBlocksBackBySizeClassAndKeepsOnlySoMany) {
    BlockShelf shelf(true);
    void* a = shelf.Allocate(888);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5a, 896);   // the whole class size is usable
    shelf.Free(a, 888);
    EXPECT_EQ(shelf.KeptFor(888), 1u);
    // Any size of the same class of 64 bytes gets the kept block; another class does not.
    void* other = shelf.Allocate(700);
    EXPECT_NE(other, a);
    void* same = shelf.Allocate(870);
    EXPECT_EQ(same, a);
    EXPECT_EQ(shelf.KeptFor(888), 0u);
    shelf.Free(same, 870);
    shelf.Free(other, 700);

    // Beyond kKeep blocks of a class, blocks go back to the global functions.
    std::vector<void*> many;
    for (unsigned i = 0; i < BlockShelf::kKeep + 5; ++i) many.push_back(shelf.Allocate(256));
    for (void* p : many) shelf.Free(p, 256);
    EXPECT_EQ(shelf.KeptFor(256), BlockShelf::kKeep);

    // Sizes past the largest class are never kept.
    void* big = shelf.Allocate(BlockShelf::kLargest + 1);
    ASSERT_NE(big, nullptr);
    shelf.Free(big, BlockShelf::kLargest + 1);
    EXPECT_EQ(shelf.KeptFor(BlockShelf::kLargest + 1), 0u);
    shelf.Free(nullptr, 64);   // ignored
}

TEST(TaskMemory, OnlyTheOwningThreadKeepsBlocks) {
    BlockShelf shelf(true);
    void* mine = shelf.Allocate(128);   // this thread owns the shelf from now on
    void* theirs = nullptr;
    std::thread([&] {
        theirs = shelf.Allocate(128);   // not from the shelf
        shelf.Free(mine, 128);          // straight to the global functions
    }).join();
    EXPECT_EQ(shelf.KeptFor(128), 0u);
    shelf.Free(theirs, 128);   // the owner keeps a block whichever thread made it
    EXPECT_EQ(shelf.KeptFor(128), 1u);
}

TEST(TaskMemory, ShelfThatKeepsNothingUsesTheGlobalFunctions) {
    BlockShelf shelf(false);
    void* p = shelf.Allocate(256);
    ASSERT_NE(p, nullptr);
    shelf.Free(p, 256);
    EXPECT_EQ(shelf.KeptFor(256), 0u);
}

namespace {

// Task and event types of sizes around and past the shelf's classes, each checking that its own
// storage is intact when it is destroyed.
template <std::size_t N>
struct PaddedEvent : KorEvent {
    unsigned char pad[N];
    PaddedEvent() { std::memset(pad, static_cast<int>(N & 0xff), N); }
    ~PaddedEvent() override {
        EXPECT_TRUE(std::all_of(pad, pad + N, [](unsigned char c) { return c == static_cast<unsigned char>(N & 0xff); }));
    }
    short vExecute() override { return Finish(-1); }
};

template <std::size_t N>
struct PaddedTask : KorTask {
    unsigned char pad[N];
    PaddedTask() { std::memset(pad, 0xc3, N); }
    ~PaddedTask() override {
        EXPECT_TRUE(std::all_of(pad, pad + N, [](unsigned char c) { return c == 0xc3; }));
    }
};

template <class T>
void MakeAndRun(Case* c, KoItem* item, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        Ref<KorTask> task(new PaddedTask<40>);
        task->_set_pcaseThis(c);
        task->_set_pitTied2(item);
        task->QueueEvent(new T, 1);
        task->QueueEvent(new PaddedEvent<1>, 1);
        EXPECT_EQ(task->Execute(), kEventFinished);
    }
}

} // namespace

TEST(TaskMemory, TasksAndEventsOfEverySizeLiveThroughIt) {
    Ref<Case> c(new Case);
    KoItem* item = c->AddItem("P1", "Pump");
    MakeAndRun<PaddedEvent<8>>(c.get(), item, 40);
    MakeAndRun<PaddedEvent<700>>(c.get(), item, 40);
    MakeAndRun<PaddedEvent<BlockShelf::kLargest + 100>>(c.get(), item, 10);
    Ref<KorTask> big(new PaddedTask<BlockShelf::kLargest>);
    big->_set_pcaseThis(c.get());
    big->_set_pitTied2(item);
    big->QueueEvent(new PaddedEvent<64>, 1);
    EXPECT_EQ(big->Execute(), kEventFinished);
}
