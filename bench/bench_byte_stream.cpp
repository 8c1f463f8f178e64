// The byte stream's own share of saving and loading a case: the value records of the workload's
// case (bench/workload: n items of ten variables) written from, and read back into, values that
// exist already, so that neither making items nor making values is timed. bench_workload's
// BM_SaveCaseBytes and BM_LoadCaseBytes time the whole case records on the same case; the
// difference is the making. Sizes a factor of 8 apart show the time per item stays flat.
#include "workload/Workload.h"

#include "base/internal/ByteStream.h"
#include <korvane/KoDictionary.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

using namespace korvane_workload;

namespace {

// A stream buffer that takes every byte and keeps none.
class Discard : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The variables of the workload's case of n items, in the case's order.
struct Variables {
    Ref<Model> model = WorkloadModel();
    Ref<Case> c = EmptyCase(model.get());
    std::vector<KoValue*> values;
    explicit Variables(long n) {
        MakeItems(c.get(), n);
        for (KoItem* it = c->GetFirstItem(); it; it = c->GetNextItem()) {
            KoDictionary* vars = it->_get_pdctVariables();
            for (long i = 0; i < vars->Length(); ++i) values.push_back(static_cast<KoValue*>(vars->RetrieveDAIDX(i)->GetValue()));
        }
    }
};

void PerItem(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Every value record written through one writer, as a case record writes them.
void BM_WriteValueRecords(benchmark::State& state) {
    Variables vars(state.range(0));
    Discard sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        bytestream::Writer w(out);
        for (const KoValue* v : vars.values) {
            v->WriteTo(w);
            w.FlushIfFull();
        }
        w.Flush();
    }
    PerItem(state);
}
BENCHMARK(BM_WriteValueRecords)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The value records of every variable, as the stream operators write them.
std::string Records(const Variables& vars) {
    std::ostringstream written;
    for (const KoValue* v : vars.values) written << *v;
    return written.str();
}

// Every value record read back, through one reader, into the value it was written from.
void BM_ReadValueRecords(benchmark::State& state) {
    Variables vars(state.range(0));
    const std::string bytes = Records(vars);
    for (auto _ : state) {
        std::istringstream in(bytes);
        bytestream::Reader r(in);
        for (KoValue* v : vars.values) v->ReadFrom(r);
    }
    PerItem(state);
}
BENCHMARK(BM_ReadValueRecords)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The same, a stream call per value (as the item record's own operators do).
void BM_ReadValueRecordsOneByOne(benchmark::State& state) {
    Variables vars(state.range(0));
    const std::string bytes = Records(vars);
    for (auto _ : state) {
        std::istringstream in(bytes);
        for (KoValue* v : vars.values) in >> *v;
    }
    PerItem(state);
}
BENCHMARK(BM_ReadValueRecordsOneByOne)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteValueRecordsOneByOne(benchmark::State& state) {
    Variables vars(state.range(0));
    Discard sink;
    std::ostream out(&sink);
    for (auto _ : state)
        for (const KoValue* v : vars.values) out << *v;
    PerItem(state);
}
BENCHMARK(BM_WriteValueRecordsOneByOne)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
