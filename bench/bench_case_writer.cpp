// Case writing: a case of up to 20,000 items written as case text (all items, and half of them
// through an item list) and as reduced XML, and one list of up to 200,000 entries. Time per item
// and per entry should stay flat as the case grows.
#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using namespace korvane;

namespace {

// Each item "P<i>" of class Pump gets a Flow double that grows by 1e-7 per item, with units kg/h,
// a float Head, an Inlets list and a Design value whose two subvalues are named Stages and Tag;
// the Tag text holds quote characters.
Ref<Case> MakeCase(long items) {
    Ref<Case> c(new Case());
    for (long i = 0; i < items; ++i) {
        KoItem* it = c->AddItem(("P" + std::to_string(i)).c_str(), "Pump");
        it->AddVariable("Flow", nullptr)->Set(1.5 + i * 1e-7);
        it->GetVariable("Flow")->AssignUnits("kg/h");
        it->AddVariable("Head", nullptr)->Set(12.25f);
        KoValue* inlets = it->AddVariable("Inlets", nullptr);
        // The three inlet names are the next three items, wrapping at the end: with 5 items, item
        // 4 lists P0, P1 and P2.
        for (long k = 1; k <= 3; ++k)
            inlets->AddSubvalue(("P" + std::to_string((i + k) % items)).c_str());
        inlets->_set_nSelector(0);
        KoValue* design = it->AddVariable("Design", nullptr);
        design->AddSubvalue(static_cast<short>(3), "Stages");
        design->AddSubvalue(("unit \"" + std::to_string(i) + "\"").c_str(), "Tag");
    }
    return c;
}

// One item U1 whose single variable Outlets holds `entries` unnamed string subvalues S0, S1 and
// onward.
Ref<Case> MakeList(long entries) {
    Ref<Case> c(new Case());
    KoValue* outlets = c->AddItem("U1", "Unit")->AddVariable("Outlets", nullptr);
    for (long i = 0; i < entries; ++i)
        outlets->AddSubvalue(("S" + std::to_string(i)).c_str());
    return c;
}

// The resource is set up once, outside the timed loop, so only StreamOut and building the output
// string are timed; an empty item list leaves every item to be written.
void WriteText(benchmark::State& state, Case* c, const std::string& itemList) {
    Ref<CSLResource> res(new CSLResource());
    res->_set_pcaseThe(c);
    res->_set_szItemList(itemList.c_str());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(res->StreamOut(out));
        // Every run writes the same case, so the size of the last run's text gives the bytes for
        // all iterations.
        bytes = out.str().size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetComplexityN(state.range(0));
}

void BM_WriteCaseText(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    WriteText(state, c.get(), "");
}
BENCHMARK(BM_WriteCaseText)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteListedItems(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    std::string list;
    // Every even-numbered item, each name followed by a comma: for 6 items the list is
    // "P0,P2,P4,".
    for (long i = 0; i < state.range(0); i += 2)
        list += "P" + std::to_string(i) + ",";
    WriteText(state, c.get(), list);
}
BENCHMARK(BM_WriteListedItems)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Reading tellp keeps the written text from being optimised away; no byte count is recorded for
// this benchmark.
void BM_WriteCaseXml(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    Ref<XMLSpecifier> w(new XMLSpecifier());
    for (auto _ : state) {
        std::ostringstream out;
        w->WriteCase(&out, c.get());
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteCaseXml)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The single long Outlets list, written through the same path as the whole case.
void BM_WriteLongList(benchmark::State& state) {
    Ref<Case> c = MakeList(state.range(0));
    WriteText(state, c.get(), "");
}
BENCHMARK(BM_WriteLongList)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
