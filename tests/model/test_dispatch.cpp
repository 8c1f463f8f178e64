// Method dispatch: the order in which the specifications along an item's ancestry run, the query
// form, diamonds, cycles, the specialisation link, and every failure with its code and text.
#include "DispatchTestSupport.h"

#include <korvane/ParameterRegistry.h>

#include <cstring>
#include <utility>

using namespace dispatch_test;

namespace {

struct ClassSpec {
    const char* cls;
    int overrideType;
    int status;
    const char* spec;   // null: named after the class; "" for an empty specification text
};

struct OrderCase {
    const char* name;
    const char* method;
    std::vector<ClassSpec> specs;
    Log expected;
};

} // namespace

TEST_F(DispatchTest, OverrideBehaviourAndStatusDecideWhatRunsAndInWhichOrder) {
    const std::vector<OrderCase> cases = {
        {"C overrides", "m", {{"A", kExtends, 1, nullptr}, {"B", kExtends, 1, nullptr}, {"C", kOverrides, 1, nullptr}}, {"C::m"}},
        {"all extend", "m", {{"A", kExtends, 1, nullptr}, {"B", kExtends, 1, nullptr}, {"C", kExtends, 1, nullptr}},
         {"A::m", "B::m", "C::m"}},
        {"C and B precede, A overrides", "m",
         {{"A", kOverrides, 1, nullptr}, {"B", kPrecedes, 1, nullptr}, {"C", kPrecedes, 1, nullptr}}, {"C::m", "B::m", "A::m"}},
        {"precedes stops at an override", "m",
         {{"A", kExtends, 1, nullptr}, {"B", kOverrides, 1, nullptr}, {"C", kPrecedes, 1, nullptr}}, {"C::m", "B::m"}},
        {"only B specifies", "m", {{"B", kOverrides, 1, nullptr}}, {"B::m"}},
        {"empty text in C, enabled", "m", {{"B", kOverrides, 1, nullptr}, {"C", kOverrides, 1, ""}}, {"B::m"}},
        {"empty text in C, disabled", "m", {{"B", kOverrides, 1, nullptr}, {"C", kOverrides, 0, ""}}, {"B::m"}},
        {"C disabled cuts the ancestors off", "m", {{"A", kExtends, 1, nullptr}, {"B", kExtends, 1, nullptr}, {"C", kExtends, 0, nullptr}},
         {}},
        {"B disabled runs once C enabled it", "m",
         {{"A", kExtends, 1, nullptr}, {"B", kExtends, 0, nullptr}, {"C", kExtends, 1, nullptr}}, {"A::m", "B::m", "C::m"}},
        {"Constructor runs the ancestors first whatever its text", "Constructor",
         {{"A", kOverrides, 1, nullptr}, {"B", kOverrides, 1, nullptr}, {"C", kOverrides, 1, nullptr}},
         {"A::Constructor", "B::Constructor", "C::Constructor"}},
        {"Destructor runs itself first whatever its text", "Destructor",
         {{"A", kExtends, 1, nullptr}, {"B", kExtends, 1, nullptr}, {"C", kExtends, 1, nullptr}},
         {"C::Destructor", "B::Destructor", "A::Destructor"}},
        {"nobody specifies", "m", {}, {}},
    };
    for (const OrderCase& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        for (const ClassSpec& s : k.specs) Specify(s.cls, k.method, s.overrideType, s.status, s.spec);

        EXPECT_EQ(model->QueryMethod(item, k.method, nullptr), k.expected.empty() ? 0 : 1);
        EXPECT_TRUE(TheRecorder().log.empty()) << "a query ran something";
        EXPECT_EQ(TheRecorder().nMade, 0);

        EXPECT_EQ(model->InvokeMethod(item, k.method, nullptr, nullptr), k.expected.empty() ? 0 : 1);
        EXPECT_EQ(Runs(), k.expected);
        TearDown();
    }
}

TEST_F(DispatchTest, EachTaskIsLoadedFromItsSpecificationAndNamedForItsClass) {
    model->_set_strRootDataPath("C:\\data");
    Specify("A", "m", kExtends, 1, ".\\scripts\\a.pst");
    Specify("C", "m", kExtends, 1, "/abs/c.pst");
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(TheRecorder().log, (Log{"load C:\\data\\scripts\\a.pst", "A::m", "load \\abs\\c.pst", "C::m"}));
}

TEST_F(DispatchTest, DiamondRunsASharedAncestorOncePerPath) {
    // D (extends) with bases B and C, each extending A.
    Ref<Model> m(new Model);
    auto* dataMap = new Korvane2ExternalDataMap;
    dataMap->AddRef();
    m->_set_pdatamapThe(dataMap);
    for (const char* cls : {"A", "B", "C", "D"}) m->AddClass(cls);
    m->CreateInheritanceRelation("A", "B");
    m->CreateInheritanceRelation("A", "C");
    m->CreateInheritanceRelation("B", "D");
    m->CreateInheritanceRelation("C", "D");
    for (const char* cls : {"A", "B", "C", "D"}) m->SpecifyMethod(cls, "m", "x.pst", kScript, kExtends, 1, nullptr, nullptr);
    Ref<KoItem> d(new KoItem("D1", "D"));

    EXPECT_EQ(m->QueryMethod(d.get(), "m", nullptr), 1);
    {
        // Without a case a task cannot run: it fails, and the first failure ends the walk.
        Diagnostics quiet;
        EXPECT_EQ(m->InvokeMethod(d.get(), "m", nullptr, nullptr), 0);
        EXPECT_EQ(TheRecorder().log, Log{"load x.pst"});
        TheRecorder().log.clear();
    }

    c->_set_pmdlThis(m.get());
    c->Add(d.get());
    EXPECT_EQ(m->InvokeMethod(d.get(), "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "A::m", "C::m", "D::m"}));
    c->Delete(d.get());
    c->_set_pmdlThis(model.get());
}

TEST_F(DispatchTest, CyclicInheritanceEndsTheBranchAndSaysSo) {
    // C <- B <- A <- C: the walk does not enter a class that is already on its path.
    model->CreateInheritanceRelation("C", "A");
    Specify("A", "m", kExtends);
    Specify("B", "m", kExtends);
    Specify("C", "m", kExtends);
    Diagnostics diagnostics;
    EXPECT_EQ(model->QueryMethod(item, "m", nullptr), 1);
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "C::m"}));
    bool told = false;
    for (const std::string& t : diagnostics.Texts(DiagnosticKind::Comment))
        told = told || t.find("Inheritance cycle: class C") != std::string::npos;
    EXPECT_TRUE(told);

    // A class that is its own base, through precedes.
    TheRecorder().log.clear();
    model->CreateInheritanceRelation("B", "B");
    Specify("C", "n", kPrecedes);
    Specify("B", "n", kPrecedes);
    EXPECT_EQ(model->InvokeMethod(item, "n", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"C::n", "B::n"}));
}

TEST_F(DispatchTest, SpecialisationLinkRedirectsTheWalkAtTheNamedClass) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kExtends);
    item->AddVariable("SpecializedClass", nullptr)->Set("C");
    item->AddVariable("BaseClass", nullptr)->Set("A");
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "C::m"}));

    // The link applies only at the class it names, and only with both variables.
    TheRecorder().log.clear();
    item->AddVariable("SpecializedClass", nullptr)->Set("c");
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "C::m"}));

    // A base class that names no class ends the branch; one naming the class itself ends too.
    for (const char* base : {"Nowhere", "C"}) {
        SCOPED_TRACE(base);
        Diagnostics quiet;   // C as its own base is a cycle, and said so
        TheRecorder().log.clear();
        item->AddVariable("SpecializedClass", nullptr)->Set("C");
        item->AddVariable("BaseClass", nullptr)->Set(base);
        EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
        EXPECT_EQ(Runs(), Log{"C::m"});
    }
}

TEST_F(DispatchTest, AFailingTaskStopsTheWalkAndIsReportedAsMessages) {
    Specify("A", "m", kExtends, 1, "a_fail.pst");
    Specify("B", "m", kExtends);
    Specify("C", "m", kExtends);
    Ref<CrList> params(new CrList);
    Ref<Parameter> p(new Parameter("T"));
    params->Add(p.get());
    Diagnostics diagnostics;
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, params.get()), 0);
    EXPECT_EQ(Runs(), Log{"A::m"});
    EXPECT_EQ(diagnostics.Texts(DiagnosticKind::Message),
              (std::vector<std::string>{"Exception in Model::InvokeMethod", "Error executing P1::m -> a_fail.pst"}));
    EXPECT_EQ(item->GetVariable("ParameterList"), nullptr);
    EXPECT_EQ(item->GetVariable("T"), nullptr);
}

TEST_F(DispatchTest, FailuresCarryTheirCodesAndTexts) {
    Specify("C", "com", kOverrides, 1, "Obj.Class", kCOM);
    Specify("C", "net", kOverrides, 1, "lib.dll", kDotNet);
    Specify("C", "broken", kOverrides, 1, "noload.pst");
    struct Failure {
        const char* method;
        const char* text;
    };
    const Failure failures[] = {
        {"com", "Error: no task created for C::com --> Obj.Class"},
        {"net", "Error: no task created for C::net --> lib.dll"},
        {"broken", "Error loading noload.pst, which implements C::broken"},
        {"absent", "Error: no method specification in model for C::absent"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.method);
        Diagnostics quiet;
        try {
            Ref<KorTask> t(model->InstantiateTask("C", f.method));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), 306);
            EXPECT_EQ(e._get_strText(), f.text);
        }
        EXPECT_EQ(KorTask::_get_nInstanceCount(), 0);

        // Through InvokeMethod the same text arrives as messages and the result is 0; a method
        // that no class specifies is no failure at all.
        Diagnostics diagnostics;
        EXPECT_EQ(model->InvokeMethod(item, f.method, nullptr, nullptr), 0);
        if (std::string(f.method) == "absent")
            EXPECT_TRUE(diagnostics.entries.empty());
        else
            EXPECT_EQ(diagnostics.Texts(DiagnosticKind::Message),
                      (std::vector<std::string>{"Exception in Model::InvokeMethod", f.text}));
    }
}

TEST_F(DispatchTest, ALoadThatFailsIsCommentedLineByLine) {
    Specify("C", "broken", kOverrides, 1, "noload.pst");
    Diagnostics diagnostics;
    EXPECT_THROW(Ref<KorTask>(model->InstantiateTask("C", "broken")), Exception);
    std::vector<std::pair<int, std::string>> comments;
    for (const auto& e : diagnostics.entries)
        if (e.kind == DiagnosticKind::Comment && e.source == "model") comments.push_back({e.line, e.text});
    EXPECT_EQ(comments, (std::vector<std::pair<int, std::string>>{
                            {857, "Error loading file in Model::InstantiateTask() --"},
                            {858, "C"},
                            {859, "broken"},
                            {861, "noload.pst"}}));
}

TEST_F(DispatchTest, InstantiateTaskHandsOutANamedLoadedTaskWithoutAReference) {
    Ref<Parameter> formal(new Parameter("x"));
    Ref<CrList> formals(new CrList);
    formals->Add(formal.get());
    model->SpecifyMethod("B", "calc", "calc.ptb", kTable, kOverrides, 1, formals.get(), nullptr);
    KorTask* made = model->InstantiateTask("B", "calc");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->_get_nRefCount(), 0);
    Ref<KorTask> held(made);
    EXPECT_STREQ(made->_get_szClassName(), "B");
    EXPECT_STREQ(made->_get_szMethodName(), "calc");
    EXPECT_EQ(made->_get_plstDefinitionParameters(), formals.get());
    EXPECT_EQ(dynamic_cast<RecordingTask*>(made)->strLoaded, "calc.ptb");

    // The record form reads the specification again: only its method name counts.
    MethodSpecification record;
    std::strcpy(record.szMethodName, "calc");
    std::strcpy(record.szMethodSpec, "ignored.pst");
    Ref<KorTask> again(model->InstantiateTask("B", &record));
    EXPECT_EQ(dynamic_cast<RecordingTask*>(again.get())->strLoaded, "calc.ptb");
}

TEST_F(DispatchTest, ExecuteTaskWithoutAClassThrows306) {
    MethodSpecification record;
    std::strcpy(record.szMethodName, "m");
    Ref<KoItem> stray(new KoItem("X1", "Nope"));
    try {
        model->ExecuteTask(stray.get(), &record, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 306);
        EXPECT_EQ(e._get_strText(), "Model::ExecuteTask: cannot get meta-item for item X1 (class Nope)");
    }

    // With a class it runs the class's specification and returns 2; a failed run throws 2000.
    Specify("B", "m", kOverrides);
    Specify("B", "bad", kOverrides, 1, "bad_fail.pst");
    ASSERT_EQ(model->GetMethodSpecification("B", "m", &record), 1);
    EXPECT_EQ(model->ExecuteTask(item, &record, model->GetMetaItem("B")), 2);
    ASSERT_EQ(model->GetMethodSpecification("B", "bad", &record), 1);
    try {
        model->ExecuteTask(item, &record, model->GetMetaItem("B"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 2000);
        EXPECT_EQ(e._get_strText(), "Error executing P1::bad -> bad_fail.pst");
    }
    EXPECT_EQ(Runs(), (Log{"B::m", "B::bad"}));
}

TEST_F(DispatchTest, NullItemsAndUnknownClassesRunNothing) {
    Specify("C", "m", kOverrides);
    Ref<KoItem> stray(new KoItem("X1", "Nope"));
    EXPECT_EQ(model->InvokeMethod(nullptr, "m", nullptr, nullptr), 0);
    EXPECT_EQ(model->InvokeMethod(stray.get(), "m", nullptr, nullptr), 0);
    EXPECT_EQ(model->QueryMethod(nullptr, "m", nullptr), 0);
    EXPECT_EQ(model->QueryMethod(stray.get(), "m", nullptr), 0);
    EXPECT_TRUE(TheRecorder().log.empty());
}

TEST_F(DispatchTest, TheCallRunsInsideAMethodCallContext) {
    Specify("C", "m", kOverrides);
    Diagnostics diagnostics;
    TheRecorder().body = [](RecordingTask&) { Exceptions::_get_gexeptnsThe().Message("inside"); };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    bool found = false;
    for (const auto& e : diagnostics.entries)
        if (e.text == "inside") {
            found = true;
            EXPECT_EQ(e.context.rfind("Method call: (C::m)", 0), 0u) << e.context;
        }
    EXPECT_TRUE(found);
}

TEST_F(DispatchTest, ATaskThatDeletesItsItemEndsTheWalkSafely) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kExtends);
    Ref<CrList> params(new CrList);
    Ref<Parameter> p(new Parameter("T", nullptr));
    params->Add(p.get());
    TheRecorder().body = [this](RecordingTask&) { c->Delete("P1"); };
    // A's task ran to its end; B's and C's have no item left to run on.
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, params.get()), 1);
    EXPECT_EQ(Runs(), Log{"A::m"});
    item = nullptr;
}

// The walk keeps what it reads (the bases of each class, the specifications, the item's
// specialisation link) only as long as nothing has changed it: a change between calls, or made by
// a task during a call, is seen by the rest of the walk.
TEST_F(DispatchTest, TheWalkSeesChangesToTheModelAndTheItemMadeBetweenAndDuringCalls) {
    for (const char* cls : {"A", "B", "C"}) Specify(cls, "m", kExtends);
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"A::m", "B::m", "C::m"}));

    // A new base between calls.
    model->AddClass("Z");
    Specify("Z", "m", kExtends);
    model->CreateInheritanceRelation("Z", "A");
    TheRecorder().log.clear();
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"Z::m", "A::m", "B::m", "C::m"}));

    // C's specification is read before any task runs; Z's task changes it, and C's task is made
    // from the changed one.
    TheRecorder().log.clear();
    TheRecorder().body = [this](RecordingTask& t) {
        if (std::strcmp(t._get_szClassName(), "Z") == 0) Specify("C", "m", kExtends, 1, "C_changed.pst");
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(TheRecorder().log, (Log{"load Z_m.pst", "Z::m", "load A_m.pst", "A::m", "load B_m.pst", "B::m",
                                      "load C_changed.pst", "C::m"}));

    // Preceding classes run on the way up: B's task gives the item a specialisation link at B,
    // and the walk goes on from B to the class the link names.
    for (const char* cls : {"A", "B", "C", "Z"}) Specify(cls, "m", kPrecedes);
    model->AddClass("X");
    Specify("X", "m", kPrecedes);
    TheRecorder().log.clear();
    TheRecorder().body = [](RecordingTask& t) {
        if (std::strcmp(t._get_szClassName(), "B") != 0) return;
        t._get_pitTied2()->AddVariable("SpecializedClass", nullptr)->Set("B");
        t._get_pitTied2()->AddVariable("BaseClass", nullptr)->Set("X");
    };
    EXPECT_EQ(model->InvokeMethod(item, "m", nullptr, nullptr), 1);
    EXPECT_EQ(Runs(), (Log{"C::m", "B::m", "X::m"}));
}
