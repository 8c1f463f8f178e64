// Model text reading and writing: a generated model of up to 10,000 classes (about 5 MB of
// text) with bases, attributes, reports, methods with parameters and comments, and phases.
// Time per class should stay flat as the model grows.
#include <korvane/model.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using namespace korvane;

namespace {

// About 500 bytes per class. Class i extends class (i-1)/2, and every tenth class also extends
// the class after it (a base declared further down the file).
std::string ModelText(long classes) {
    std::string text = "Classes\r\n";
    for (long i = 0; i < classes; ++i) {
        const std::string n = std::to_string(i);
        text += "class Unit" + n;
        if (i > 0) {
            text += " : extends Unit" + std::to_string((i - 1) / 2) + "\r\n";
            if (i % 10 == 0 && i + 1 < classes)
                text += "\t\t,  extends Unit" + std::to_string(i + 1) + "\r\n";
            text += "{\r\n";
        } else {
            text += " {\r\n";
        }
        text += "\tattributes:\r\n";
        text += "\t\tSummarizer = \"Table" + std::to_string(i % 16) + "\";\r\n";
        text += "\t\tComment = \"Generated unit " + n + " of the benchmark model\";\r\n";
        text += "\treports:\r\n";
        text += "\t\t\"Sheet " + n + "\" \"reports\\sheet" + n + ".rpt\" RT_SIZING;\r\n";
        text += "\t\t\"Output " + n + "\" \"reports\\out" + n + ".rpt\" RT_OUTPUT;\r\n";
        text += "\tmethods:\r\n";
        text += "\t\tSize(duty, head, count) type script \"methods\\size" + n + ".pst\" extends base;\t# sizes unit " +
                n + "\r\n";
        text += "\t\tCost type table \"tables\\cost" + n + ".tbl\" overrides base;\r\n";
        text += "\t\tCheck type RuleSet \"rules\\check" + n + ".rul\" precedes base;\r\n";
        text += "};\r\n\r\n";
    }
    text += "Phases\r\nDesign, 0\r\nSimulation, 0\r\nSizing, 1\r\nCosting, 2\r\n*";
    return text;
}

void BM_ReadModelText(benchmark::State& state) {
    const std::string text = ModelText(state.range(0));
    for (auto _ : state) {
        Ref<Model> m(new Model);
        std::istringstream in(text);
        benchmark::DoNotOptimize(m->StreamIn(in));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadModelText)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteModelText(benchmark::State& state) {
    const std::string text = ModelText(state.range(0));
    Ref<Model> m(new Model);
    std::istringstream in(text);
    m->StreamIn(in);
    std::size_t written = 0;
    for (auto _ : state) {
        std::ostringstream out;
        m->StreamOut(out);
        written = out.str().size();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteModelText)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
BENCHMARK_MAIN();
