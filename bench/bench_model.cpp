// Class model: lookups, ancestry tests, ancestor walks and method specifications in models of
// 1,000 to 100,000 classes with five levels of inheritance. The time per question should not grow
// with the number of classes.
#include <korvane/Koitem.h>
#include <korvane/model.h>

#include <benchmark/benchmark.h>

#include <string>

using namespace korvane;

namespace {

std::string ClassName(long i) { return "Class" + std::to_string(i); }

// Class i (from 8 on) derives from class i / 8, so the first 8 classes are roots and 10,000
// classes make five levels (100,000 six). From level 2 on a class also derives from its base's neighbour.
// Every root specifies the method "Size"; every class on level 2 specifies "Cost".
Ref<Model> BuildModel(long classes) {
    Ref<Model> m(new Model);
    for (long i = 0; i < classes; ++i) m->AddClass(ClassName(i).c_str());
    for (long i = 8; i < classes; ++i) {
        m->CreateInheritanceRelation(ClassName(i / 8).c_str(), ClassName(i).c_str());
        if (i >= 64 && (i / 8) + 1 < i && (i / 8 + 1) / 8 == (i / 8) / 8)
            m->CreateInheritanceRelation(ClassName(i / 8 + 1).c_str(), ClassName(i).c_str());
    }
    for (long i = 0; i < 8 && i < classes; ++i)
        m->SpecifyMethod(ClassName(i).c_str(), "Size", ".\\size.pst", 1, 1, 1, nullptr, nullptr);
    for (long i = 64; i < 512 && i < classes; ++i)
        m->SpecifyMethod(ClassName(i).c_str(), "Cost", ".\\cost.pst", 1, 0, 1, nullptr, nullptr);
    return m;
}

struct Fixture {
    explicit Fixture(long classes) : model(BuildModel(classes)), leaf(ClassName(classes - 1)) {
        itemA = new KoItem("I1", leaf.c_str());
        itemB = new KoItem("I2", leaf.c_str());
        rootOfLeaf = ClassName(classes - 1);
        for (long i = classes - 1; i >= 8; i /= 8) rootOfLeaf = ClassName(i / 8);
    }
    Ref<Model> model;
    std::string leaf;
    std::string rootOfLeaf;
    Ref<KoItem> itemA;
    Ref<KoItem> itemB;
};

void BM_GetMetaItem(benchmark::State& state) {
    Fixture f(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.model->GetMetaItem(f.leaf.c_str()));
}
BENCHMARK(BM_GetMetaItem)->Arg(1000)->Arg(10000)->Arg(100000);

// The leaf reaches its root through every level; two items alternate so the cache never answers.
void BM_IsAncestorOfItemUncached(benchmark::State& state) {
    Fixture f(state.range(0));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(f.model->IsAncestor(flip ? f.itemA.get() : f.itemB.get(), f.rootOfLeaf.c_str(), 0));
    }
}
BENCHMARK(BM_IsAncestorOfItemUncached)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_IsAncestorOfItemCached(benchmark::State& state) {
    Fixture f(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.model->IsAncestor(f.itemA.get(), f.rootOfLeaf.c_str(), 0));
}
BENCHMARK(BM_IsAncestorOfItemCached)->Arg(10000);

// A negative answer walks every ancestor of the leaf.
void BM_IsAncestorNegative(benchmark::State& state) {
    Fixture f(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.model->IsAncestor(f.leaf.c_str(), "NoSuchClass", 0));
}
BENCHMARK(BM_IsAncestorNegative)->Arg(1000)->Arg(10000)->Arg(100000);

void CountClass(void*, void* n) { ++*static_cast<long*>(n); }

void BM_ForEachAncestor(benchmark::State& state) {
    Fixture f(state.range(0));
    long count = 0;
    for (auto _ : state) f.model->ForEachAncestor(f.itemA.get(), CountClass, &count, 1, 1);
    benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_ForEachAncestor)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_GetMethodSpecification(benchmark::State& state) {
    Fixture f(state.range(0));
    MethodSpecification record;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.model->GetMethodSpecification(f.rootOfLeaf.c_str(), "Size", &record));
        benchmark::DoNotOptimize(f.model->GetMethodSpecification(f.leaf.c_str(), "Size", &record));
    }
}
BENCHMARK(BM_GetMethodSpecification)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_RecursiveFunctionSearch(benchmark::State& state) {
    Fixture f(state.range(0));
    KoItem* leaf = f.model->GetMetaItem(f.leaf.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(f.model->RecursiveFunctionSearch(leaf, "Size"));
}
BENCHMARK(BM_RecursiveFunctionSearch)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
