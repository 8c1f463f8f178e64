// The compiled task type "CTask": registered when the library loads, methods naming
// LIBRARY:FUNCTION or FUNCTION dispatched with their parameters and result, failures (missing
// library or function, a function that throws or answers nonsense) reported once and leaving the
// item as it was, and the task run in step mode, nested runs included.
#include "StepTestSupport.h"
#include "TestSupport.h"

#include <korvane/CTask.h>
#include <korvane/Parameter.h>
#include <korvane/korplugin.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

const std::string kPlugins = KORVANE_TEST_PLUGINS;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Rewrites every '/' as '\', so "/p/testplugin_good.so" becomes "\p\testplugin_good.so"; this puts
// the plug-in path in the backslash form used in a model's method specifier.
std::string Stored(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A model of classes Base <- Derived whose methods are CTask functions of the test plug-ins,
// and a case with one item of class Derived.
class CTaskDispatch : public ::testing::Test {
protected:
    // The plug-in path is set (overwriting any earlier value) before any model loads, so
    // specifiers naming a library without a path, such as testplugin_good, resolve in the test
    // plug-in folder.
    void SetUp() override {
        ::setenv("KORVANE_PLUGIN_PATH", kPlugins.c_str(), 1);
        model = Ref<Model>(new Model);
        the = Ref<Case>(new Case);
        // The case must know its model before Classes calls AddItem, which creates an item of a
        // class defined by that model.
        the->_set_pmdlThis(model.get());
    }
    void TearDown() override { ::unsetenv("KORVANE_PLUGIN_PATH"); }

    // Loads a model text of the given class bodies.
    void Classes(const std::string& text) {
        // The model holds only the given classes and a single "*" phase; a map file named after
        // the model is written beside it with an empty document.
        std::string path = tmp.Write("m.mdl", "Classes\n" + text + "Phases\n*\n");
        tmp.Write("m_mdl_map.xml", "<Document/>");
        model->LoadModel(path.c_str());
        // Because ASSERT_NE is inside a void helper, a failure here returns only from Classes, not
        // from the calling test.
        item = the->AddItem("I1", "Derived");
        ASSERT_NE(item, nullptr);
    }
    // Invokes a method with one parameter x (when given).
    short Invoke(const char* method, const double* x = nullptr) {
        // The value and parameter live in Refs until the call returns. When x is null the list
        // stays empty and nullptr is passed, which exercises the call without parameters.
        Ref<CrList> params(new CrList);
        Ref<KoValue> v(new KoValue);
        Ref<Parameter> p(new Parameter("x", v.get()));
        if (x) {
            v->Set(*x);
            params->Add(p.get());
        }
        // The tests expect 1 on success and 0 on a reported failure; the function's result is read
        // afterwards from the model's return value.
        return model->InvokeMethod(item, method, nullptr, x ? params.get() : nullptr);
    }
    std::vector<std::string> VariableNames() {
        std::vector<std::string> out;
        std::string name;
        // Each getter returns nonzero while it yields a name, so the loop stops after the last
        // variable.
        for (short ok = item->GetFirstVariableName(name); ok; ok = item->GetNextVariableName(name)) out.push_back(name);
        return out;
    }

    TempFolder tmp;
    Ref<Model> model;
    Ref<Case> the;
    KoItem* item = nullptr;
};

TEST(CTaskType, IsRegisteredWhenTheLibraryLoadsAndVerifiesMapsAsAnyTask) {
    Ref<KorTask> task(KorTask::CreateInstance("CTask"));
    ASSERT_NE(task.get(), nullptr);
    EXPECT_NE(dynamic_cast<CTask*>(task.get()), nullptr);
    EXPECT_EQ(task->VerifyInputMap(), 1);
    EXPECT_EQ(task->VerifyOutputMap(), 1);

    // These outputs are reused across rows, and each row checks both, even for failing specifiers:
    // "lib:" returns 0 but still yields library "lib" and an empty function.
    std::string library, function;
    struct Row {
        const char* spec;
        short ok;
        const char* library;
        const char* function;
    } rows[] = {
        {"lib:f", 1, "lib", "f"},
        {"f", 1, "", "f"},
        {"C:\\plug-ins\\calc.dll:f", 1, "C:\\plug-ins\\calc.dll", "f"},   // the last ':' separates
        {" lib : f ", 1, "lib", "f"},
        {"lib:", 0, "lib", ""},
        {"", 0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        EXPECT_EQ(CTask::SplitSpecification(row.spec, library, function), row.ok);
        EXPECT_EQ(library, row.library);
        EXPECT_EQ(function, row.function);
    }
}

TEST_F(CTaskDispatch, ParametersAreBoundAndTheResultComesBackWhicheverWayTheFunctionIsNamed) {
    const std::string byPath = Stored(kPlugins + "/testplugin_good.so") + ":twice_x";
    Classes("class Base\n{\n\tmethods:\n\t\tByName(double x) type CTask \"testplugin_good:twice_x\";\n"
            "\t\tByPath(double x) type CTask \"" + byPath + "\";\n"
            "\t\tAlone(double x) type CTask \"twice_x\";\n"
            "\t\tRelative(double x) type CTask \".\\testplugin_good.so:twice_x\";\n};\n"
            "class Derived : extends Base\n{\n};\n");
    // ".\" stands for the model's root data path.
    model->_set_strRootDataPath(kPlugins.c_str());
    // This snapshot is compared after each call to show that binding the parameter and the result
    // leaves no variables on the item.
    const std::vector<std::string> before = VariableNames();
    double x = 21;
    for (const char* method : {"ByName", "ByPath", "Alone", "Relative"}) {
        SCOPED_TRACE(method);
        // x is raised before each call, so the methods see 22, 23, 24 and 25 and must answer 44,
        // 46, 48 and 50; a stale return value from an earlier call would fail.
        x += 1;
        ASSERT_EQ(Invoke(method, &x), 1);
        ASSERT_NE(model->_get_pvalReturn(), nullptr);
        EXPECT_EQ(model->_get_pvalReturn()->GetAsDouble(), 2 * x);
        EXPECT_EQ(VariableNames(), before);   // no "x", no "Result", no "ParameterList" left
    }
    // All four specifiers reach the same library, so the registry holds exactly one loaded
    // plug-in.
    EXPECT_EQ(KorPlugins::Loaded().size(), 1u);
}

TEST_F(CTaskDispatch, EachFailureIsOneClearErrorAndLeavesTheItemAndRegistryAsTheyWere) {
    struct Row {
        const char* spec;
        const char* expected;
    } rows[] = {
        {"no_such_library:twice_x", "cannot load library \"no_such_library\""},
        {"testplugin_good:no_such_function", "no function \"no_such_function\" in library"},
        {"no_such_function", "no function \"no_such_function\" in the plug-ins loaded so far"},
        {"testplugin_good:", "names no function"},
        {"testplugin_good:throws_runtime_error", "CTask function \"throws_runtime_error\" threw: pressure out of range"},
        {"testplugin_good:throws_int", "CTask function \"throws_int\" threw an exception"},
        {"testplugin_good:returns_77", "CTask function \"returns_77\" returned 77, which is no event result code"},
        {"testplugin_good:fails_with_text", "CTask function \"fails_with_text\" failed: no convergence"},
    };
    // Methods are named M0, M1, … in row order; the second loop resets n and rebuilds the same
    // names to call them.
    std::string classes = "class Base\n{\n};\nclass Derived : extends Base\n{\n\tmethods:\n";
    int n = 0;
    for (const Row& row : rows) classes += "\t\tM" + std::to_string(n++) + " type CTask \"" + row.spec + "\";\n";
    Classes(classes + "};\n");
    // The item's own x (1.5) must survive a failing call that binds a parameter x of 3.
    item->InternVariable("x")->Set(1.5);
    const std::vector<std::string> before = VariableNames();
    // Loading a plug-in registers its makers; what is checked is that failures register nothing.
    ASSERT_EQ(KorPlugins::Load((kPlugins + "/testplugin_good.so").c_str()), 1);
    std::string makers;
    KorTask::GetMakerNames(makers);

    n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        const std::string method = "M" + std::to_string(n++);
        // A new capture for each row keeps each invocation's diagnostics apart.
        DiagnosticCapture diags;
        double x = 3;
        EXPECT_EQ(Invoke(method.c_str(), &x), 0);
        EXPECT_TRUE(Contains(diags.All(), row.expected)) << diags.All();
        EXPECT_EQ(VariableNames(), before);
        EXPECT_EQ(item->GetVariable("x")->GetAsDouble(), 1.5);
        EXPECT_EQ(model->_get_pvalReturn(), nullptr);
    }
    std::string after;
    KorTask::GetMakerNames(after);
    EXPECT_EQ(after, makers);
}

// A CTask made and driven by a host, as a debugger does.
class CTaskStepping : public exec_test::EngineTest {
protected:
    void SetUp() override {
        exec_test::EngineTest::SetUp();
        ::setenv("KORVANE_PLUGIN_PATH", kPlugins.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KORVANE_PLUGIN_PATH");
        exec_test::EngineTest::TearDown();
    }
    // The task is tied to the fixture's item, case and model before the caller runs Initialize.
    Ref<KorTask> Make(const char* spec, const char* id) {
        Ref<KorTask> t(KorTask::CreateInstance("CTask"));
        t->_set_strID(id);
        t->_set_szMethodSpecifier(spec);
        t->_set_pitTied2(item);
        t->_set_pcaseThis(c.get());
        t->_set_pmdlThe(c->_get_pmdlThis());
        return t;
    }
    static long ThisThread() {
        // The thread id's hash is masked to 31 bits to give a non-negative long. The comparison
        // with the Thread variable holds only if the recorded value is derived in the same way.
        return static_cast<long>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7fffffff);
    }
    exec_test::HangGuard guard;
};

TEST_F(CTaskStepping, TheFunctionRunsAsOneEventOnAWorkerInStepModeAndOnTheCallerOtherwise) {
    // A fresh task is made for each mode, so nothing carries over from the run without step mode.
    for (short stepped : {0, 1}) {
        SCOPED_TRACE(stepped);
        Ref<KorTask> t = Make("testplugin_good:records_thread", "T1");
        t->_set_bInStepMode(stepped, 1);
        ASSERT_EQ(t->Initialize(), 1);
        std::string queue;
        t->get_QueueContents(queue);
        EXPECT_EQ(queue, "CTask(records_thread)\r\n");
        t->SetWatch("Thread");
        // Step(1) in step mode and Execute otherwise both return 2 once the single queued event
        // has completed.
        EXPECT_EQ(stepped ? t->Step(1) : t->Execute(), 2);
        EXPECT_EQ(t->GetQueueCount(), 0);
        ASSERT_NE(item->GetVariable("Thread"), nullptr);
        // In step mode the recorded thread must differ from the test's own thread; without step
        // mode it must be the same.
        EXPECT_EQ(item->GetVariable("Thread")->GetAsLong() != ThisThread(), stepped == 1);
        std::string watches;
        t->GetWatches(watches);
        EXPECT_EQ(watches, "Thread: " + item->GetVariable("Thread")->GetAsString() + "\r\n");
        t->Uninitialize();
        // Deleting Thread lets the next iteration's check see a value written by that iteration
        // alone.
        item->DeleteVariable("Thread");
    }
}

TEST_F(CTaskStepping, ANestedCTaskRunPausesBeforeItsEventAndTheHostStepsItOn) {
    // The outer function reads this variable to find the specifier of the CTask it runs nested.
    item->InternVariable("NestedSpec")->Set("testplugin_good:records_thread");
    Ref<KorTask> t = Make("testplugin_good:runs_nested_ctask", "outer");
    t->_set_bInStepMode(1, 1);
    ASSERT_EQ(t->Initialize(), 1);

    // A return of 5 means the run paused, and the absent Thread variable shows that the inner
    // event has not run yet.
    EXPECT_EQ(t->Step(1), 5);   // paused before the nested task's event
    EXPECT_EQ(item->GetVariable("Thread"), nullptr);
    std::string stack;
    t->GetCallStack(stack);
    // The stack lists the innermost task first, each ID followed by "\r\n".
    EXPECT_EQ(stack, "inner\r\nouter\r\n");
    std::string queue;
    t->get_QueueContents(queue);   // the bottom task's queue: the nested event
    EXPECT_EQ(queue, "CTask(records_thread)\r\n");

    // A single further step runs the inner event on a worker and finishes the outer task.
    // Afterwards no bottom task remains.
    EXPECT_EQ(t->Step(1), 2);
    ASSERT_NE(item->GetVariable("Thread"), nullptr);
    EXPECT_NE(item->GetVariable("Thread")->GetAsLong(), ThisThread());
    EXPECT_EQ(KorTask::_get_ptskBottom(), nullptr);
    t->Uninitialize();
}

TEST_F(CTaskStepping, AFunctionThatCannotBeFoundFailsInitializeWithTheReason) {
    DiagnosticCapture diags;
    Ref<KorTask> t = Make("testplugin_good:absent", "T1");
    // Resolution fails during Initialize, so nothing is queued and the reason is kept in the
    // task's error text.
    EXPECT_EQ(t->Initialize(), 0);
    EXPECT_EQ(t->GetQueueCount(), 0);
    EXPECT_TRUE(Contains(t->_get_strError(nullptr), "no function \"absent\" in library")) << t->_get_strError(nullptr);
    // With an empty queue, Execute returns 1 rather than the 2 that a completed event gives.
    EXPECT_EQ(t->Execute(), 1);
    t->Uninitialize();
}

} // namespace
