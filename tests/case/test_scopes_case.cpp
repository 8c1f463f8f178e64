// The case's scoped value access for tasks: scope lifetimes, path resolution, the typed accessors.
#include <korvane/Case.h>
#include <korvane/Exception.h>
#include "ScopeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvane;
using scope_test::M;
using scope_test::Table;

namespace {

// A case with two items, P1 (the item the task runs on) and P2, and a task tied to P1. The task
// holds the case, so its destruction cleans its scopes up; no diagnostic may be left over.
class Scopes : public ::testing::Test {
protected:
    void SetUp() override {
        c = new Case;
        p1 = c->AddItem("P1", "Pump");
        p2 = c->AddItem("P2", "Pump");
        p1->InternVariable("Flow")->Set(10.0);
        p1->InternVariable("X")->Set(static_cast<long>(1));
        p2->InternVariable("Flow")->Set(20.0);
        task = MakeTask(p1);
    }
    void TearDown() override {
        task.reset();
        inner.reset();
        c.reset();
        EXPECT_EQ(diag.All(), "");
    }
    Ref<KorTask> MakeTask(KoItem* item, KorTask* enclosing = nullptr) {
        Ref<KorTask> t(new KorTask);
        t->_set_pitTied2(item);
        t->_set_pcaseThis(c.get());
        t->_set_ptskEnclosing(enclosing);
        return t;
    }
    SymtabStack* StackOf(KorTask* t) { return c->GetTaskStack(t); }
    long DictRefs(KoItem* item) { return item->_get_pdctVariables()->_get_nRefCount(); }

    korvane_test::DiagnosticCapture diag;
    Ref<Case> c;
    KoItem* p1 = nullptr;
    KoItem* p2 = nullptr;
    Ref<KorTask> task;
    Ref<KorTask> inner;
};

} // namespace

TEST_F(Scopes, AccessWithoutAnEnteredScopeLeavesNoStackBehind) {
    double flow = 0;
    EXPECT_EQ(c->FetchValue(&flow, "Flow", task.get()), 1);
    EXPECT_EQ(flow, 10.0);
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(DictRefs(p1), 1);

    // Resolved in the tied item's variables, below the temporary local table.
    EXPECT_EQ(c->GetValue(task.get(), "Flow", 0), p1->GetVariable("Flow"));
    EXPECT_EQ(c->_get_nScopeOfLastResolvedSymbol(task.get()), -1);   // no stack any more
    EXPECT_EQ(c->GetValue(task.get(), "Missing", 0), nullptr);
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, AnEnteredTableShadowsTheItemUntilItsScopeIsLeft) {
    Table t;
    Ref<KoValue> local(t.Add("X", 99.0));
    c->EnterScope(task.get(), t.get(), 9);
    SymtabStack* s = StackOf(task.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Size(), 2);   // the tied item's variables, then the table
    EXPECT_EQ(DictRefs(p1), 2);

    EXPECT_EQ(c->GetValue(task.get(), "X", 0), local.get());
    EXPECT_EQ(c->_get_nScopeOfLastResolvedSymbol(task.get()), 0);
    EXPECT_EQ(c->GetValue(task.get(), "Flow", 0), p1->GetVariable("Flow"));
    EXPECT_EQ(c->_get_nScopeOfLastResolvedSymbol(task.get()), 1);

    c->ExitScope(task.get());
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(DictRefs(p1), 1);
    EXPECT_EQ(t->_get_nRefCount(), 1);
    EXPECT_EQ(local->_get_nRefCount(), 2);   // kind 9: the caller's table keeps its values
    EXPECT_EQ(c->GetValue(task.get(), "X", 0), p1->GetVariable("X"));
}

TEST_F(Scopes, LocalVariablesLiveAsLongAsTheirScope) {
    c->EnterScope(task.get(), nullptr, 0);
    Ref<KoValue> made(c->CreateValue(task.get(), "Tmp", kScopeLocal, nullptr));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetAsShort(), 0);
    EXPECT_EQ(p1->GetVariable("Tmp"), nullptr);
    EXPECT_EQ(c->GetValue(task.get(), "Tmp", 0), made.get());

    c->EnterScope(task.get(), nullptr, 0);   // a nested local table
    EXPECT_EQ(c->GetValue(task.get(), "Tmp", 0), made.get());
    EXPECT_EQ(c->_get_nScopeOfLastResolvedSymbol(task.get()), 1);
    c->ExitScope(task.get());
    EXPECT_EQ(made->_get_nRefCount(), 2);

    c->ExitScope(task.get());
    EXPECT_EQ(made->_get_nRefCount(), 1);   // released with its table
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, CreateValueWithoutAScopeMakesNothingInTheTableOfTheCall) {
    // Without a scope of its own a task gets a local table for the one call only: a local
    // variable made there would go with it, so none is made and none is handed out.
    EXPECT_EQ(c->CreateValue(task.get(), "Tmp", kScopeLocal, nullptr), nullptr);
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(p1->GetVariable("Tmp"), nullptr);
    // The same for a nested task that joins its enclosing task's stack for the call.
    c->EnterScope(task.get(), nullptr, 0);
    inner = MakeTask(p1, task.get());
    EXPECT_EQ(c->CreateValue(inner.get(), "Tmp", kScopeLocal, nullptr), nullptr);
    EXPECT_EQ(StackOf(inner.get()), nullptr);
    EXPECT_EQ(StackOf(task.get())->Size(), 2);
    // Item variables outlive the call: they are made and handed out.
    KoValue* made = c->CreateValue(task.get(), "Kept", kScopeItemVariables, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(p1->GetVariable("Kept"), made);
    made = c->CreateValue(inner.get(), "Kept2", kScopeItemVariables, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(p1->GetVariable("Kept2"), made);
    c->ExitScope(task.get());
    // The table of the call is the first local table: a name the item holds is not reached.
    KoValue* flow = p1->GetVariable("Flow");
    EXPECT_EQ(c->CreateValue(task.get(), "Flow", kScopeLocal, nullptr), nullptr);
    EXPECT_EQ(p1->GetVariable("Flow"), flow);
    EXPECT_EQ(flow->GetAsDouble(), 10.0);
}

TEST_F(Scopes, SetValueCreatesMissingVariablesInTheNearestItemScope) {
    c->EnterScope(task.get(), nullptr, 0);
    double x = 2.5;
    EXPECT_EQ(c->SetValue(&x, "Fresh", task.get()), 1);
    EXPECT_EQ(c->SetValue(&x, "P2:Other", task.get()), 1);
    c->ExitScope(task.get());

    ASSERT_NE(p1->GetVariable("Fresh"), nullptr);   // not in the local table on top
    EXPECT_EQ(p1->GetVariable("Fresh")->GetAsDouble(), 2.5);
    EXPECT_EQ(p1->GetVariable("Fresh")->_get_nDataType(), kValDouble);
    ASSERT_NE(p2->GetVariable("Other"), nullptr);   // the named item's
    EXPECT_EQ(p2->GetVariable("Other")->GetAsDouble(), 2.5);
    EXPECT_EQ(p1->GetVariable("Other"), nullptr);

    // Setting 0 into a variable made for it leaves the short 0 it was made as.
    short zero = 0;
    EXPECT_EQ(c->SetValue(&zero, "Zero", task.get()), 1);
    EXPECT_EQ(p1->GetVariable("Zero")->_get_nDataType(), kValShort);
}

TEST_F(Scopes, SetValueOfAnEqualValueLeavesItUntouched) {
    // Each setter against a variable already holding an equal value of another type: the type
    // shows whether the value was touched. Then a different value is set.
    KoValue* v = p1->InternVariable("V");
    struct SetCase {
        const char* name;
        std::function<void()> hold;                     // the equal value, of another type
        std::function<short(const char*)> setEqual;
        std::function<short(const char*)> setOther;
        short otherType;
    };
    short s5 = 5, s6 = 6;
    long l5 = 5, l6 = 6;
    float f5 = 5, f6 = 6;
    double d5 = 5, d6 = 6;
    char t5[] = "5", t6[] = "six";
    KoString k5("5"), k6("six");
    KoValue v5, v6;
    v5.Set(5.0);
    v6.Set("six");
    Case* cs = c.get();
    KorTask* tk = task.get();
    SetCase cases[] = {
        {"short", [&] { v->Set(5.0); }, [&](const char* p) { return cs->SetValue(&s5, p, tk); },
         [&](const char* p) { return cs->SetValue(&s6, p, tk); }, kValShort},
        {"long", [&] { v->Set(5.0); }, [&](const char* p) { return cs->SetValue(&l5, p, tk); },
         [&](const char* p) { return cs->SetValue(&l6, p, tk); }, kValLong},
        {"float", [&] { v->Set(static_cast<short>(5)); }, [&](const char* p) { return cs->SetValue(&f5, p, tk); },
         [&](const char* p) { return cs->SetValue(&f6, p, tk); }, kValFloat},
        {"double", [&] { v->Set(static_cast<short>(5)); }, [&](const char* p) { return cs->SetValue(&d5, p, tk); },
         [&](const char* p) { return cs->SetValue(&d6, p, tk); }, kValDouble},
        {"text", [&] { v->Set(static_cast<short>(5)); }, [&](const char* p) { return cs->SetValue(t5, p, tk); },
         [&](const char* p) { return cs->SetValue(t6, p, tk); }, kValString},
        {"KoString", [&] { v->Set(static_cast<short>(5)); }, [&](const char* p) { return cs->SetValue(&k5, p, tk); },
         [&](const char* p) { return cs->SetValue(&k6, p, tk); }, kValString},
        {"KoValue", [&] { v->Set(static_cast<short>(5)); }, [&](const char* p) { return cs->SetValue(v5, p, tk); },
         [&](const char* p) { return cs->SetValue(v6, p, tk); }, kValString},
    };
    for (auto& sc : cases) {
        sc.hold();
        short before = v->_get_nDataType();
        EXPECT_EQ(sc.setEqual("V"), 1) << sc.name;
        EXPECT_EQ(v->_get_nDataType(), before) << sc.name;
        EXPECT_EQ(v->GetAsDouble(), 5.0) << sc.name;
        EXPECT_EQ(sc.setOther("V"), 1) << sc.name;
        EXPECT_EQ(v->_get_nDataType(), sc.otherType) << sc.name;
    }
    EXPECT_EQ(v->GetAsString(), "six");
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, FetchValueConvertsAndLeavesOutputsAloneWhenUnresolved) {
    p1->InternVariable("Name2")->Set("pump one");
    short s = -1;
    long l = -1;
    float f = -1;
    double d = -1;
    char buf[32] = "untouched";
    KoString ks("untouched");
    std::string ss = "untouched";
    EXPECT_EQ(c->FetchValue(&s, "Flow", task.get()), 1);
    EXPECT_EQ(c->FetchValue(&l, "Flow", task.get()), 1);
    EXPECT_EQ(c->FetchValue(&f, "P2:Flow", task.get()), 1);
    EXPECT_EQ(c->FetchValue(&d, "Flow", task.get()), 1);
    EXPECT_EQ(c->FetchValue(buf, "Name2", task.get()), 1);
    EXPECT_EQ(c->FetchValue(&ks, "Flow", task.get()), 1);
    EXPECT_EQ(c->FetchValue(&ss, "P2:Flow", task.get()), 1);
    EXPECT_EQ(s, 10);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(f, 20.0f);
    EXPECT_EQ(d, 10.0);
    EXPECT_STREQ(buf, "pump one");
    EXPECT_EQ(ks, "10");
    EXPECT_EQ(ss, "20");

    // Unresolved paths: 0 and nothing written (nor created).
    EXPECT_EQ(c->FetchValue(&d, "Missing", task.get()), 0);
    EXPECT_EQ(c->FetchValue(&ks, "Missing", task.get()), 0);
    EXPECT_EQ(c->FetchValue(&ss, "Flow.sub", task.get()), 0);
    EXPECT_EQ(c->FetchValue(&ss, "Flow[", task.get()), 0);   // malformed path text
    EXPECT_EQ(d, 10.0);
    EXPECT_EQ(ks, "10");
    EXPECT_EQ(ss, "20");
    EXPECT_EQ(p1->GetVariable("Missing"), nullptr);

    // A long text is not cut.
    std::string longText(6000, 'x');
    p1->InternVariable("Long")->Set(longText);
    EXPECT_EQ(c->FetchValue(&ks, "Long", task.get()), 1);
    EXPECT_EQ(ks.Length(), 6000u);
}

TEST_F(Scopes, SetValueBetweenValuesAlignsUnitsPurposeAndType) {
    KoValue target, source;
    target.Set(static_cast<short>(3));
    target.AssignUnits("m");
    target.SetPurpose("old");
    source.Set(3.0);
    source.AssignUnits("ft");
    source.SetPurpose("input");
    EXPECT_EQ(c->SetValue(target, source, nullptr), 1);   // the task is not used
    EXPECT_EQ(target._get_nDataType(), kValDouble);
    EXPECT_STREQ(target._get_szUnits(), "ft");
    EXPECT_STREQ(target._get_szPurpose(), "input");

    // Equal again: a source without units takes the target's away; without purpose keeps it.
    KoValue bare;
    bare.Set(3.0);
    EXPECT_EQ(c->SetValue(target, bare, nullptr), 1);
    EXPECT_EQ(target._get_punstrUnits(), nullptr);
    EXPECT_STREQ(target._get_szPurpose(), "input");

    // Different: the target is set from the source.
    KoValue other;
    other.Set("text");
    EXPECT_EQ(c->SetValue(target, other, nullptr), 1);
    EXPECT_EQ(target.GetAsString(), "text");
}

TEST_F(Scopes, FetchOfAnItemTheCaseDoesNotHoldThrows320) {
    c->EnterScope(task.get(), nullptr, 0);
    double x = 1;
    for (auto fetch : std::initializer_list<std::function<void()>>{
             [&] { c->Fetch("Ghost:Flow", task.get(), 0); },
             [&] { c->SetValue(&x, "Ghost:Flow", task.get()); },
         }) {
        try {
            fetch();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), 320);
            EXPECT_EQ(e._get_strText(), "Ghost");
        }
        EXPECT_EQ(StackOf(task.get())->Size(), 2);   // nothing left pushed
    }
    c->ExitScope(task.get());
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, APathNamingAnItemResolvesInThatItemOnly) {
    p1->InternVariable("OnlyInP1")->Set(1.0);
    EXPECT_EQ(c->Fetch("P2:Flow", task.get(), 0), p2->GetVariable("Flow"));
    EXPECT_EQ(c->Fetch("P2:OnlyInP1", task.get(), 0), nullptr);
    EXPECT_EQ(c->Fetch("P1:OnlyInP1", task.get(), 0), p1->GetVariable("OnlyInP1"));
    // Creating through such a path writes the named item, never the tied one.
    double y = 4;
    EXPECT_EQ(c->SetValue(&y, "P2:OnlyInP1", task.get()), 1);
    EXPECT_EQ(p2->GetVariable("OnlyInP1")->GetAsDouble(), 4.0);
    EXPECT_EQ(p1->GetVariable("OnlyInP1")->GetAsDouble(), 1.0);
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(DictRefs(p2), 1);
}

TEST_F(Scopes, AnIndirectItemPartNamesTheItemByAValue) {
    c->EnterScope(task.get(), nullptr, 0);
    KoValue* target = c->CreateValue(task.get(), "Target", kScopeLocal, nullptr);
    ASSERT_NE(target, nullptr);
    target->Set("P2");
    EXPECT_EQ(c->Fetch("$Target:Flow", task.get(), 0), p2->GetVariable("Flow"));

    target->Set("Ghost");
    EXPECT_THROW(c->Fetch("$Target:Flow", task.get(), 0), Exception);

    // Missing or empty: the path is resolved as one without item part.
    target->Set("");
    EXPECT_EQ(c->Fetch("$Target:Flow", task.get(), 0), p1->GetVariable("Flow"));
    EXPECT_EQ(c->Fetch("$Nothing:Flow", task.get(), 0), p1->GetVariable("Flow"));
    c->ExitScope(task.get());
}

TEST_F(Scopes, NestedTasksShareTheStackOfTheEnclosingTask) {
    c->EnterScope(task.get(), nullptr, 0);
    KoValue* shared = c->CreateValue(task.get(), "Shared", kScopeLocal, nullptr);
    SymtabStack* s = StackOf(task.get());
    inner = MakeTask(p2, task.get());

    // Without a scope of its own the nested task joins the stack for the access only.
    EXPECT_EQ(c->GetValue(inner.get(), "Shared", 0), shared);
    EXPECT_EQ(StackOf(inner.get()), nullptr);
    EXPECT_EQ(s->Size(), 2);

    c->EnterScope(inner.get(), nullptr, 0);
    EXPECT_EQ(StackOf(inner.get()), s);
    EXPECT_EQ(s->Size(), 3);
    KoValue* own = c->CreateValue(inner.get(), "Shared", kScopeLocal, nullptr);   // shadows
    EXPECT_NE(own, shared);
    EXPECT_EQ(c->GetValue(task.get(), "Shared", 0), own);   // one stack: the outer task sees it too

    c->ExitScope(inner.get());
    EXPECT_EQ(StackOf(inner.get()), nullptr);
    EXPECT_EQ(StackOf(task.get()), s);
    EXPECT_EQ(s->Size(), 2);
    EXPECT_EQ(c->GetValue(inner.get(), "Shared", 0), shared);

    c->ExitScope(task.get());
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, NestedTaskWithoutAStackAroundItStartsItsOwn) {
    inner = MakeTask(p2, task.get());
    c->EnterScope(inner.get(), nullptr, 0);
    SymtabStack* s = StackOf(inner.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(c->GetValue(inner.get(), "Flow", 0), p2->GetVariable("Flow"));
    c->ExitScope(inner.get());
    EXPECT_EQ(StackOf(inner.get()), nullptr);   // its own stack goes with its last scope
    EXPECT_EQ(DictRefs(p2), 1);
}

TEST_F(Scopes, DestroyingTheOwnerEndsTheSharedStackForEveryTask) {
    c->EnterScope(task.get(), nullptr, 0);
    inner = MakeTask(p2, task.get());
    c->EnterScope(inner.get(), nullptr, 0);
    Ref<KoValue> innerLocal(c->CreateValue(inner.get(), "InnerLocal", kScopeLocal, nullptr));
    ASSERT_TRUE(innerLocal);

    task.reset();   // the owner's destructor cleans its scopes up
    EXPECT_EQ(StackOf(inner.get()), nullptr);
    EXPECT_EQ(innerLocal->_get_nRefCount(), 1);
    EXPECT_EQ(DictRefs(p1), 1);
    inner->_set_ptskEnclosing(nullptr);   // the enclosing task is not owned: its holder unlinks it
    EXPECT_EQ(c->GetValue(inner.get(), "Flow", 0), p2->GetVariable("Flow"));
}

TEST_F(Scopes, CaseDeleteValueReportsOneWheneverTheTaskHasAStack) {
    KoValue* ports = p1->InternVariable("Ports");
    ports->AddSubvalue(1.0, "in");
    ports->AddSubvalue(2.0, "out");
    EXPECT_EQ(c->DeleteValue(task.get(), "Ports.in"), 0);   // no stack
    EXPECT_EQ(ports->GetSubvalueCount(), 2);

    c->EnterScope(task.get(), nullptr, 0);
    EXPECT_EQ(c->DeleteValue(task.get(), "Ports.in"), 1);
    EXPECT_EQ(p1->GetVariable("Ports"), ports);
    EXPECT_EQ(ports->GetSubvalueCount(), 1);
    EXPECT_EQ(c->DeleteValue(task.get(), "Ports.out"), 1);
    EXPECT_EQ(p1->GetVariable("Ports"), nullptr);
    EXPECT_EQ(p1->ValCount(), 4);   // Name, ClassName, Flow, X
    c->ExitScope(task.get());
}

TEST_F(Scopes, AFullStackRefusesTheScope) {
    // The tied item's variables take one place; 255 local tables fill the stack.
    for (int i = 0; i < kSymtabStackCapacity - 1; ++i) c->EnterScope(task.get(), nullptr, 0);
    SymtabStack* s = StackOf(task.get());
    ASSERT_EQ(s->Size(), kSymtabStackCapacity);
    Table t;
    t.Add("Refused", 1.0);
    c->EnterScope(task.get(), t.get(), 9);
    EXPECT_EQ(s->Size(), kSymtabStackCapacity);
    EXPECT_EQ(t->_get_nRefCount(), 1);
    EXPECT_EQ(c->GetValue(task.get(), "Refused", 0), nullptr);

    // A nested task cannot join for a temporary scope or enter one; a named item cannot be
    // pushed. Neither disturbs the outer task's scopes.
    inner = MakeTask(p2, task.get());
    EXPECT_EQ(c->GetValue(inner.get(), "Flow", 0), nullptr);
    c->EnterScope(inner.get(), nullptr, 0);
    EXPECT_EQ(StackOf(inner.get()), nullptr);
    EXPECT_EQ(c->Fetch("P2:Flow", task.get(), 0), nullptr);
    EXPECT_EQ(s->Size(), kSymtabStackCapacity);
    EXPECT_EQ(s->CountInstancesOfTask(task.get()), kSymtabStackCapacity);

    for (int i = 0; i < kSymtabStackCapacity - 1; ++i) c->ExitScope(task.get());
    EXPECT_EQ(StackOf(task.get()), nullptr);
}

TEST_F(Scopes, ATaskWithoutTiedItemHasOnlyItsOwnScopes) {
    Ref<KorTask> loose = MakeTask(nullptr);
    EXPECT_EQ(c->GetValue(loose.get(), "Flow", 0), nullptr);
    double x = 1;
    EXPECT_EQ(c->SetValue(&x, "Flow", loose.get()), 0);   // no item scope to create it in
    EXPECT_EQ(c->SetValue(&x, "P2:Flow", loose.get()), 1);
    EXPECT_EQ(p2->GetVariable("Flow")->GetAsDouble(), 1.0);

    c->EnterScope(loose.get(), nullptr, 0);
    EXPECT_EQ(StackOf(loose.get())->Size(), 1);
    EXPECT_NE(c->CreateValue(loose.get(), "L", kScopeLocal, nullptr), nullptr);
    c->ExitScope(loose.get());
    EXPECT_EQ(StackOf(loose.get()), nullptr);   // gone with its last scope, without complaint
}

TEST_F(Scopes, TheTiedItemGoingAwayLeavesTheScopesSound) {
    Ref<KoItem> gone(new KoItem("Gone", "Pump"));
    gone->InternVariable("G")->Set(1.0);
    Ref<KorTask> t = MakeTask(gone.get());
    c->EnterScope(t.get(), nullptr, 0);
    gone.reset();
    EXPECT_EQ(t->_get_pitTied2(), nullptr);
    EXPECT_EQ(t->_get_bItemSpecified(), 1);
    EXPECT_EQ(c->GetValue(t.get(), "G", 0), nullptr);   // the item emptied its table as it went
    c->ExitScope(t.get());
    EXPECT_EQ(StackOf(t.get()), nullptr);
}

TEST_F(Scopes, NullTasksAreReportedNotFollowed) {
    KorvaneMoniker flow = M("Flow");
    double d = 0;
    struct NullCase {
        const char* name;
        std::function<void()> call;
        const char* expected;   // "" when nothing is reported
    } cases[] = {
        {"EnterScope", [&] { c->EnterScope(nullptr, nullptr, 0); }, "Case: ptskThis!=0\n"},
        {"ExitScope", [&] { c->ExitScope(nullptr); }, "Case: ptskThis!=0\n"},
        {"GetValue", [&] { EXPECT_EQ(c->GetValue(nullptr, &flow, 0), nullptr); }, "Case: ptskThis!=0\n"},
        {"GetValue text", [&] { EXPECT_EQ(c->GetValue(nullptr, "Flow", 0), nullptr); }, "Case: ptskThis!=0\n"},
        {"CreateValue", [&] { EXPECT_EQ(c->CreateValue(nullptr, "Flow", 4, nullptr), nullptr); },
         "Case: ptskThis!=0\n"},
        {"DeleteValue", [&] { EXPECT_EQ(c->DeleteValue(nullptr, &flow), 0); }, "Case: ptskThis != 0\n"},
        {"Fetch", [&] { EXPECT_EQ(c->Fetch("P2:Flow", nullptr, 1), nullptr); }, "Case: ptskThis!=0\n"},
        {"SetValue", [&] { EXPECT_EQ(c->SetValue(&d, "Flow", nullptr), 0); }, "Case: ptskThis!=0\n"},
        {"CleanScope", [&] { c->CleanScope(nullptr); }, ""},
        {"ScopeOfLast", [&] { EXPECT_EQ(c->_get_nScopeOfLastResolvedSymbol(nullptr), -1); }, ""},
    };
    for (auto& nc : cases) {
        diag.texts.clear();
        nc.call();
        EXPECT_EQ(diag.All(), nc.expected) << nc.name;
    }
    diag.texts.clear();
}

TEST_F(Scopes, LeavingBelowTheBaseIsReportedAndEndsTheStack) {
    c->EnterScope(task.get(), nullptr, 0);
    SymtabStack* s = StackOf(task.get());
    s->ReleaseSymbolTable(task.get());
    s->ReleaseSymbolTable(task.get());   // the item's variables too, behind the case's back
    c->ExitScope(task.get());
    EXPECT_EQ(diag.All(), "Case: psstA->Size() !=0\n");
    diag.texts.clear();
    EXPECT_EQ(StackOf(task.get()), nullptr);
    EXPECT_EQ(DictRefs(p1), 1);
}

TEST(CaseSwitches, ChangePropagationIsAStoredSwitch) {
    EXPECT_EQ(Case::_get_bChangePropagationEnabled(), 0);
    Case::_set_bChangePropagationEnabled(1);
    EXPECT_EQ(Case::_get_bChangePropagationEnabled(), 1);
    Case::_set_bChangePropagationEnabled(0);
}

TEST(CaseScopesLeftBehind, ADestroyedCaseReportsAndGivesBackTheirTables) {
    korvane_test::DiagnosticCapture diag;
    Ref<KorTask> task(new KorTask);   // not bound to the case, so the case can go first
    Ref<KoValue> local;
    {
        Ref<Case> c(new Case);
        KoItem* p1 = c->AddItem("P1", "Pump");
        task->_set_pitTied2(p1);
        c->EnterScope(task.get(), nullptr, 0);
        local = c->CreateValue(task.get(), "L", kScopeLocal, nullptr);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->_get_nRefCount(), 2);
        task->_set_pitTied2(nullptr);
    }
    EXPECT_NE(diag.All().find("dctStacks.Length() ==0"), std::string::npos);
    EXPECT_EQ(local->_get_nRefCount(), 1);   // the local table gave its value back
}
