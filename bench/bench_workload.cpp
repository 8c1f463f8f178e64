// The figures of bench/compare_clips.sh without the peer, on the same workload (bench/workload):
// making items and the memory they take, saving and loading the case as XML, text and byte
// stream, the floors for reading the same files (counting words, parsing with expat alone), and
// loading a model with the memory it takes per class. Sizes a factor of 8 apart show that the time
// per item stays flat (no quadratic path). The memory counters are the largest growth of the
// resident set over the iterations; memory freed by earlier work is reused first, so they read
// low: bench/compare_clips.sh measures memory in a fresh process.
#include "workload/Workload.h"

#include <korvane/CSLResource.h>
#include <korvane/XMLres.h>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

using namespace korvane_workload;

namespace {

struct Files {
    std::string xml, text, bytes;
};

// The case of n items in the three forms, made once per size.
const Files& CaseFiles(long n) {
    static long made = -1;
    static Files files;
    if (made != n) {
        Ref<Model> model = WorkloadModel();
        Ref<Case> c = EmptyCase(model.get());
        MakeItems(c.get(), n);
        std::ostringstream xml, text, bytes;
        Ref<XMLResource> rx(new XMLResource(c.get()));
        rx->StreamOut(xml);
        Ref<CSLResource> rt(new CSLResource);
        rt->_set_pcaseThe(c.get());
        rt->StreamOut(text);
        c->StreamOut(bytes);
        files = {xml.str(), text.str(), bytes.str()};
        made = n;
    }
    return files;
}

void PerItem(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Making n items of ten variables; the counter is the growth of the resident set per variable.
// The items set their scalars themselves, or (AsValues) each variable's value is asked for.
void MakeItemsOf(benchmark::State& state, bool asValues) {
    Ref<Model> model = WorkloadModel();
    double perVariable = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c = EmptyCase(model.get());
        const long rss0 = ResidentBytes();
        state.ResumeTiming();
        MakeItems(c.get(), state.range(0), asValues);
        state.PauseTiming();
        perVariable = std::max(perVariable, static_cast<double>(ResidentBytes() - rss0) / (10.0 * static_cast<double>(state.range(0))));
        c.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_variable"] = perVariable;
    PerItem(state);
}
void BM_MakeItems(benchmark::State& state) { MakeItemsOf(state, false); }
void BM_MakeItemsAsValues(benchmark::State& state) { MakeItemsOf(state, true); }
BENCHMARK(BM_MakeItems)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MakeItemsAsValues)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

template <class Save>
void SaveCase(benchmark::State& state, Save save) {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    MakeItems(c.get(), state.range(0));
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(save(c.get(), out));
    }
    PerItem(state);
}

void BM_SaveCaseXml(benchmark::State& state) {
    SaveCase(state, [](Case* c, std::ostream& out) {
        Ref<XMLResource> r(new XMLResource(c));
        return r->StreamOut(out);
    });
}
BENCHMARK(BM_SaveCaseXml)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_SaveCaseText(benchmark::State& state) {
    SaveCase(state, [](Case* c, std::ostream& out) {
        Ref<CSLResource> r(new CSLResource);
        r->_set_pcaseThe(c);
        return r->StreamOut(out);
    });
}
BENCHMARK(BM_SaveCaseText)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_SaveCaseBytes(benchmark::State& state) {
    SaveCase(state, [](Case* c, std::ostream& out) { return c->StreamOut(out); });
}
BENCHMARK(BM_SaveCaseBytes)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Loads into a fresh case; making and freeing the case are not timed.
template <class Load>
void LoadCase(benchmark::State& state, Load load) {
    Ref<Model> model = WorkloadModel();
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c = EmptyCase(model.get());
        state.ResumeTiming();
        if (!load(c.get())) state.SkipWithError("the case did not load");
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    PerItem(state);
}

void BM_LoadCaseXml(benchmark::State& state) {
    const std::string& text = CaseFiles(state.range(0)).xml;
    LoadCase(state, [&](Case* c) {
        Ref<XMLResource> r(new XMLResource(c));
        return r->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr);
    });
}
BENCHMARK(BM_LoadCaseXml)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_LoadCaseText(benchmark::State& state) {
    const std::string& text = CaseFiles(state.range(0)).text;
    LoadCase(state, [&](Case* c) {
        Ref<CSLResource> r(new CSLResource);
        r->_set_pcaseThe(c);
        std::istringstream in(text);
        return r->StreamIn(in);
    });
}
BENCHMARK(BM_LoadCaseText)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_LoadCaseBytes(benchmark::State& state) {
    const std::string& bytes = CaseFiles(state.range(0)).bytes;
    LoadCase(state, [&](Case* c) {
        std::istringstream in(bytes);
        return c->StreamIn(in);
    });
}
BENCHMARK(BM_LoadCaseBytes)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The floor for reading the case text: counting its words, as wc -w does.
void BM_FloorCountWords(benchmark::State& state) {
    const std::string& text = CaseFiles(state.range(0)).text;
    for (auto _ : state) {
        long words = 0;
        bool in = false;
        for (char ch : text) {
            const bool space = std::isspace(static_cast<unsigned char>(ch)) != 0;
            if (!space && !in) ++words;
            in = !space;
        }
        benchmark::DoNotOptimize(words);
    }
    PerItem(state);
}
BENCHMARK(BM_FloorCountWords)->Arg(20000)->Unit(benchmark::kMillisecond);

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}

// The floor for reading the XML case: expat alone, with handlers that do nothing.
void BM_FloorExpatAlone(benchmark::State& state) {
    const std::string& text = CaseFiles(state.range(0)).xml;
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, NoStart, NoEnd);
        if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the document");
        XML_ParserFree(p);
    }
    PerItem(state);
}
BENCHMARK(BM_FloorExpatAlone)->Arg(20000)->Unit(benchmark::kMillisecond);

// Loading a model of n classes; the counter is the growth of the resident set per class.
void BM_LoadModel(benchmark::State& state) {
    const std::string text = PlantLikeModelText(state.range(0));
    double perClass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Model> model(new Model);
        std::istringstream in(text);
        const long rss0 = ResidentBytes();
        state.ResumeTiming();
        model->StreamIn(in);
        state.PauseTiming();
        perClass = std::max(perClass, static_cast<double>(ResidentBytes() - rss0) / static_cast<double>(state.range(0)));
        model.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_class"] = perClass;
    PerItem(state);
}
BENCHMARK(BM_LoadModel)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
