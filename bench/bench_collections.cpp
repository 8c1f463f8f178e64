// Collections under load: 100,000 text keys added, found, removed and walked.
#include <korvane/KoDictionary.h>
#include <korvane/KoList.h>
#include <korvane/KoQueue.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Built once and kept in a static; it is rebuilt only when a larger n is asked for, so the
// returned vector may hold more than n keys. Multiplying by 7919 modulo the prime 1000003 scatters
// the order and keeps keys distinct for i below 1000003: i = 127 gives 1005713 - 1000003 = 5710,
// so the key is "Item_5710_Flow".
const std::vector<std::string>& Keys(std::size_t n) {
    static std::vector<std::string> keys;
    if (keys.size() < n) {
        keys.clear();
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back("Item_" + std::to_string(i * 7919 % 1000003) + "_Flow");
    }
    return keys;
}

// Offsetting by one means no stored value is ever null, which the cursor walk below relies on to
// know where to stop.
void* V(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(i + 1)); }

void Fill(KoDictionary& d, std::size_t n) {
    const auto& keys = Keys(n);
    for (std::size_t i = 0; i < n; ++i)
        d.AddKeyString(keys[i].c_str(), V(i));
}

// Keys(n) is called before the loop so that making the key strings is not timed.
void BM_DictionaryAdd(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    Keys(n);
    for (auto _ : state) {
        KoDictionary d(256);
        Fill(d, n);
        benchmark::DoNotOptimize(d.Length());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DictionaryAdd)->Arg(100000)->Unit(benchmark::kMillisecond);

// The dictionary is filled once, so only the lookups are timed.
void BM_DictionaryFind(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    KoDictionary d(256);
    Fill(d, n);
    const auto& keys = Keys(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(d.FindKeyString(keys[i].c_str()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DictionaryFind)->Arg(100000)->Unit(benchmark::kMillisecond);

// Removing every key, front to back and interleaved with positional reads: must stay linear.
void BM_DictionaryRemoveWithPositionalReads(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    const auto& keys = Keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        KoDictionary d(256);
        Fill(d, n);
        state.ResumeTiming();
        // Each detach is followed by a read in the middle of what remains, so positional access is
        // timed while the dictionary shrinks.
        for (std::size_t i = 0; i < n; ++i) {
            d.DetachKeyString(keys[i].c_str());
            benchmark::DoNotOptimize(d.RetrieveIDX(d.Length() / 2));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DictionaryRemoveWithPositionalReads)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DictionaryWalk(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    KoDictionary d(256);
    Fill(d, n);
    // Leave dead entries behind so that walks skip over them.
    const auto& keys = Keys(n);
    // This detaches keys 0, 3, 6 and so on, 33,334 of 100,000, which leaves 66,666 live entries.
    for (std::size_t i = 0; i < n; i += 3)
        d.DetachKeyString(keys[i].c_str());
    for (auto _ : state) {
        std::intptr_t sum = 0;
        // Three walks over the same entries: a callback, the cursor and indexes.
        d.ForEach([](void* v, void* arg) { *static_cast<std::intptr_t*>(arg) += reinterpret_cast<std::intptr_t>(v); }, &sum);
        d.GotoTop();
        // Next() decides whether to read again, and a null value ends the loop early, which V
        // never returns.
        for (void* v = d.Retrieve(); v; v = d.Next() ? d.Retrieve() : nullptr)
            sum += reinterpret_cast<std::intptr_t>(v);
        for (long i = 0; i < d.Length(); ++i)
            sum += reinterpret_cast<std::intptr_t>(d.RetrieveIDX(i));
        benchmark::DoNotOptimize(sum);
    }
    // Each of the three walks visits Length() entries, so each iteration counts three times that
    // many.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * static_cast<std::size_t>(d.Length())));
}
BENCHMARK(BM_DictionaryWalk)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListIntern(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        KoList l;
        // The second round interns values that are already present, so it times finding rather
        // than adding; both rounds are counted.
        for (std::size_t round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < n; ++i)
                l.Intern(V(i));
        benchmark::DoNotOptimize(l.Length());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * n));
}
BENCHMARK(BM_ListIntern)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_QueueCycle(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    KoQueue q;
    // The queue is filled once, outside the timed loop; each step moves its top entry to the back,
    // so it holds 1,000 entries throughout.
    for (std::size_t i = 0; i < 1000; ++i)
        q.Add(V(i));
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            q.Add(q.DetachTop());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_QueueCycle)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
