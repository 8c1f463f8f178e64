// Tokeniser throughput: a case-like text of many small tokens, and one long token, from a text
// and from a stream. Time per byte should stay flat as the input grows.
#include "Scanner.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

using namespace korvane;

namespace {

std::string CaseText(std::size_t bytes) {
    std::string text = "BEGIN CASE ----\n";
    for (int i = 0; text.size() < bytes; ++i) {
        text += "Item \"P" + std::to_string(i) + "\" Class Pump\n{\n  V \"Flow\"\n  {\n    S D 350.000000 Units \"kg/h\"\n";
        text += "  }\n  // note\n}\n";
    }
    return text;
}

std::size_t Count(Scanner& s) {
    std::size_t n = 0;
    while (std::unique_ptr<Token> t = s.TakeToken()) ++n;
    return n;
}

void BM_ScanText(benchmark::State& state) {
    std::string text = CaseText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Scanner s;
        s._set_bIgnoreComments(1);
        s.SetInputBuffer(text.data(), text.size());
        benchmark::DoNotOptimize(Count(s));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanText)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);

void BM_ScanStream(benchmark::State& state) {
    std::string text = CaseText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(text);
        Scanner s(&in);
        s._set_bIgnoreComments(1);
        benchmark::DoNotOptimize(Count(s));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanStream)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);

void BM_LongTokenAndLine(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    std::string text = std::string(n, 'w') + "\n# " + std::string(n, 'c') + "\n";
    for (auto _ : state) {
        std::istringstream in(text);
        Scanner s(&in);
        std::unique_ptr<Token> word = s.TakeToken();
        s.Match('#');
        std::unique_ptr<Token> rest(s.Catenate2EOL());
        benchmark::DoNotOptimize(rest.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LongTokenAndLine)->Arg(1 << 20)->Arg(10 << 20)->Arg(14 << 20);

} // namespace

BENCHMARK_MAIN();
