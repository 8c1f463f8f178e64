// Data maps: deleting every mapping of a map set whose key dictionaries were built, and key lookups,
// in sets of 1,000 to 100,000 mappings. Deleting all mappings should grow linearly with the set.
#include <korvane/MapRes.h>

#include <benchmark/benchmark.h>

#include <string>

using namespace korvane;

namespace {

// A set of `count` mappings with their key dictionaries built. Every other mapping has no external
// name (an internal variable), so it is entered under its internal key only.
Ref<MapSet> BuildSet(long count) {
    Ref<MapSet> set(new MapSet);
    for (long i = 0; i < count; ++i) {
        auto* m = new VariableMapping;
        const std::string n = std::to_string(i);
        VariableMapping::SetField(m->szKorvaneName, ("Feed.V" + n).c_str());
        if (i % 2) VariableMapping::SetField(m->szExternalName, ("EXT" + n).c_str());
        set->AddDataMapping(m);
    }
    set->RefreshSymmetricalHashKeys();
    return set;
}

// Deletes the mappings one by one from the end, as a host emptying a set does (indexes are
// shorts, so sets stay below 32,768 mappings here).
void BM_DeleteEveryMapping(benchmark::State& state) {
    const long count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        Ref<MapSet> set = BuildSet(count);
        state.ResumeTiming();
        for (long i = count - 1; i >= 0; --i) set->DeleteDataMapping(static_cast<short>(i));
        benchmark::DoNotOptimize(set->GetMappingCount());
        state.PauseTiming();
        set = nullptr;
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_DeleteEveryMapping)->Arg(1000)->Arg(10000)->Arg(30000)->Complexity();

void BM_MappingKeyedOnInternalName(benchmark::State& state) {
    Ref<MapSet> set = BuildSet(state.range(0));
    const std::string key = "Feed.V" + std::to_string(state.range(0) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(set->GetMappingKeyedOnInternalName(key.c_str()));
}
BENCHMARK(BM_MappingKeyedOnInternalName)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
