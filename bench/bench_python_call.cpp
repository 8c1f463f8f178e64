// The cost of one method call written in Python against the same calculation as a CTask
// function of the example plug-in: the whole dispatch (parameters bound, task made, run,
// result harvested) each time. An empty Python method shows the fixed cost of the task type.
#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/korplugin.h>
#include <korvane/model.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvane;

namespace {

// Pump declares three methods: PowerC and PowerPython take the same three named parameters, and
// Empty takes none. The Python ones name a function in bench_power.py, the file the fixture writes
// next to the model.
const char* kModel = R"(Classes
class Pump
{
	methods:
		PowerC(double flow, double head, double efficiency) type CTask "korvane_plant:ShaftPower";
		PowerPython(double flow, double head, double efficiency) type Python "bench_power.py:shaft_power";
		Empty type Python "bench_power.py:empty";
};
Phases
*
)";

// With the fixture's parameters and the 998.0 default density, shaft_power gives 998 * 9.80665 *
// (28.4 / 3600) * 65 / 0.7 / 1000, about 7.17. An efficiency outside (0, 1] raises instead.
const char* kMethods = R"(GRAVITY = 9.80665

def shaft_power(item, flow, head, efficiency):
    density = item.get("Fluid.Density", 998.0)
    if not 0 < efficiency <= 1:
        raise ValueError("efficiency must lie in (0, 1]")
    return density * GRAVITY * (flow / 3600.0) * head / efficiency / 1000.0

def empty(item):
    return None
)";

// Holds the state every benchmark shares: the temporary directory, the loaded model, one case with
// a single Pump item, and the parameter list.
struct Fixture {
    std::string dir;
    Ref<Model> model;
    Ref<Case> c;
    KoItem* pump = nullptr;
    Ref<CrList> params;
    std::vector<Ref<Createable>> keep;

    Fixture() {
        // mkdtemp replaces the XXXXXX in place, so each run writes its files to a directory of its
        // own.
        char tmpl[] = "/tmp/korvane_bench_python_XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/bench.mdl") << kModel;
        std::ofstream(dir + "/bench_power.py") << kMethods;
        // An empty sink drops diagnostics so they do not print during timed runs.
        Exceptions::_get_gexeptnsThe().SetSink([](const Diagnostic&) {});
        // Both plug-ins must be loaded before the model is read. On a failure no benchmark can
        // run, so the process exits.
        for (const char* plugin : {KORVANE_PLANT_PLUGIN, KORVANE_PYTHON_PLUGIN}) {
            std::string error;
            if (!KorPlugins::Load(plugin, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(1);
            }
        }
        model = new Model;
        model->LoadModel((dir + "/bench.mdl").c_str());
        model->_set_strModelFilePath((dir + "/bench.mdl").c_str());
        c = Case::MakerFunction();
        c->_set_pmdlThis(model.get());
        pump = c->AddItem("P1", "Pump");
        params = new CrList;
        // The parameters are given in the order the methods declare them.
        for (auto [name, x] : {std::pair<const char*, double>{"flow", 28.4}, {"head", 65.0}, {"efficiency", 0.7}}) {
            Ref<KoValue> v(new KoValue(name));
            v->Set(x);
            Ref<Parameter> p(new Parameter(name, v.get()));
            params->Add(p.get());
            // keep holds a reference to each value and parameter for the fixture's lifetime, after
            // the loop's own Refs are gone.
            keep.emplace_back(v.get());
            keep.emplace_back(p.get());
        }
    }
    // Both files go first, because rmdir removes only an empty directory.
    ~Fixture() {
        std::remove((dir + "/bench.mdl").c_str());
        std::remove((dir + "/bench_power.py").c_str());
        rmdir(dir.c_str());
    }
};

// Function-local static: the fixture is built on the first call and destroyed at exit.
Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void Call(benchmark::State& state, const char* method, bool withParameters) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        // Empty gets no parameter list. A false return marks the run as failed and ends the loop.
        if (!f.model->InvokeMethod(f.pump, method, nullptr, withParameters ? f.params.get() : nullptr)) {
            state.SkipWithError("the method failed");
            break;
        }
        benchmark::DoNotOptimize(f.model->_get_pvalReturn());
    }
}

void BM_CTaskShaftPower(benchmark::State& state) { Call(state, "PowerC", true); }
void BM_PythonShaftPower(benchmark::State& state) { Call(state, "PowerPython", true); }
void BM_PythonEmptyMethod(benchmark::State& state) { Call(state, "Empty", false); }

BENCHMARK(BM_CTaskShaftPower);
BENCHMARK(BM_PythonShaftPower);
BENCHMARK(BM_PythonEmptyMethod);

} // namespace

BENCHMARK_MAIN();
