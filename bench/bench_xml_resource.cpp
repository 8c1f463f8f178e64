// The XML case resource: writing and reading a case of up to 20,000 items, and an item with one
// relation list of up to 200,000 entries. Time per item and per entry should stay flat as the
// input grows. Also documents whose one token is long (a value text, a comment, an attribute of a
// gzip map file, 1 to 16 MiB): the time per byte must stay flat there too.
#include "Case.h"
#include "EdgeSpec.h"
#include "KoValue.h"
#include "FileObject.h"
#include "Koitem.h"
#include "MapRes.h"
#include "XMLres.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace korvane;

namespace {

Ref<Case> MakeCase(long items) {
    Ref<Case> c(new Case());
    for (long i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        KoItem* it = c->AddItem(("P" + n).c_str(), "Pump");
        KoValue* flow = it->AddVariable("Flow", nullptr);
        flow->Set(1.5);
        flow->AssignUnits("kg/h");
        Ref<KoValue> lower(new KoValue());
        lower->Set(0.0);
        lower->AssignUnits("kg/h");
        flow->_set_pvalLowerBound(lower.get());
        it->AddVariable("Tag", nullptr)->Set(("unit <" + n + ">").c_str());
        KoValue* design = it->AddVariable("Design", nullptr);
        design->AddSubvalue(3L, "Stages");
        design->AddSubvalue(12.25, "Head");
        for (long k = 1; k <= 3; ++k) {
            EdgeSpec edge(260, kEdgeByPosition, nullptr, 0, nullptr);
            it->AddPseudoRelation(("P" + std::to_string((i + k) % items)).c_str(), &edge);
        }
    }
    return c;
}

Ref<Case> MakeListCase(long entries) {
    Ref<Case> c(new Case());
    KoItem* it = c->AddItem("U1", "Unit");
    EdgeSpec edge(4, kEdgeByPosition, nullptr, 0, nullptr);
    for (long i = 0; i < entries; ++i) it->AddPseudoRelation(("S" + std::to_string(i)).c_str(), &edge);
    return c;
}

std::string Document(Case* c) {
    Ref<XMLResource> r(new XMLResource(c));
    std::ostringstream out;
    r->StreamOut(out);
    return out.str();
}

void Write(benchmark::State& state, Case* c) {
    Ref<XMLResource> r(new XMLResource(c));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(r->StreamOut(out));
        bytes = out.str().size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetComplexityN(state.range(0));
}

void Read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c(new Case());
        Ref<XMLResource> r(new XMLResource(c.get()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(r->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr));
        state.PauseTiming();
        r.reset();
        c.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_WriteCaseXml(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    Write(state, c.get());
}
BENCHMARK(BM_WriteCaseXml)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadCaseXml(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    Read(state, Document(c.get()));
}
BENCHMARK(BM_ReadCaseXml)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteRelationListXml(benchmark::State& state) {
    Ref<Case> c = MakeListCase(state.range(0));
    Write(state, c.get());
}
BENCHMARK(BM_WriteRelationListXml)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadRelationListXml(benchmark::State& state) {
    Ref<Case> c = MakeListCase(state.range(0));
    Read(state, Document(c.get()));
}
BENCHMARK(BM_ReadRelationListXml)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A case document whose one value text is `mib` MiB long (one start tag of that size).
std::string LongValueDocument(long mib) {
    return "<?xml version=\"1.0\"?><Document><Item Name=\"P\" Class=\"X\"><Value Name=\"s\" Type=\"S\" Val=\"" +
           std::string(static_cast<std::size_t>(mib) << 20, 'v') + "\"/></Item></Document>";
}

void BM_ReadLongValueXml(benchmark::State& state) { Read(state, LongValueDocument(state.range(0))); }
BENCHMARK(BM_ReadLongValueXml)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadLongCommentXml(benchmark::State& state) {
    Read(state, "<?xml version=\"1.0\"?><Document><!--" + std::string(static_cast<std::size_t>(state.range(0)) << 20, 'c') +
                    "--></Document>");
}
BENCHMARK(BM_ReadLongCommentXml)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A gzip map file of a few KiB whose one attribute unpacks to `mib` MiB.
void BM_ReadLongAttributeGzipMap(benchmark::State& state) {
    const std::string doc = "<?xml version=\"1.0\"?><Document><MapSet Name=\"" +
                            std::string(static_cast<std::size_t>(state.range(0)) << 20, 'm') + "\"/></Document>";
    const std::string path = "/tmp/korvane_bench_map_" + std::to_string(::getpid()) + ".xml.gz";
    FileObject::WriteBuffer(path.c_str(), doc.data(), 1, static_cast<long>(doc.size()));
    for (auto _ : state) {
        Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
        benchmark::DoNotOptimize(map->BuildMapFromFile(path.c_str(), 1));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadLongAttributeGzipMap)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
BENCHMARK_MAIN();
