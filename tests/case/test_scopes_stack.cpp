// Symbol-table stacks on their own: lookup order, scope kinds and their disposal, capacity.
#include "ScopeTestSupport.h"

#include <gtest/gtest.h>

using namespace korvane;
using scope_test::M;
using scope_test::Table;

namespace {

// Two distinct pushers; the stack only compares their addresses.
struct Pushers {
    Ref<KorTask> a{new KorTask};
    Ref<KorTask> b{new KorTask};
};

} // namespace

TEST(SymtabStack, LookupWalksFromTheTopAndRecordsTheDepth) {
    Pushers t;
    Table bottom, top;
    KoValue* xBottom = bottom.Add("X", 1.0);
    KoValue* yBottom = bottom.Add("Y", 2.0);
    KoValue* xTop = top.Add("X", 3.0);
    KoValue* list = top.Add("L", 0.0);
    list->AddSubvalue(10.0, "a");
    list->AddSubvalue(20.0, "b");

    SymtabStack s;
    EXPECT_EQ(s.Push(t.a.get(), bottom.get(), 9), 1);
    EXPECT_EQ(s.Push(t.b.get(), top.get(), 9), 1);
    ASSERT_EQ(s.Size(), 2);
    EXPECT_EQ(s[0], top.get());
    EXPECT_EQ(s[1], bottom.get());
    EXPECT_EQ(s[2], nullptr);
    EXPECT_EQ(s[-1], nullptr);

    struct Lookup {
        const char* path;
        KoValue* expected;
        int depth;
    } cases[] = {
        {"X", xTop, 0},
        {"Y", yBottom, 1},
        {"L.b", list->GetSubvalueByName("b"), 0},
        {"L.zz", nullptr, 0},        // the head decides even when the sub-value is missing
        {"Nowhere", nullptr, -1},
    };
    for (const auto& c : cases) {
        KorvaneMoniker path = M(c.path);
        EXPECT_EQ(s.GetValue(&path, 0), c.expected) << c.path;
        EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), c.depth) << c.path;
    }

    // With the selection flag the selected sub-value comes back.
    list->_set_nSelector(1);
    KorvaneMoniker l = M("L");
    EXPECT_EQ(s.GetValue(&l, 1), list->GetSubvalueByIndex(1));
    EXPECT_EQ(s.GetValue(&l, 0), list);

    // Popping the top uncovers the bottom's X; nothing was released.
    EXPECT_EQ(s.Pop(), top.get());
    KorvaneMoniker x = M("X");
    EXPECT_EQ(s.GetValue(&x, 0), xBottom);
    EXPECT_EQ(xTop->_get_nRefCount(), 1);
    EXPECT_EQ(top->_get_nRefCount(), 1);
    s.PopAll();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(bottom->_get_nRefCount(), 1);
}

TEST(SymtabStack, RemovalDisposesAsTheKindPrescribes) {
    // Each table's value is also held by the test, so a release by the stack shows in its count.
    struct KindCase {
        char kind;
        bool valuesReleased;
    } cases[] = {{kScopeItemVariables, false}, {kScopeEmptied, true}, {9, false}, {0, false}};
    Pushers t;
    for (const auto& c : cases) {
        Table table;
        Ref<KoValue> held(table.Add("V", 1.0));
        SymtabStack s;
        ASSERT_EQ(s.Push(t.a.get(), table.get(), c.kind), 1);
        EXPECT_EQ(table->_get_nRefCount(), 2);
        s.ReleaseSymbolTable(t.b.get());   // whichever task pushed it
        EXPECT_EQ(s.Size(), 0);
        EXPECT_EQ(table->_get_nRefCount(), 1) << int(c.kind);
        EXPECT_EQ(held->_get_nRefCount(), c.valuesReleased ? 1 : 2) << int(c.kind);
        EXPECT_EQ(table->Length(), c.valuesReleased ? 0 : 1) << int(c.kind);
    }
}

TEST(SymtabStack, NullTableMakesALocalTableWhoseValuesGoWithIt) {
    Pushers t;
    for (bool viaPop : {false, true}) {
        SymtabStack s;
        ASSERT_EQ(s.Push(t.a.get(), nullptr, 9), 1);   // kind 5 whatever was asked
        KorvaneMoniker v = M("V");
        Ref<KoValue> held(s.CreateValue(&v, kScopeLocal, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->_get_nRefCount(), 2);
        if (viaPop)
            s.Pop();   // the stack held the table's only reference: nobody else could release V
        else
            s.ReleaseSymbolTable(t.a.get());
        EXPECT_EQ(held->_get_nRefCount(), 1);
    }
}

TEST(SymtabStack, RefusesThe257thPush) {
    Pushers t;
    Table table;
    SymtabStack s;
    for (int i = 0; i < kSymtabStackCapacity; ++i) ASSERT_EQ(s.Push(t.a.get(), nullptr, 0), 1) << i;
    EXPECT_EQ(s.Push(t.a.get(), table.get(), 9), 0);
    EXPECT_EQ(s.Size(), kSymtabStackCapacity);
    EXPECT_EQ(table->_get_nRefCount(), 1);   // the refused push gave its reference back
    table.Add("Hidden", 1.0);
    KorvaneMoniker h = M("Hidden");
    EXPECT_EQ(s.GetValue(&h, 0), nullptr);
    s.ReleaseAll(t.a.get());
    EXPECT_EQ(s.Size(), 0);
}

TEST(SymtabStack, CreateValueDecidesAtTheFirstTableWithTheNameOrOfTheKind) {
    Pushers t;
    Table items, caller;
    KoValue* flow = items.Add("Flow", 7.0);
    KoValue* ports = caller.Add("Ports", 0.0);
    ports->AddSubvalue(1.0, "in");
    SymtabStack s;
    s.Push(t.a.get(), items.get(), kScopeItemVariables);
    s.Push(t.a.get(), caller.get(), 9);
    s.Push(t.a.get(), nullptr, 0);   // local, on top

    // Absent everywhere: made in the nearest table of the requested kind, as the short 0.
    KorvaneMoniker fresh = M("Fresh");
    KoValue* made = s.CreateValue(&fresh, kScopeItemVariables, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(items->FindKeyString("Fresh"), made);
    EXPECT_STREQ(made->_get_szName(), "Fresh");
    EXPECT_EQ(made->_get_nDataType(), kValShort);
    EXPECT_EQ(made->GetAsShort(), 0);
    EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), 2);

    // Present below the entries of other kinds: found there and left as it is.
    KorvaneMoniker f = M("Flow");
    EXPECT_EQ(s.CreateValue(&f, kScopeItemVariables, nullptr), flow);
    EXPECT_EQ(flow->GetAsDouble(), 7.0);
    EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), 2);

    // A missing sub-value is made only in an entry of the requested kind.
    KorvaneMoniker out = M("Ports.out");
    EXPECT_EQ(s.CreateValue(&out, kScopeItemVariables, nullptr), nullptr);
    EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), -1);
    KoValue* made2 = s.CreateValue(&out, 9, nullptr);
    ASSERT_NE(made2, nullptr);
    EXPECT_EQ(ports->GetSubvalueByName("out"), made2);
    EXPECT_EQ(made2->GetAsShort(), 0);
    EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), 1);

    // No entry of the kind: nothing is made.
    KorvaneMoniker none = M("None");
    EXPECT_EQ(s.CreateValue(&none, 42, nullptr), nullptr);
    EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), -1);

    // A new variable with a sub-path gets the sub-path; a position it cannot reach makes nothing.
    KorvaneMoniker deep = M("Local.a.b");
    KoValue* ab = s.CreateValue(&deep, kScopeLocal, nullptr);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(s[0]->Length(), 1);
    KorvaneMoniker far = M("Far[3]");
    EXPECT_EQ(s.CreateValue(&far, kScopeLocal, nullptr), nullptr);
    EXPECT_EQ(s[0]->FindKeyString("Far"), nullptr);

    s.ReleaseAll(t.a.get());
}

namespace {
int gMakerCalls = 0;
std::string gMakerName;
KoValue* MakeString(const char* name) {
    ++gMakerCalls;
    gMakerName = name;
    KoValue* v = new KoValue("made-by-maker");
    v->Set("x");
    return v;
}
} // namespace

TEST(SymtabStack, CreateValueUsesTheMakerForNewVariables) {
    Pushers t;
    SymtabStack s;
    s.Push(t.a.get(), nullptr, 0);
    KorvaneMoniker v = M("Made");
    gMakerCalls = 0;
    KoValue* made = s.CreateValue(&v, kScopeLocal, reinterpret_cast<void*>(&MakeString));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(gMakerCalls, 1);
    EXPECT_EQ(gMakerName, "Made");
    EXPECT_STREQ(made->_get_szName(), "Made");
    EXPECT_EQ(made->_get_nRefCount(), 1);   // the table's reference
    EXPECT_EQ(s.CreateValue(&v, kScopeLocal, reinterpret_cast<void*>(&MakeString)), made);
    EXPECT_EQ(gMakerCalls, 1);
    s.ReleaseSymbolTable(t.a.get());
}

TEST(SymtabStack, DeleteValueResults) {
    Pushers t;
    Table table;
    Ref<KoValue> list(table.Add("L", 0.0));
    list->AddSubvalue(1.0, "a");
    list->AddSubvalue(2.0, "b");
    Ref<KoValue> scalar(table.Add("S", 5.0));
    SymtabStack s;
    s.Push(t.a.get(), table.get(), 9);

    struct Step {
        const char* path;
        short result;
        bool variableStays;
    } steps[] = {
        {"L.a", 0, true},       // sub-value deleted, "b" remains: 0, the variable stays
        {"L.zz", 0, true},      // nothing there
        {"S.zz", 0, true},      // nothing below a scalar: the scalar stays
        {"Nowhere", 0, true},
        {"L.b", 1, false},      // the last sub-value takes the variable with it
        {"S", 1, false},
    };
    for (const auto& st : steps) {
        KorvaneMoniker p = M(st.path);
        EXPECT_EQ(s.DeleteValue(&p) != 0, st.result != 0) << st.path;
        EXPECT_EQ(s._get_nScopeOfLastResolvedSymbol(), -1);
    }
    EXPECT_EQ(list->GetSubvalueCount(), 0);
    EXPECT_EQ(table->Length(), 0);
    EXPECT_EQ(list->_get_nRefCount(), 1);     // the table's reference was given back
    EXPECT_EQ(scalar->_get_nRefCount(), 1);
    s.PopAll();
}

TEST(SymtabStack, ReleaseAllDisposesOwnEntriesAndDropsOthers) {
    Pushers t;
    Table mine, theirs;
    Ref<KoValue> m(mine.Add("M", 1.0));
    Ref<KoValue> o(theirs.Add("O", 1.0));
    SymtabStack s;
    s.Push(t.a.get(), mine.get(), kScopeEmptied);
    s.Push(t.b.get(), theirs.get(), kScopeEmptied);
    s.Push(t.b.get(), nullptr, 0);
    KorvaneMoniker lp = M("Loc");
    Ref<KoValue> local(s.CreateValue(&lp, kScopeLocal, nullptr));
    EXPECT_EQ(s.CountInstancesOfTask(t.a.get()), 1);
    EXPECT_EQ(s.CountInstancesOfTask(t.b.get()), 2);

    s.ReleaseAll(t.a.get());
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(m->_get_nRefCount(), 1);       // disposed: emptied
    EXPECT_EQ(o->_get_nRefCount(), 2);       // dropped: the caller's table keeps its values
    EXPECT_EQ(theirs->_get_nRefCount(), 1);  // but the stack's reference to it is given back
    EXPECT_EQ(local->_get_nRefCount(), 1);   // a dropped local table has nobody else: it goes
}

TEST(SymtabStack, CopySharesEntriesWithoutDoubleRelease) {
    Pushers t;
    Table table;
    table.Add("X", 1.0);
    SymtabStack s;
    s.Push(t.a.get(), table.get(), 9);
    {
        SymtabStack copy(s);
        ASSERT_EQ(copy.Size(), 1);
        EXPECT_EQ(copy[0], table.get());
        EXPECT_EQ(table->_get_nRefCount(), 2);   // one reference, held by the shared entry
        s.ReleaseSymbolTable(t.a.get());
        EXPECT_EQ(table->_get_nRefCount(), 1);
        EXPECT_EQ(copy[0], nullptr);             // the shared entry has no table any more
        KorvaneMoniker x = M("X");
        EXPECT_EQ(copy.GetValue(&x, 0), nullptr);
        copy.PopAll();
    }
    EXPECT_EQ(table->_get_nRefCount(), 1);
}

TEST(SymtabStack, DestroyingANonEmptyStackAssertsAndGivesTablesBack) {
    Pushers t;
    Table table;
    korvane_test::DiagnosticCapture diag;
    {
        Ref<SymtabStack> s(new SymtabStack);
        s->Push(t.a.get(), table.get(), kScopeItemVariables);
        s->Push(t.a.get(), nullptr, 0);
    }
    ASSERT_EQ(diag.texts.size(), 1u);
    EXPECT_EQ(diag.texts[0], "symstack: stkSymbolTables.Size() == 0");
    EXPECT_EQ(table->_get_nRefCount(), 1);
}
