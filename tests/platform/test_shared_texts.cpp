#include "base/internal/SharedTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace korvane;

// Threads take and give back the same few texts at once, through their recent texts and past
// them (more texts than fit without collisions): every string handed out holds its text, and once
// every holder is gone, the table holds what it held before.
TEST(SharedTexts, ThreadsShareTextsAndTheLastHolderFreesThem) {
    SharedTexts::ForgetRecent();
    const std::size_t before = SharedTexts::Count();
    auto work = [](unsigned seed, int* wrong) {
        std::vector<const KoString*> held;
        unsigned x = seed;
        for (int step = 0; step < 20000; ++step) {
            x = x * 1103515245u + 12345u;
            const std::string text = "shared text " + std::to_string((x >> 8) % 600);
            if (held.size() < 40 && (x & 1)) {
                const KoString* s = SharedTexts::Acquire(text);
                if (s->str() != text) ++*wrong;
                held.push_back(s);
                if (x & 2) held.push_back(SharedTexts::Share(s));
            } else if (!held.empty()) {
                const KoString* s = held[(x >> 4) % held.size()];
                if (s->str().compare(0, 12, "shared text ") != 0) ++*wrong;
                SharedTexts::Release(s);
                held[(x >> 4) % held.size()] = held.back();
                held.pop_back();
            }
        }
        for (const KoString* s : held) SharedTexts::Release(s);
        SharedTexts::ForgetRecent();
    };
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(work, t + 1, &wrong[t]);
    for (std::thread& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
    EXPECT_EQ(SharedTexts::Count(), before);

    // Equal texts are one string; texts that differ only after a zero character are not equal.
    const KoString* a = SharedTexts::Acquire(std::string_view("a\0b", 3));
    const KoString* b = SharedTexts::Acquire(std::string_view("a\0c", 3));
    const KoString* c = SharedTexts::Acquire(std::string("a\0b", 3));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    for (const KoString* s : {a, b, c}) SharedTexts::Release(s);
    SharedTexts::ForgetRecent();
    EXPECT_EQ(SharedTexts::Count(), before);
}
