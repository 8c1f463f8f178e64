// Value trees under load: interning and finding named sub-values, deep copies, byte-stream round
// trips, string values and number texts.
#include <korvane/KoValue.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

const std::vector<std::string>& Names(std::size_t n) {
    static std::vector<std::string> names;
    if (names.size() < n) {
        names.clear();
        for (std::size_t i = 0; i < n; ++i) names.push_back("Comp_" + std::to_string(i * 7919 % 1000003));
    }
    return names;
}

Ref<KoValue> Tree(std::size_t n) {
    Ref<KoValue> v(new KoValue("root"));
    const auto& names = Names(n);
    for (std::size_t i = 0; i < n; ++i) {
        KoValue* c = v->InternSubvalue(names[i].c_str());
        c->Set(static_cast<double>(i) * 0.1);
        c->AssignUnits("kg/h");
    }
    return v;
}

void BM_InternSubvalues(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    Names(n);
    for (auto _ : state) benchmark::DoNotOptimize(Tree(n)->GetSubvalueCount());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InternSubvalues)->Range(1 << 10, 1 << 17)->Complexity(benchmark::oN);

void BM_FindByName(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    Ref<KoValue> v = Tree(n);
    const auto& names = Names(n);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v->GetSubvalueByName(names[i].c_str()));
        i = (i + 1) % n;
    }
}
BENCHMARK(BM_FindByName)->Range(1 << 10, 1 << 17);

void BM_DeepCopy(benchmark::State& state) {
    Ref<KoValue> v = Tree(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Ref<KoValue> copy(KoValue::MakeCopy(*v));
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeepCopy)->Range(1 << 10, 1 << 17)->Complexity(benchmark::oN);

void BM_StreamRoundTrip(benchmark::State& state) {
    Ref<KoValue> v = Tree(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::stringstream s;
        s << *v;
        KoValue back;
        s >> back;
        benchmark::DoNotOptimize(back.GetSubvalueCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StreamRoundTrip)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

// A relation list: unnamed string entries, each added after looking for (and removing) an
// earlier entry of the same text, then all removed by text in another order.
void BM_TextListAddAndRemove(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    const auto& names = Names(n);
    for (auto _ : state) {
        Ref<KoValue> list(new KoValue("Summary"));
        for (std::size_t i = 0; i < n; ++i) {
            if (KoValue* old = list->FindSubvalueByText(names[i].c_str())) list->DeleteValue(old);
            list->AddSubvalue(names[i].c_str());
        }
        for (std::size_t i = 0; i < n; ++i) list->DeleteValue(list->FindSubvalueByText(names[(i * 7) % n].c_str()));
        benchmark::DoNotOptimize(list->GetSubvalueCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TextListAddAndRemove)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

// A walk that looks at every entry and changes none.
void BM_ForEachWalk(benchmark::State& state) {
    Ref<KoValue> v = Tree(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        long seen = 0;
        v->ForEach([](void*, void* arg) { ++*static_cast<long*>(arg); }, &seen);
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ForEachWalk)->Range(1 << 10, 1 << 17)->Complexity(benchmark::oN);

// String values of one text length: a list of them made, copied and read back. Texts live out of
// line (one small block each); the counter gives the inline size of a value.
void BM_StringValues(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    constexpr int kValues = 4096;
    for (auto _ : state) {
        Ref<KoValue> list(new KoValue("texts"));
        for (int i = 0; i < kValues; ++i) list->AddSubvalue(text.c_str());
        Ref<KoValue> copy(KoValue::MakeCopy(*list));
        std::size_t total = 0;
        for (KoValue* c = copy->GetFirstSubvalue(); c; c = copy->GetNextSubvalue()) total += std::strlen(c->FetchStringPointer());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.counters["value_bytes"] = static_cast<double>(sizeof(KoValue));
}
BENCHMARK(BM_StringValues)->Arg(4)->Arg(15)->Arg(40);

void BM_NumberText(benchmark::State& state) {
    KoValue v;
    double x = 0.1;
    for (auto _ : state) {
        v.Set(x);
        benchmark::DoNotOptimize(v.GetAsString());
        x += 1.000001;
    }
}
BENCHMARK(BM_NumberText);

} // namespace

BENCHMARK_MAIN();
