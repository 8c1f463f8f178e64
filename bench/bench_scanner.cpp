// Tokeniser throughput: a case-like text of many small tokens, and one long token, from a text
// and from a stream; and a case text in the layout the case writer uses, taken token by token as
// the case text reader takes it (into one reused token) and one new token per word, at two sizes
// a factor of 8 apart. Time per byte should stay flat as the input grows.
#include <korvane/Scanner.h>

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

// Items as the case writer writes them: a name, a class name, six reals and four texts each.
std::string WrittenCaseText(long items) {
    std::string text = "BEGIN CASE ----------------------------------------------\n";
    for (long i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        text += "Item \"i" + n + "\" Class C\n{\n";
        text += " V \"Name\"\n {\n  S S \"i" + n + "\"\n }\n V \"ClassName\"\n {\n  S S \"C\"\n }\n";
        for (int k = 1; k <= 6; ++k)
            text += " V \"d" + std::to_string(k) + "\"\n {\n  S D " + std::to_string(0.25 * k) + "\n }\n";
        const char* texts[] = {nullptr, "pump", "stainless steel", "kg/h"};
        for (int k = 1; k <= 4; ++k)
            text += " V \"s" + std::to_string(k) + "\"\n {\n  S S \"" + (texts[k - 1] ? texts[k - 1] : "i" + n) + "\"\n }\n";
        text += "}\n\n";
    }
    text += "END CASE ------------------------------------------------\n";
    return text;
}

void WrittenCase(benchmark::State& state, bool reuse) {
    const std::string text = WrittenCaseText(state.range(0));
    std::size_t tokens = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        Scanner s(&in);
        s.AugmentStringSpec('/');
        s.AugmentStringSpec('-');
        tokens = 0;
        if (reuse) {
            Token tok;
            while (s.TakeTokenInto(tok)) ++tokens;
        } else {
            tokens = Count(s);
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["time_per_token"] = benchmark::Counter(static_cast<double>(tokens) * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The case text reader's way: every token taken into the same token object.
void BM_ScanWrittenCaseReused(benchmark::State& state) { WrittenCase(state, true); }
BENCHMARK(BM_ScanWrittenCaseReused)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

// One new token per word (GetTokenPtr, as the other readers take them).
void BM_ScanWrittenCaseNew(benchmark::State& state) { WrittenCase(state, false); }
BENCHMARK(BM_ScanWrittenCaseNew)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
