// A case under load: items added, found, walked and deleted by name; adds that link every item
// to one summary item.
#include <korvane/Case.h>
#include <korvane/model.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace korvane;

namespace {

const std::vector<std::string>& Names(std::size_t n) {
    static std::vector<std::string> names;
    if (names.size() < n) {
        names.clear();
        for (std::size_t i = 0; i < n; ++i) names.push_back("Item_" + std::to_string(i * 7919 % 1000003));
    }
    return names;
}

Ref<Case> Filled(std::size_t n) {
    Ref<Case> c(new Case);
    const auto& names = Names(n);
    for (std::size_t i = 0; i < n; ++i) c->AddItem(names[i].c_str(), "Pump");
    return c;
}

void BM_CaseAddItem(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Names(n);
    for (auto _ : state) {
        Ref<Case> c = Filled(n);
        benchmark::DoNotOptimize(c->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaseAddItem)->RangeMultiplier(4)->Range(6250, 100000)->Complexity()->Unit(benchmark::kMillisecond);

// Items filled with ten variables as the loaders fill them (AddVariable with no value): new
// names into new items (the add alone), then, with the second argument 1, the same names asked
// for again (the look-up alone); at two sizes a factor of 8 apart.
void BM_FillItems(benchmark::State& state) {
    static const char* const kVariables[] = {"d1", "d2", "d3", "d4", "d5", "d6", "s1", "s2", "s3", "s4"};
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool again = state.range(1) != 0;
    const auto& names = Names(n);
    for (auto _ : state) {
        Ref<Case> c(new Case);
        for (std::size_t i = 0; i < n; ++i) {
            KoItem* item = c->AddItem(names[i].c_str(), "Pump");
            for (const char* v : kVariables) item->AddVariable(v, nullptr)->Set(1.5);
            if (again)
                for (const char* v : kVariables) benchmark::DoNotOptimize(item->AddVariable(v, nullptr));
        }
        benchmark::DoNotOptimize(c->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
    state.SetLabel(again ? "made, then asked for again" : "made");
}
BENCHMARK(BM_FillItems)->ArgsProduct({{2500, 20000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_CaseFindByName(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Ref<Case> c = Filled(n);
    const auto& names = Names(n);
    for (auto _ : state) {
        long found = 0;
        for (std::size_t i = 0; i < n; ++i) found += c->FindByName(names[i].c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CaseFindByName)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CaseWalk(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Ref<Case> c = Filled(n);
    for (auto _ : state) {
        long seen = 0;
        for (KoItem* it = c->GetFirstItem(); it; it = c->GetNextItem()) ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaseWalk)->RangeMultiplier(4)->Range(6250, 100000)->Complexity()->Unit(benchmark::kMillisecond);

// Deleting every item by name, reading positions as it goes (positional reads must not degrade).
void BM_CaseDelete(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& names = Names(n);
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c = Filled(n);
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) {
            c->Delete(names[i].c_str());
            if (i % 64 == 0) benchmark::DoNotOptimize(c->GetItemByIndex(0));
        }
        benchmark::DoNotOptimize(c->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaseDelete)->RangeMultiplier(4)->Range(6250, 100000)->Complexity()->Unit(benchmark::kMillisecond);

// Every item added is linked to one summary item, which then lists them all.
void BM_CaseAddWithSummary(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& names = Names(n);
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    m->AddClass("Totals");
    m->AddSummarizer("Pump", "Totals");
    for (auto _ : state) {
        Ref<Case> c(new Case);
        c->_set_pmdlThis(m.get());
        for (std::size_t i = 0; i < n; ++i) c->AddItem(names[i].c_str(), "Pump");
        benchmark::DoNotOptimize(c->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaseAddWithSummary)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

// The other way: every item deleted takes its entry out of the summary item's list.
void BM_CaseDeleteWithSummary(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& names = Names(n);
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    m->AddClass("Totals");
    m->AddSummarizer("Pump", "Totals");
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c(new Case);
        c->_set_pmdlThis(m.get());
        for (std::size_t i = 0; i < n; ++i) c->AddItem(names[i].c_str(), "Pump");
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) c->Delete(names[i].c_str());
        benchmark::DoNotOptimize(c->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaseDeleteWithSummary)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
