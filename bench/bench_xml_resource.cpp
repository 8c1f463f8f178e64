// The XML case resource: writing and reading a case of up to 20,000 items, and an item with one
// relation list of up to 200,000 entries; saving a case to a file, plain and compressed, as the
// document is made (2,500 and 20,000 items); the number texts of the writer. Time per item and per
// entry should stay flat as the input grows. Also documents whose one token is long (a value text, a comment, an attribute of a
// gzip map file, 1 to 16 MiB): the time per byte must stay flat there too.
#include <korvane/Case.h>
#include <korvane/EdgeSpec.h>
#include <korvane/KoValue.h>
#include <korvane/FileObject.h>
#include <korvane/Koitem.h>
#include <korvane/MapRes.h>
#include "text/internal/NumberText.h"
#include <korvane/XMLres.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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
BENCHMARK(BM_ReadCaseXml)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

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

// Saving to a file: the document goes through the file's stream buffer (or the gzip stream)
// into a new file that replaces the old one.
void BM_SaveCaseXmlFile(benchmark::State& state) {
    Ref<Case> c = MakeCase(state.range(0));
    Ref<XMLResource> r(new XMLResource(c.get()));
    const short compressed = static_cast<short>(state.range(1));
    const std::string path = "/tmp/korvane_bench_case_" + std::to_string(::getpid()) + (compressed ? ".xml.gz" : ".xml");
    for (auto _ : state)
        if (!r->SaveCaseToFile(path.c_str(), compressed)) state.SkipWithError("the case was not saved");
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveCaseXmlFile)->Args({2500, 0})->Args({20000, 0})->Args({2500, 1})->Args({20000, 1})->Unit(benchmark::kMillisecond);

// Numbers as a case holds them: a few digits and a decimal exponent, and full-precision results.
std::vector<double> SampleNumbers() {
    std::mt19937_64 random(13);
    std::uniform_int_distribution<int> digits(1, 99999), power(-8, 8);
    std::vector<double> out;
    for (int i = 0; i < 4096; ++i) {
        double x = digits(random) * std::pow(10.0, power(random));
        out.push_back(i % 2 ? x : x / 3.0);
    }
    return out;
}

// The shortest text of a number, as the XML writer and the value texts write it.
void BM_ShortestNumberText(benchmark::State& state) {
    const std::vector<double> numbers = SampleNumbers();
    char buffer[kNumberTextSize];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatShortestNumber(buffer, numbers[i++ & 4095]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ShortestNumberText);

// The same texts found as the writer used to find them: "%.*g" with 1 to 17 digits until one
// reads back, then "%.*f" when that is shorter. Kept to show what the writer no longer pays.
void BM_ShortestNumberTextBySearch(benchmark::State& state) {
    const std::vector<double> numbers = SampleNumbers();
    char g[64], e[64], f[128];
    std::size_t i = 0;
    for (auto _ : state) {
        const double x = numbers[i++ & 4095];
        for (int p = 1; p <= 17; ++p) {
            std::snprintf(g, sizeof g, "%.*g", p, x);
            if (std::strtod(g, nullptr) != x) continue;
            std::snprintf(e, sizeof e, "%.*e", p - 1, x);
            int exponent = std::atoi(std::strchr(e, 'e') + 1);
            int decimals = p - 1 - exponent < 0 ? 0 : p - 1 - exponent;
            if (exponent < 40 && decimals < 40) {
                std::snprintf(f, sizeof f, "%.*f", decimals, x);
                benchmark::DoNotOptimize(std::strtod(f, nullptr));
            }
            break;
        }
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ShortestNumberTextBySearch);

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
