// The "Python" task type seen from a C++ host: the plug-in starts the interpreter itself. Each
// way a Python method can go wrong fails the method with a text that says what and where, and
// the process, the case and the interpreter stay usable for the next call.
#include <korvane/Case.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/XMLres.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Folder of test data set by the build; `pumps.mdl`, `pumps.xml` and the scripts the failure texts
// name are read from it.
const std::string kData = KORVANE_TEST_DATA;

// Loads the plug-in as a host does; a second load changes nothing.
void LoadPlugin() {
    std::string error;
    // An ASSERT in a helper returns only from the helper, so `SetUp` goes on after a failed load,
    // with the fatal failure already recorded.
    ASSERT_EQ(KorPlugins::Load(KORVANE_PYTHON_PLUGIN, &error), 1) << error;
}

class PythonTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadPlugin();
        // While the fixture lives, each diagnostic's text, or an empty text when it is null, is
        // added to `reported` as one line. The tests then look in `reported` for the parts they
        // expect.
        collector = std::make_unique<DiagnosticCollector>(
            [this](const Diagnostic& d) {
                reported += d.text ? d.text : "";
                reported += "\n";
            },
            DiagnosticCollector::Keep::Nothing);
        // The model file is loaded and its path is also recorded on the model.
        model = new Model;
        model->LoadModel((kData + "/pumps.mdl").c_str());
        model->_set_strModelFilePath((kData + "/pumps.mdl").c_str());
        c = Case::MakerFunction();
        c->_set_pmdlThis(model.get());
        Ref<XMLResource> res(new XMLResource(c.get()));
        ASSERT_EQ(res->BuildCaseFromFile((kData + "/pumps.xml").c_str(), 0, nullptr, nullptr), 1);
        pump = c->FindByName("P1");
        ASSERT_NE(pump, nullptr);
        // Diagnostics raised while the model and the case load are dropped, so only those of the
        // test's own calls count.
        reported.clear();
    }
    // The collector is reset here so capture ends before the other members go. Declared before
    // `model`, it would otherwise outlive the model and the case.
    void TearDown() override { collector.reset(); }

    // Wraps each (name, number) pair in a `KoValue` of that name, inside a `Parameter`, and runs
    // the method on P1. For example, {{"duty",10},{"head",20}} passes duty=10 and head=20. These
    // tests read a result of 1 as success and 0 as failure.
    short Invoke(const char* method, std::vector<std::pair<const char*, double>> params = {}) {
        Ref<CrList> list(new CrList);
        // Holds a `Ref` to every value and parameter until `InvokeMethod` has returned.
        std::vector<Ref<Createable>> keep;
        for (auto& [name, x] : params) {
            Ref<KoValue> v(new KoValue(name));
            v->Set(x);
            Ref<Parameter> p(new Parameter(name, v.get()));
            list->Add(p.get());
            keep.emplace_back(v.get());
            keep.emplace_back(p.get());
        }
        // With no parameters, `nullptr` is passed rather than an empty list.
        return model->InvokeMethod(pump, method, nullptr, params.empty() ? nullptr : list.get());
    }

    std::string reported;
    std::unique_ptr<DiagnosticCollector> collector;
    Ref<Model> model;
    Ref<Case> c;
    KoItem* pump = nullptr;
};

TEST_F(PythonTaskTest, AMethodRunsAlongTheAncestryAndHandsBackItsResult) {
    ASSERT_EQ(Invoke("Size", {{"duty", 10.0}, {"head", 20.0}}), 1) << reported;
    // The method's return value is read back from the model after the call.
    KoValue* result = model->_get_pvalReturn();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetDisplayString(), "{power=2, stages=3, duty=10}");
    EXPECT_EQ(pump->GetVariable("Trace")->GetDisplayString(), "{Unit, Pump}");
    EXPECT_EQ(pump->GetVariable("Power")->GetAsDouble(), 2.0);
}

TEST_F(PythonTaskTest, EveryBadMethodFailsWithATextThatSaysWhatAndWhere) {
    struct Case {
        const char* method;
        std::vector<std::pair<const char*, double>> params;
        std::vector<const char*> texts;
    };
    // Each row gives a method, its parameters and the parts of text that must all appear in
    // `reported`.
    const std::vector<Case> cases = {
        {"Fails", {}, {"Pump::Fails on P1", "pumps.py:58: ZeroDivisionError: division by zero"}},
        {"NestedFails", {}, {"pumps.py:58: ZeroDivisionError", "pumps.py:62: Error: error 2000"}},
        {"NoFile", {}, {"no_such_file.py: no such script file"}},
        {"NoFunction", {}, {"pumps.py has no function no_such_function"}},
        {"Syntax", {}, {"broken.py:1: SyntaxError"}},
        {"WrongParameters", {{"duty", 1.0}}, {"TypeError", "unexpected keyword argument 'duty'"}},
        {"BadReturn", {}, {"TypeError: a Python set cannot become a value", "(the return value of /", "pumps.py:bad_return)"}},
        {"BadWrite", {}, {"pumps.py:78: TypeError: a Python object cannot become a value", "(Flow)"}},
        {"TextIntoNumber", {}, {"pumps.py:82: TypeError: Flow holds a number"}},
        {"BadPath", {}, {"pumps.py:86: Error: error 310: bad path \"a..b\""}},
        {"MissingValue", {}, {"pumps.py:90: KeyError", "NoSuch: no such value in item P1 (Pump)"}},
        {"NotASpec", {}, {"is not FILE.py:FUNCTION"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.method);
        // Cleared for each row, so a row's texts are matched only against its own failure.
        reported.clear();
        EXPECT_EQ(Invoke(t.method, t.params), 0);
        for (const char* text : t.texts) EXPECT_NE(reported.find(text), std::string::npos) << reported;
        // The case and the interpreter stay usable: the next call runs, and nothing was written.
        EXPECT_EQ(pump->GetVariable("Flow")->GetAsDouble(), 12.5);
        EXPECT_EQ(pump->GetVariable("Result"), nullptr);
        EXPECT_EQ(Invoke("Order"), 1) << reported;
    }
}

TEST_F(PythonTaskTest, SteppedTheMethodRunsOnAWorkerThreadThatTakesTheInterpreterLock) {
    // The task is built directly rather than through `InvokeMethod`, so step mode is set before
    // `Initialize`. It is tied to the pump, the case and the model by hand.
    Ref<KorTask> task(model->InstantiateTask("Pump", "Stepped"));
    task->_set_pitTied2(pump);
    task->_set_pcaseThis(c.get());
    task->_set_pmdlThe(model.get());
    task->_set_bInStepMode(1, 1);
    ASSERT_EQ(task->Initialize(nullptr), 1);
    // A debugger sees the method as one event of its task.
    std::string queue;
    task->get_QueueContents(queue);
    // One event per line, each ending in CR LF.
    EXPECT_EQ(queue, "PythonEvent\r\n");
    EXPECT_EQ(task->Step(1), 2) << reported;
    task->Uninitialize();
    Ref<KoValue> result(task->_get_pvalReturn());
    // The release comes before the ASSERT, so a failed assertion cannot skip it.
    if (result) result->Release();   // the task's reference, handed over
    ASSERT_NE(result.get(), nullptr);
    EXPECT_EQ(result->GetAsString(), "stepped");
    KoValue* thread = pump->GetVariable("Thread");
    ASSERT_NE(thread, nullptr);
    // The stored number must differ from the calling thread's id, cast the same way.
    EXPECT_NE(thread->GetAsLong(), static_cast<long>(pthread_self()));
    // The calling thread can run Python methods again afterwards.
    EXPECT_EQ(Invoke("Order"), 1) << reported;
}

} // namespace
