// Scenarios: storing cases under keys, lifetimes, the trend across cases, and navigation.
#include <korvane/Case.h>
#include <korvane/Scenario.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;

namespace {

// A case holding an item P1 whose variable T is `t` (no item when `t` is null).
Ref<Case> CaseWithT(const char* name, const char* t) {
    // The name set here is the case's own name, kept apart from the key a scenario stores it
    // under, so lookups by key can be told from lookups by name, as FetchCase("a") giving null
    // shows below.
    Ref<Case> c(Case::MakerFunction());
    c->_set_szName(name);
    // A null t builds a case with no items at all, which a trend has to pass over without adding
    // an entry.
    if (t) {
        KoItem* p1 = c->AddItem("P1", "Pump");
        // The text is parsed into a value, so the trend tests can read it back as a number with
        // GetAsLong or GetAsDouble.
        p1->InternVariable("T")->SetFromString(t);
    }
    return c;
}

// For a trend these names are the scenario keys, so comparing the list checks both which cases
// gave a value and their order.
std::vector<std::string> SubvalueNames(KoValue* v) {
    std::vector<std::string> out;
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out.emplace_back(v->GetSubvalueByIndex(i)->_get_szName());
    return out;
}

} // namespace

TEST(Scenario, TrendCopiesTheReachedValuesUnderTheCaseKeys) {
    Ref<Scenario> s(new Scenario);
    Ref<Case> hot = CaseWithT("HotCase", "350");
    Ref<Case> none = CaseWithT("Empty", nullptr);
    Ref<Case> cold = CaseWithT("ColdCase", "280.5");
    // Key A holds the case without P1, so only B and C can appear in the trend.
    ASSERT_EQ(s->AddCase("B", hot.get()), 1);
    ASSERT_EQ(s->AddCase("A", none.get()), 1);
    ASSERT_EQ(s->AddCase("C", cold.get()), 1);

    // Trend hands back a new collection; Ref takes it without adding a reference, which is why the
    // count is 1 right after.
    Ref<KoValue> trend(s->Trend("P1:T"));
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->_get_nRefCount(), 1);   // new: only the caller's reference
    EXPECT_TRUE(trend->IsCollection());
    // Keys, not case names, in the scenario's order; the case without P1 gives nothing.
    EXPECT_EQ(SubvalueNames(trend.get()), (std::vector<std::string>{"B", "C"}));
    KoValue* b = trend->GetSubvalueByName("B");
    EXPECT_EQ(b->GetAsLong(), 350);
    EXPECT_DOUBLE_EQ(trend->GetSubvalueByName("C")->GetAsDouble(), 280.5);

    // A copy: changing it leaves the case alone.
    KoValue* original = hot->FindByName("P1")->GetVariable("T");
    EXPECT_NE(b, original);
    b->Set(1L);
    EXPECT_EQ(original->GetAsLong(), 350);
}

TEST(Scenario, TrendThatReachesNoValue) {
    Ref<Scenario> s(new Scenario);
    Ref<Case> c = CaseWithT("K", "1");
    c->FindByName("P1")->InternVariable("Comp")->AddSubvalue(0.25, "x");
    s->AddCase("K", c.get());

    // Each row pairs a path with how many entries its trend should hold from the single case K;
    // every path that reaches no value, null included, still yields an empty collection rather
    // than null.
    struct Row {
        const char* path;
        long hits;
    } rows[] = {
        {"P1:Comp.x", 1},   // below a variable
        {"P1:Comp.y", 0},   // no such sub-value
        {"P2:T", 0},        // no such item
        {"P1:", 0},         // reaches the item, which is no value
        {"P1:\"T", 0},      // malformed
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        Ref<KoValue> trend(s->Trend(row.path));
        ASSERT_TRUE(trend) << (row.path ? row.path : "null");
        EXPECT_TRUE(trend->IsCollection());
        EXPECT_EQ(trend->GetSubvalueCount(), row.hits) << (row.path ? row.path : "null");
    }
    // A scenario with no cases also gives an empty collection.
    Ref<Scenario> empty(new Scenario);
    Ref<KoValue> trend(empty->Trend("P1:T"));
    EXPECT_EQ(trend->GetSubvalueCount(), 0);
}

TEST(Scenario, KeysAreHeldOnce) {
    Ref<Scenario> s(new Scenario);
    Ref<Case> first = CaseWithT("one", "1");
    Ref<Case> second = CaseWithT("two", "2");
    EXPECT_EQ(s->AddCase("A", first.get()), 1);
    // One reference is the test's Ref and one is the scenario's for key A.
    EXPECT_EQ(first->_get_nRefCount(), 2);

    // A key in use is refused: the first case stays, the second is not held.
    EXPECT_EQ(s->AddCase("A", second.get()), 0);
    // The refused add leaves no reference behind, so the count stays at the test's single one.
    EXPECT_EQ(second->_get_nRefCount(), 1);
    EXPECT_EQ(s->FetchCase("A"), first.get());
    EXPECT_EQ(s->Length(), 1);

    // One case may be stored under several keys, one reference per key.
    EXPECT_EQ(s->AddCase("B", first.get()), 1);
    EXPECT_EQ(first->_get_nRefCount(), 3);
    // A null key or a null case is refused with 0 and nothing is stored, which keeps Length at 2.
    EXPECT_EQ(s->AddCase(nullptr, second.get()), 0);
    EXPECT_EQ(s->AddCase("C", nullptr), 0);
    EXPECT_EQ(s->Length(), 2);
}

TEST(Scenario, RemoveFetchAndList) {
    Ref<Scenario> s(new Scenario);
    Ref<Case> a = CaseWithT("a", "1");
    Ref<Case> b = CaseWithT("b", "2");
    s->AddCase("A", a.get());
    s->AddCase("B", b.get());

    // The size from CaseListLength has to hold the list and its terminating null, since STREQ
    // reads up to it; the 'x' placed first checks that CaseList writes from the start.
    std::vector<char> buffer(s->CaseListLength());
    buffer[0] = 'x';
    s->CaseList(buffer.data());
    EXPECT_STREQ(buffer.data(), "A\r\nB\r\n");
    // The string form replaces the old contents rather than appending to them.
    std::string list = "old";
    s->CaseList(list);
    EXPECT_EQ(list, "A\r\nB\r\n");

    // Positions follow the stored entries; 70000, 2 and -1 lie outside the two positions and give
    // null.
    EXPECT_EQ(s->FetchCase(short(0)), a.get());
    EXPECT_EQ(s->FetchCase(1), b.get());
    EXPECT_EQ(s->FetchCase(70000), nullptr);
    EXPECT_EQ(s->FetchCase(short(2)), nullptr);
    EXPECT_EQ(s->FetchCase(short(-1)), nullptr);
    EXPECT_EQ(s->FetchCase("a"), nullptr);   // keys, not case names
    EXPECT_EQ(s->FetchCase(nullptr), nullptr);

    EXPECT_EQ(s->RemoveCase("Z"), 0);
    EXPECT_EQ(s->Length(), 2);
    EXPECT_EQ(s->RemoveCase("A"), 1);
    EXPECT_EQ(s->Length(), 1);
    // Removing key A drops the scenario's reference, leaving only the test's.
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(s->RemoveCase("A"), 0);
    EXPECT_EQ(s->FetchCase(short(0)), b.get());
    s->CaseList(list);
    EXPECT_EQ(list, "B\r\n");

    // Clear empties the scenario and gives back the reference it held on b.
    s->Clear();
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(b->_get_nRefCount(), 1);
    s->CaseList(list);
    EXPECT_EQ(list, "");
}

TEST(Scenario, HoldsItsCasesAlive) {
    Ref<Scenario> s(new Scenario);
    {
        Ref<Case> c = CaseWithT("kept", "42");
        s->AddCase("K", c.get());
    }   // the host's reference is gone
    Case* kept = s->FetchCase("K");
    ASSERT_NE(kept, nullptr);
    // Only the scenario's reference is left, so the case is alive solely because the scenario
    // holds it.
    EXPECT_EQ(kept->_get_nRefCount(), 1);
    EXPECT_STREQ(kept->_get_szName(), "kept");
    Ref<KoValue> trend(s->Trend("P1:T"));
    EXPECT_EQ(trend->GetSubvalueByName("K")->GetAsLong(), 42);

    // Destroying the scenario gives the case back (the sanitizer reports a leak otherwise).
    Ref<Case> watch(kept);
    s.reset();
    EXPECT_EQ(watch->_get_nRefCount(), 1);
}

TEST(Scenario, IsNotPersisted) {
    korvane_test::TempFolder dir;
    Ref<Scenario> s(new Scenario);
    Ref<Case> c = CaseWithT("c", "1");
    s->AddCase("C", c.get());
    // Saving returns 0 and writes no file, and loading returns 0 and leaves the held case in
    // place, so a scenario lives only in memory.
    EXPECT_EQ(s->SaveScenario(dir.Path("scenario.txt").c_str()), 0);
    EXPECT_TRUE(dir.Entries().empty());
    dir.Write("existing.txt", "anything");
    EXPECT_EQ(s->LoadScenario(dir.Path("existing.txt").c_str()), 0);
    EXPECT_EQ(s->Length(), 1);
}

TEST(Scenario, Navigation) {
    Ref<Scenario> s(new Scenario);
    Ref<Case> a = CaseWithT("a", "1");
    Ref<Case> b = CaseWithT("b", "2");
    Ref<KoItem> item(new KoItem("I", "Pump"));

    // Only the plain by-name edges are accepted: the by-position edge and the outlets edge are
    // refused when adding and give null when traversing.
    EdgeSpec byNameA = EdgeSpec::ByName("A");
    EdgeSpec byNameB = EdgeSpec::ByName("B");
    EdgeSpec byPos = EdgeSpec::ByPosition(0);
    EdgeSpec outlets = EdgeSpec::ByName("A", kRelOutlets);
    EXPECT_EQ(s->AddRelation(a.get(), &byNameA), 1);
    EXPECT_EQ(s->AddRelation(b.get(), &byNameA), 0);      // key in use
    EXPECT_EQ(s->AddRelation(item.get(), &byNameB), 0);   // not a case
    EXPECT_EQ(s->AddRelation(b.get(), &byPos), 0);
    EXPECT_EQ(s->AddRelation(b.get(), &outlets), 0);
    EXPECT_EQ(s->AddRelation(b.get(), &byNameB), 1);
    // a is held by the test and by key A; the refused adds took no reference.
    EXPECT_EQ(a->_get_nRefCount(), 2);

    EXPECT_EQ(s->TraverseRelation(&byNameA), static_cast<Navigable*>(a.get()));
    EXPECT_EQ(s->TraverseRelation(&byPos), nullptr);
    EXPECT_EQ(s->TraverseRelation(&outlets), nullptr);
    EXPECT_EQ(s->GetRelatedNodeCount(kRelContains, nullptr), 2);
    EXPECT_EQ(s->GetRelatedNodeCount(kRelOutlets, nullptr), 0);

    std::vector<Navigable*> walk;
    // The scenario keeps the walk's place between calls, so each GetNextRelatedNode gives the next
    // case; once a first call finds nothing, the next call gives null as well.
    for (Navigable* n = s->GetFirstRelatedNode(kRelContains, nullptr); n; n = s->GetNextRelatedNode()) walk.push_back(n);
    EXPECT_EQ(walk, (std::vector<Navigable*>{a.get(), b.get()}));
    EXPECT_EQ(s->GetFirstRelatedNode(kRelOutlets, nullptr), nullptr);
    EXPECT_EQ(s->GetNextRelatedNode(), nullptr);

    // A path through the scenario: case key, item, variable.
    Navigable* t = s->FollowPath(std::vector<EdgeSpec>{byNameB, EdgeSpec::ByName("P1"), EdgeSpec::ByName("T")});
    ASSERT_NE(dynamic_cast<KoValue*>(t), nullptr);
    EXPECT_EQ(static_cast<KoValue*>(t)->GetAsLong(), 2);

    // With a node given, removal happens only when the key holds that very node; the form without
    // a node removes whatever the key holds and gives 0 for a key already gone.
    EXPECT_EQ(s->RemoveRelation(b.get(), &byNameA), 0);   // A holds another case
    EXPECT_EQ(s->Length(), 2);
    EXPECT_EQ(s->RemoveRelation(a.get(), &byNameA), 1);
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(s->RemoveRelation(&byNameA), 0);
    EXPECT_EQ(s->RemoveRelation(&byNameB), 1);
    EXPECT_EQ(s->Length(), 0);

    // A scenario reports no root, makes no step or node on its own, and CreateInstance gives back
    // a new Scenario.
    EXPECT_EQ(s->GetClass(), kClassScenario);
    EXPECT_EQ(s->GetSubClass(), 0);
    EXPECT_EQ(s->GetRoot(), nullptr);
    EXPECT_EQ(s->TraverseStep(nullptr, &byNameA), nullptr);
    EXPECT_EQ(s->CreateNode(nullptr, &byNameA), nullptr);
    Ref<Navigable> other(s->CreateInstance());
    ASSERT_NE(dynamic_cast<Scenario*>(other.get()), nullptr);
}
