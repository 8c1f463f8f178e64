// Method dispatch around each task: parameters bound as item variables and given back, the
// "ParameterList" handle, nested calls, the return value, direct execution of script and table
// files, casting, and map verification seen through a dispatched call.
#include "DispatchTestSupport.h"

#include <korvane/MapRes.h>
#include <korvane/ParameterRegistry.h>

#include <map>
#include <stdexcept>

using namespace dispatch_test;

namespace {

Ref<Parameter> Param(const char* name, KoValue* value) {
    Ref<Parameter> p(new Parameter(name, value));
    return p;
}

Ref<KoValue> Value(const char* name, double x) {
    Ref<KoValue> v(new KoValue(name));
    v->Set(x);
    return v;
}

// What a task saw of the item's variables while it ran.
std::string Seen(KoItem* item, const char* name) {
    KoValue* v = item->GetVariable(name);
    return v ? v->GetAsString() : "<absent>";
}

} // namespace

TEST_F(DispatchTest, ParametersAreBoundByFormalNameAndGivenBackAfterEachTask) {
    // Formals: Flow, then one without a name. Actuals: a, b (value named Tval), T (no formal left),
    // and one without any name, which is skipped.
    Ref<CrList> formals(new CrList);
    Ref<Parameter> f1 = Param("Flow", nullptr);
    Ref<Parameter> f2 = Param("", nullptr);
    formals->Add(f1.get());
    formals->Add(f2.get());
    model->SpecifyMethod("C", "m", "c.pst", kScript, kExtends, 1, formals.get(), nullptr);
    Specify("B", "m", kExtends);

    Ref<KoValue> v1 = Value("", 5), v2 = Value("Tval", 80), v3 = Value("", 7), v4 = Value("", 9);
    Ref<Parameter> a1 = Param("a", v1.get()), a2 = Param("b", v2.get()), a3 = Param("T", v3.get()), a4 = Param("", v4.get());
    Ref<CrList> actuals(new CrList);
    for (Parameter* p : {a1.get(), a2.get(), a3.get(), a4.get()}) actuals->Add(p);

    KoValue* oldT = item->AddVariable("T", nullptr);
    oldT->Set(1.5);
    const long registered = ParameterRegistry::Count();

    std::vector<std::map<std::string, std::string>> seen;
    TheRecorder().body = [&](RecordingTask& t) {
        KoItem* it = t._get_pitTied2();
        std::map<std::string, std::string> s;
        for (const char* n : {"Flow", "Tval", "T", "a", "b"}) s[n] = Seen(it, n);
        KoValue* handle = it->GetVariable("ParameterList");
        s["list"] = handle && ParameterRegistry::Find(handle->GetAsLong()) == actuals.get() ? "found" : "not found";
        s["address"] = handle && handle->GetAsLong() == reinterpret_cast<long>(actuals.get()) ? "address" : "handle";
        seen.push_back(s);
        // A task changing a bound variable changes only its copy.
        it->GetVariable("T")->Set(99.0);
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, actuals.get()), 1);
    EXPECT_EQ(Runs(), (Log{"B::m", "C::m"}));

    // B has no formals: every actual binds under its own name. C's formals rename the first two.
    const std::map<std::string, std::string> atB = {{"Flow", "<absent>"}, {"Tval", "<absent>"}, {"T", "7"}, {"a", "5"},
                                                    {"b", "80"}, {"list", "found"}, {"address", "handle"}};
    const std::map<std::string, std::string> atC = {{"Flow", "5"}, {"Tval", "80"}, {"T", "7"}, {"a", "<absent>"},
                                                    {"b", "<absent>"}, {"list", "found"}, {"address", "handle"}};
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], atB);
    EXPECT_EQ(seen[1], atC);

    // Afterwards: T is the value object it was before, the bound names and the list are gone,
    // the passed values are untouched and the call's handle is dropped.
    EXPECT_EQ(item->GetVariable("T"), oldT);
    EXPECT_EQ(oldT->GetAsDouble(), 1.5);
    for (const char* n : {"Flow", "Tval", "a", "b", "ParameterList"}) EXPECT_EQ(item->GetVariable(n), nullptr) << n;
    EXPECT_EQ(v3->GetAsDouble(), 7.0);
    EXPECT_EQ(ParameterRegistry::Count(), registered);
}

TEST_F(DispatchTest, ANameBoundTwiceGetsItsOriginalValueBack) {
    Specify("C", "m", kOverrides);
    KoValue* original = item->AddVariable("T", nullptr);
    original->Set(1.0);
    Ref<KoValue> v1 = Value("", 2), v2 = Value("", 3);
    Ref<Parameter> p1 = Param("T", v1.get()), p2 = Param("T", v2.get());
    Ref<CrList> actuals(new CrList);
    actuals->Add(p1.get());
    actuals->Add(p2.get());
    std::string during;
    TheRecorder().body = [&](RecordingTask& t) { during = Seen(t._get_pitTied2(), "T"); };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, actuals.get()), 1);
    EXPECT_EQ(during, "3");
    EXPECT_EQ(item->GetVariable("T"), original);
}

TEST_F(DispatchTest, NestedCallsBindTheirOwnParametersAndKeepTheOuterOnes) {
    Specify("C", "outer", kOverrides);
    Specify("C", "inner", kOverrides);
    Specify("C", "plain", kOverrides);
    Ref<KoValue> v1 = Value("", 1), v2 = Value("", 2);
    Ref<Parameter> p1 = Param("T", v1.get()), p2 = Param("T", v2.get());
    Ref<CrList> outerList(new CrList), innerList(new CrList);
    outerList->Add(p1.get());
    innerList->Add(p2.get());

    std::vector<std::string> seen;
    TheRecorder().body = [&](RecordingTask& t) {
        KoItem* it = t._get_pitTied2();
        const std::string method = t._get_szMethodName();
        KoValue* handle = it->GetVariable("ParameterList");
        KoList* list = handle ? ParameterRegistry::Find(handle->GetAsLong()) : nullptr;
        seen.push_back(method + " T=" + Seen(it, "T") + (list == outerList.get() ? " outer" : list == innerList.get() ? " inner" : " none"));
        if (method == "outer") {
            EXPECT_EQ(model->InvokeMethod(it, "inner", nullptr, innerList.get()), 1);
            EXPECT_EQ(model->InvokeMethod(it, "plain", nullptr, nullptr), 1);
            // The same list passed again gets a handle of its own, dropped when that call ends.
            EXPECT_EQ(model->InvokeMethod(it, "inner", nullptr, outerList.get()), 1);
            KoValue* after = it->GetVariable("ParameterList");
            seen.push_back(std::string("outer again T=") + Seen(it, "T") +
                           (after && ParameterRegistry::Find(after->GetAsLong()) == outerList.get() ? " outer" : " none"));
        }
    };
    EXPECT_EQ(model->InvokeMethod(item, "outer", nullptr, outerList.get()), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer T=1 outer", "inner T=2 inner", "plain T=1 none", "inner T=1 outer",
                                              "outer again T=1 outer"}));
    EXPECT_EQ(item->GetVariable("T"), nullptr);
    EXPECT_EQ(item->GetVariable("ParameterList"), nullptr);
}

TEST_F(DispatchTest, ANumberInParameterListThatIsNoHandleIsNeverFollowed) {
    Specify("C", "m", kOverrides);
    MethodSpecification record;
    ASSERT_EQ(model->GetMethodSpecification("C", "m", &record), 1);
    Ref<CrList> list(new CrList);
    Ref<KoValue> v = Value("", 4);
    Ref<Parameter> p = Param("T", v.get());
    list->Add(p.get());
    std::string during;
    TheRecorder().body = [&](RecordingTask& t) { during = Seen(t._get_pitTied2(), "T"); };

    // The list's address, as a number, leads nowhere.
    item->AddVariable("ParameterList", nullptr)->Set(reinterpret_cast<long>(list.get()), 0);
    EXPECT_EQ(model->ExecuteTask(item, &record, nullptr), 2);
    EXPECT_EQ(during, "<absent>");
    // A registered handle does; the variable a host set stays as it was.
    const long handle = ParameterRegistry::Register(list.get(), this, false);
    KoValue* set = item->AddVariable("ParameterList", nullptr);
    set->Set(handle, 0);
    EXPECT_EQ(model->ExecuteTask(item, &record, nullptr), 2);
    EXPECT_EQ(during, "4");
    EXPECT_EQ(item->GetVariable("ParameterList"), set);
    EXPECT_EQ(item->GetVariable("T"), nullptr);
    ParameterRegistry::Drop(handle);
}

TEST_F(DispatchTest, TheReturnValueIsTakenFromResultAndHeldByTheModel) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kExtends);
    TheRecorder().body = [](RecordingTask& t) {
        const std::string cls = t._get_szClassName();
        if (cls == "B") return;   // B gives no result
        t._get_pitTied2()->AddVariable("Result", nullptr)->Set(cls == "A" ? 1.0 : 3.5);
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    KoValue* result = model->_get_pvalReturn();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetAsDouble(), 3.5);   // every task overwrites it; C ran last
    EXPECT_EQ(result->_get_nRefCount(), 1);  // the model's reference only
    EXPECT_EQ(item->GetVariable("Result"), nullptr);

    // A host keeping the value takes its own reference; the next call starts from null.
    Ref<KoValue> kept(result);
    TheRecorder().body = nullptr;
    EXPECT_EQ(model->InvokeMethod(item, "unspecified", nullptr, nullptr), 0);
    EXPECT_EQ(model->_get_pvalReturn(), nullptr);
    EXPECT_EQ(kept->_get_nRefCount(), 1);

    model->_set_pvalReturn(kept.get());
    EXPECT_EQ(kept->_get_nRefCount(), 2);
    model->_set_pvalReturn(nullptr);
    EXPECT_EQ(kept->_get_nRefCount(), 1);

    // A value still held when the model goes is given back with it (the leak check sees it).
    TheRecorder().body = [](RecordingTask& t) { t._get_pitTied2()->AddVariable("Result", nullptr)->Set(2.0); };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
}

TEST_F(DispatchTest, ANameThatNamesAScriptOrTableFileRunsDirectly) {
    model->_set_strRootDataPath("C:\\data");
    Specify("C", "off.pst", kOverrides, 0, "never.pst");   // disabled: direct execution is tried
    struct Direct {
        const char* method;
        short result;
        Log log;
    };
    const std::vector<Direct> cases = {
        {"Upstream", 1, {"load Upstream", "::DirectExec"}},
        {"heat.PTB", 1, {"load heat.PTB", "::DirectExec"}},
        {"rules.ptt", 1, {"load rules.ptt", "::DirectExec"}},
        {"calc.PsC", 1, {"load calc.PsC", "::DirectExec"}},
        {".\\lib\\x.pst", 1, {"load C:\\data\\lib\\x.pst", "::DirectExec"}},
        {"off.pst", 1, {"load off.pst", "::DirectExec"}},
        {"noload.pst", 0, {"load noload.pst"}},
        {"fail.pst", 0, {"load fail.pst", "::DirectExec"}},
        {"m", 0, {}},
    };
    for (const Direct& k : cases) {
        SCOPED_TRACE(k.method);
        TheRecorder().log.clear();
        std::string specifier;
        TheRecorder().body = [&](RecordingTask& t) {
            specifier = t._get_szMethodSpecifier();
            t._get_pitTied2()->AddVariable("Result", nullptr)->Set("direct");
        };
        Diagnostics diagnostics;
        EXPECT_EQ(model->InvokeMethod(item, k.method, nullptr, nullptr), k.result);
        EXPECT_EQ(TheRecorder().log, k.log);
        EXPECT_TRUE(diagnostics.entries.empty()) << diagnostics.entries.front().text;
        if (k.log.size() == 2) {
            EXPECT_EQ(specifier, k.method);
            ASSERT_NE(model->_get_pvalReturn(), nullptr);
            EXPECT_EQ(model->_get_pvalReturn()->GetAsString(), "direct");
        }
        EXPECT_EQ(item->GetVariable("Result"), nullptr);
    }
}

TEST_F(DispatchTest, ExceptionsInsideTasksNeverLeaveParametersBehind) {
    Specify("C", "m", kOverrides);
    Ref<KoValue> v = Value("", 1);
    Ref<Parameter> p = Param("T", v.get());
    Ref<CrList> list(new CrList);
    list->Add(p.get());
    TheRecorder().body = [](RecordingTask&) { throw std::runtime_error("plug-in trouble"); };
    const long registered = ParameterRegistry::Count();

    // During the walk: caught, 0, and nothing said.
    {
        Diagnostics diagnostics;
        EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, list.get()), 0);
        EXPECT_TRUE(diagnostics.Texts(DiagnosticKind::Message).empty());
    }
    EXPECT_EQ(item->GetVariable("T"), nullptr);
    EXPECT_EQ(item->GetVariable("ParameterList"), nullptr);

    // During direct execution: passed on to the caller.
    EXPECT_THROW(model->InvokeMethod(item, "throw.pst", nullptr, list.get()), std::runtime_error);
    EXPECT_EQ(item->GetVariable("ParameterList"), nullptr);
    EXPECT_EQ(ParameterRegistry::Count(), registered);
}

TEST_F(DispatchTest, CastingRunsDestructorsBeforeAndConstructorsAfterTheChangeOfClass) {
    for (const char* cls : {"A", "B", "C"}) {
        Specify(cls, "Destructor", kExtends);
        Specify(cls, "Constructor", kOverrides);
    }
    std::vector<std::string> classOfItem;
    TheRecorder().body = [&](RecordingTask& t) { classOfItem.push_back(t._get_pitTied2()->_get_szClassName()); };

    // Up: the whole ancestry's destructors, most derived first, then the item becomes an A.
    EXPECT_EQ(model->PerformUpcast(item, "A"), 0);
    EXPECT_EQ(Runs(), (Log{"C::Destructor", "B::Destructor", "A::Destructor"}));
    EXPECT_EQ(classOfItem, (std::vector<std::string>{"C", "C", "C"}));
    EXPECT_STREQ(item->_get_szClassName(), "A");

    // Down: the item becomes a C, then the constructors run from A down to C.
    TheRecorder().log.clear();
    classOfItem.clear();
    EXPECT_EQ(model->PerformDowncast(item, "C"), 0);
    EXPECT_EQ(Runs(), (Log{"A::Constructor", "B::Constructor", "C::Constructor"}));
    EXPECT_EQ(classOfItem, (std::vector<std::string>{"C", "C", "C"}));
    EXPECT_STREQ(item->_get_szClassName(), "C");

    // Neither way to a class outside the ancestry.
    TheRecorder().log.clear();
    model->AddClass("Other");
    EXPECT_EQ(model->PerformUpcast(item, "Other"), 0);
    EXPECT_EQ(model->PerformDowncast(item, "A"), 0);
    EXPECT_EQ(model->PerformDowncast(item, "Other"), 0);
    EXPECT_EQ(model->PerformUpcast(nullptr, "A"), 0);
    EXPECT_TRUE(TheRecorder().log.empty());
    EXPECT_STREQ(item->_get_szClassName(), "C");
}

TEST_F(DispatchTest, InputVerificationSeesTheBoundParameters) {
    auto* dataMap = new Korvane2ExternalDataMap;
    dataMap->AddRef();
    model->_set_pdatamapThe(dataMap);
    MapSet* set = model->AddMapSet("C", "m.Input");
    ASSERT_NE(set, nullptr);
    VariableMapping* mapping = Model::MAPSETAddMapping(set);
    VariableMapping::SetField(mapping->szKorvaneName, "T");
    VariableMapping::SetField(mapping->szLowerBound, "10");
    Specify("C", "m", kOverrides);

    std::vector<std::string> boxes;
    auto previous = Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(
        [&](const char* title, const char* text) { boxes.push_back(std::string(title) + ": " + text); });
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    Ref<KoValue> v = Value("", 5);
    Ref<Parameter> p = Param("T", v.get());
    Ref<CrList> list(new CrList);
    list->Add(p.get());
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, list.get()), 1);
    Exceptions::_get_gexeptnsThe().SetWarningBoxHandler(previous);

    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Data Boundaries Warning: Input variable T not present in item P1 at beginning of method C::m!",
                         "Method bounds violation: In C::m, T: value of 5 lower than lower bound 10"}));
}
