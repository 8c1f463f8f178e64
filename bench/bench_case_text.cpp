// Case text reading: a generated case of up to 20,000 items (about 600 bytes each) in the layout
// the case writer uses, and one relation list of up to 200,000 entries. Time per item and per
// entry should stay flat as the input grows. The case builder alone, driven as the readers drive
// it, at 2,500 and 20,000 items.
#include <korvane/Case.h>
#include "persist/internal/Parsecsl.h"
#include "persist/internal/casebldr.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

std::string CaseText(long items) {
    std::string text = "BEGIN CASE ----------------------------------------------\n";
    for (long i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        text += "Item \"P" + n + "\" Class Pump\n{\n";
        text += " V \"Name\"\n {\n  S S \"P" + n + "\"\n }\n";
        text += " V \"ClassName\"\n {\n  S S \"Pump\"\n }\n";
        text += " V \"Flow\"\n {\n  S D 1.500000 Units \"kg/h\"\n }\n";
        text += " V \"Head\"\n {\n  S F 12.250000 Units \"m\"\n }\n";
        text += " V \"Inlets\"\n {\n";
        for (long k = 1; k <= 3; ++k)
            text += "  V UnNamed\n  {\n   S S \"P" + std::to_string((i + k) % items) + "\"\n  }\n";
        text += "  L 0\n }\n";
        text += " V \"Design\"\n {\n  V \"Stages\"\n  {\n   S N 3\n  }\n  V \"Tag\"\n  {\n   S S \"unit " + n +
                "\"\n  }\n }\n";
        text += "}\n\n";
    }
    text += "END CASE ------------------------------------------------\n";
    return text;
}

std::string ListText(long entries) {
    std::string text = "Item \"U1\" Class Unit\n{\n V \"Outlets\"\n {\n";
    for (long i = 0; i < entries; ++i) text += "  V UnNamed\n  {\n   S S \"S" + std::to_string(i) + "\"\n  }\n";
    text += " }\n}\n";
    return text;
}

void Read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c(new Case());
        Ref<CSLParser> parser(new CSLParser(c.get()));
        std::istringstream in(text);
        parser->SetStream(&in);
        state.ResumeTiming();
        benchmark::DoNotOptimize(parser->CSLReport());
        state.PauseTiming();
        parser.reset();
        c.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ReadCaseText(benchmark::State& state) { Read(state, CaseText(state.range(0))); }
BENCHMARK(BM_ReadCaseText)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Items of ten variables, six doubles and four strings, the comparison workload's, put into an
// empty case through the builder's nested calls (one value opened, set and closed per variable):
// what both case readers ask of it, without their reading.
void BM_BuildItems(benchmark::State& state) {
    const long items = state.range(0);
    static const char* const kDoubles[] = {"d1", "d2", "d3", "d4", "d5", "d6"};
    static const char* const kStrings[] = {"s1", "s2", "s3", "s4"};
    std::vector<std::string> names, numbers;
    for (long i = 0; i < items; ++i) {
        names.push_back("i" + std::to_string(i));
        numbers.push_back(std::to_string(static_cast<double>(i) + 0.25));
    }
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Case> c(new Case());
        Ref<CaseBuilder> builder(new CaseBuilder(c.get()));
        builder->_set_bReclassifyItems(1);
        builder->_set_bSoleWriter(1);
        state.ResumeTiming();
        for (long i = 0; i < items; ++i) {
            builder->StartItem(names[i].c_str(), "C");
            for (const char* d : kDoubles) {
                builder->BeginValue(d);
                builder->SetValue("D", numbers[i].c_str(), "");
                builder->EndValue();
            }
            const char* texts[] = {names[i].c_str(), "pump", "stainless steel", "kg/h"};
            for (int k = 0; k < 4; ++k) {
                builder->BeginValue(kStrings[k]);
                builder->SetValue("S", texts[k], "");
                builder->EndValue();
            }
        }
        builder->EndCase();
        state.PauseTiming();
        benchmark::DoNotOptimize(c->GetItemCount());
        builder.reset();
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
    state.SetComplexityN(items);
}
BENCHMARK(BM_BuildItems)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadRelationList(benchmark::State& state) { Read(state, ListText(state.range(0))); }
BENCHMARK(BM_ReadRelationList)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
BENCHMARK_MAIN();
