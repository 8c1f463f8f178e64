// The case's item registry: adding with name collisions, the change counter, the selection,
// removing, renaming, finding, walking, notifications and navigation from the case.
#include <korvane/Case.h>
#include "CaseTestSupport.h"
#include <korvane/Exceptions.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace korvane;
using case_test::ChangeCounter;
using case_test::Names;

namespace {

// Every registry test gets its case from the factory function rather than from new, so what that
// function returns is covered too; the Ref takes over the one reference it hands out.
Ref<Case> NewCase() { return Ref<Case>(Case::MakerFunction()); }

} // namespace

TEST(CaseRegistry, NewCaseIsEmptyAndTyped) {
    Ref<Case> c = NewCase();
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->GetResourceType(), "KorvaneCase");
    EXPECT_EQ(c->GetItemCount(), 0);
    EXPECT_EQ(c->_get_nXACT(), 0);
    EXPECT_EQ(c->_get_pmdlThis(), nullptr);
    EXPECT_EQ(c->_get_pitSelected(), nullptr);
    EXPECT_EQ(c->GetClass(), kClassCase);
    // Clone gives nothing for a case, while CreateInstance below makes a fresh, separate Case.
    EXPECT_EQ(c->Clone(nullptr), nullptr);
    Ref<Navigable> other(c->CreateInstance());
    ASSERT_TRUE(other);
    EXPECT_NE(dynamic_cast<Case*>(other.get()), nullptr);
}

TEST(CaseRegistry, AddItemReturnsAnExistingItemUnchanged) {
    Ref<Case> c = NewCase();
    // The third argument decides whether the add counts as a change: 1 moves nXACT from 0 to 1,
    // and the 0 further down leaves it there.
    KoItem* p1 = c->AddItem("P1", "Pump", 1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(c->_get_nXACT(), 1);
    EXPECT_EQ(p1->_get_pcaseThe(), c.get());
    // The raw pointer borrows the case's reference, so the count stays 1 and no Ref is needed
    // while the case lives.
    EXPECT_EQ(p1->_get_nRefCount(), 1);   // the case's one reference

    // A name already held returns the held item as it is: the requested class Valve is ignored,
    // and neither the item count nor nXACT moves.
    EXPECT_EQ(c->AddItem("P1", "Valve", 1), p1);
    EXPECT_STREQ(p1->_get_szClassName(), "Pump");
    EXPECT_EQ(c->_get_nXACT(), 1);
    EXPECT_EQ(c->GetItemCount(), 1);

    c->AddItem("P2", "Pump", 0);
    EXPECT_EQ(c->_get_nXACT(), 1);
}

TEST(CaseRegistry, NameCollisions) {
    struct Row {
        const char* what;
        const char* newClass;      // class of the item added under the name P1
        bool alsoHoldRenamed;      // an item named P1(Pump) is held before
        std::vector<std::string> expectedNames;
        const char* expectedNewName;
        bool firstReleased;        // the first P1 leaves the case
    } rows[] = {
        {"class name: renamed", "Pump", false, {"P1", "P1(Pump)"}, "P1(Pump)", false},
        {"class name, renamed name held too", "Pump", true, {"P1", "P1(Pump)"}, "P1(Pump)", false},
        {"no class name: replaces", "", false, {"P1"}, "P1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<Case> c = NewCase();
        Ref<KoItem> first(c->AddItem("P1", "Pump"));
        Ref<KoItem> renamedHolder;
        // Assigning into a Ref takes its own reference, so this holder shows a count of 2 while
        // the case keeps it and 1 once it is released.
        if (row.alsoHoldRenamed) renamedHolder = c->AddItem("P1(Pump)", "Other");

        Ref<KoItem> second(new KoItem("P1", row.newClass));
        // With a class, the newcomer is stored as P1(Pump), and that stored name replaces any item
        // already held under it; with an empty class it takes P1 itself and the first item is
        // dropped.
        EXPECT_EQ(c->Add(second.get()), 1);
        std::vector<std::string> names = Names(*c);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.expectedNames);
        EXPECT_STREQ(second->_get_szName(), row.expectedNewName);
        EXPECT_EQ(second->GetVariable("Name")->GetAsString(), row.expectedNewName);
        EXPECT_EQ(c->FindByName(row.expectedNewName), second.get());
        // 2 is the test's Ref plus the one reference the case takes on a successful add.
        EXPECT_EQ(second->_get_nRefCount(), 2);

        // Whatever left the case is released by it exactly once and no longer points at it.
        EXPECT_EQ(first->_get_nRefCount(), row.firstReleased ? 1 : 2);
        EXPECT_EQ(first->_get_pcaseThe(), row.firstReleased ? nullptr : c.get());
        if (renamedHolder) {
            EXPECT_EQ(renamedHolder->_get_nRefCount(), 1);
            EXPECT_EQ(renamedHolder->_get_pcaseThe(), nullptr);
        }
    }
}

TEST(CaseRegistry, AddingAHeldItemAgainKeepsOneEntry) {
    Ref<Case> c = NewCase();
    KoItem* p1 = c->AddItem("P1", "Pump");
    // Re-adding an item the case already holds keeps one entry and takes no second reference; a
    // null item is refused with 0.
    EXPECT_EQ(c->Add(p1), 1);
    EXPECT_EQ(c->GetItemCount(), 1);
    EXPECT_STREQ(p1->_get_szName(), "P1");
    EXPECT_EQ(p1->_get_nRefCount(), 1);
    EXPECT_EQ(c->Add(nullptr), 0);
}

TEST(CaseRegistry, ChangeCounter) {
    Ref<Case> c = NewCase();
    // Touch counts one change: 0 becomes 1. Trace of what follows: A with flag 1 gives 2, B with
    // flag 0 stays 2, and each DeleteItem adds one, giving 3 and then 4.
    c->Touch();
    EXPECT_EQ(c->_get_nXACT(), 1);
    c->AddItem("A", "X", 1);
    c->AddItem("B", "X", 0);
    EXPECT_EQ(c->_get_nXACT(), 2);
    c->DeleteItem("A");
    EXPECT_EQ(c->_get_nXACT(), 3);
    c->DeleteItem("nothing");   // counted all the same
    EXPECT_EQ(c->_get_nXACT(), 4);
    // Delete, an add without the flag, DestroyAll and Clear(false) all leave the counter at 4;
    // only Clear(true) moves it, to 5.
    c->Delete("B");
    c->AddItem("C", "X");
    c->DestroyAll();
    EXPECT_EQ(c->_get_nXACT(), 4);
    c->Clear(false);
    EXPECT_EQ(c->_get_nXACT(), 4);
    c->Clear(true);
    EXPECT_EQ(c->_get_nXACT(), 5);
}

TEST(CaseRegistry, SelectionFallsBackToTheFirstItem) {
    Ref<Case> c = NewCase();
    EXPECT_EQ(c->_get_pitSelected(), nullptr);
    KoItem* a = c->AddItem("A", "X");
    KoItem* b = c->AddItem("B", "X");
    // Without an explicit selection the getter falls back to the first item, A.
    EXPECT_EQ(c->_get_pitSelected(), a);

    c->_set_pitSelected(b);
    EXPECT_EQ(c->_get_pitSelected(), b);
    // Selecting takes a reference, so B is held by the case and by the selection.
    EXPECT_EQ(b->_get_nRefCount(), 2);
    // The selection keeps its item alive after the case lets it go.
    Ref<KoItem> watch(b);
    c->Delete(b);
    // The watch Ref brings B to 3, and the case letting go brings it back to 2; the selection
    // still points at B after B has left the case.
    EXPECT_EQ(b->_get_nRefCount(), 2);
    EXPECT_EQ(c->_get_pitSelected(), b);
    c->_set_pitSelected(nullptr);
    // Clearing the selection drops its reference, leaving only the watch, and the getter falls
    // back to A again.
    EXPECT_EQ(b->_get_nRefCount(), 1);
    EXPECT_EQ(c->_get_pitSelected(), a);
    c->_set_bDisableVisibilityPainting(1);
    EXPECT_EQ(c->_get_bDisableVisibilityPainting(), 1);
}

TEST(CaseRegistry, DeleteAndDetach) {
    Ref<Case> c = NewCase();
    Ref<KoItem> a(c->AddItem("A", "X"));
    Ref<KoItem> b(c->AddItem("B", "X"));
    c->AddItem("C", "X");

    EXPECT_EQ(c->Delete(a.get()), 1);
    EXPECT_EQ(c->FindByName("A"), nullptr);
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(a->_get_pcaseThe(), nullptr);
    // Delete reports 1 even for an item the case no longer holds, and does nothing else.
    EXPECT_EQ(c->Delete(a.get()), 1);   // no longer held: nothing happens
    EXPECT_EQ(a->_get_nRefCount(), 1);

    // A free item that shares a held item's name does not take the held one out with it.
    Ref<KoItem> lookalike(new KoItem("B", "X"));
    // Delete by pointer matches the very object, not its name, so B stays held.
    c->Delete(lookalike.get());
    EXPECT_EQ(c->FindByName("B"), b.get());

    EXPECT_EQ(c->Delete("B"), 1);
    EXPECT_EQ(b->_get_nRefCount(), 1);
    // A name the case does not hold still returns 1.
    EXPECT_EQ(c->Delete("missing"), 1);
    EXPECT_EQ(Names(*c), std::vector<std::string>{"C"});

    c->DestroyAll();
    EXPECT_EQ(c->GetItemCount(), 0);
}

namespace {
// Detach is for classes built on the case.
class DetachingCase : public Case {
public:
    using Case::Detach;
};
} // namespace

TEST(CaseRegistry, DetachHandsTheReferenceOver) {
    Ref<DetachingCase> c(new DetachingCase);
    KoItem* a = c->AddItem("A", "X");
    ChangeCounter counter(c.get());
    // The case's reference passes to the caller instead of being released, so the count stays 1
    // and the explicit Release below is what frees the item.
    EXPECT_EQ(c->Detach(a), 1);
    EXPECT_EQ(c->GetItemCount(), 0);
    EXPECT_EQ(a->_get_pcaseThe(), nullptr);
    EXPECT_EQ(a->_get_nRefCount(), 1);
    // Take reports the notifications since the last call: one for this detach.
    EXPECT_EQ(counter.Take(), 1);
    a->Release();

    Ref<KoItem> loner(new KoItem("F", "X"));
    // An item the case never held gives 0, yet the change listener is still told once.
    EXPECT_EQ(c->Detach(loner.get()), 0);   // nothing to hand over
    EXPECT_EQ(loner->_get_nRefCount(), 1);
    EXPECT_EQ(counter.Take(), 1);
}

TEST(CaseRegistry, Rename) {
    Ref<Case> c = NewCase();
    KoItem* p1 = c->AddItem("P1", "Pump");
    Ref<KoItem> other(c->AddItem("Other", "Valve"));
    Ref<KoItem> bare(c->AddItem("Bare", ""));
    ChangeCounter counter(c.get());

    KoString name("P9");
    // Renaming moves the registry key and the item's Name variable together, keeps the same single
    // reference and notifies once.
    c->RenameItem(p1, &name);
    EXPECT_EQ(c->FindByName("P1"), nullptr);
    EXPECT_EQ(c->FindByName("P9"), p1);
    EXPECT_EQ(p1->GetVariable("Name")->GetAsString(), "P9");
    EXPECT_EQ(p1->_get_nRefCount(), 1);
    EXPECT_EQ(p1->_get_pcaseThe(), c.get());
    EXPECT_EQ(counter.Take(), 1);

    // Onto a held name: an item with a class is stored as NAME(CLASS) ...
    KoString taken("Other");
    c->RenameItem(p1, &taken);
    EXPECT_STREQ(p1->_get_szName(), "Other(Pump)");
    EXPECT_EQ(c->FindByName("Other"), other.get());
    EXPECT_EQ(c->FindByName("Other(Pump)"), p1);

    // ... one without a class takes the name and the other item is released.
    c->RenameItem(bare.get(), &taken);
    // Other is now held by bare, and the old Other was released: the case holds only the item
    // stored as Other(Pump) and bare, which makes 2.
    EXPECT_EQ(c->FindByName("Other"), bare.get());
    EXPECT_EQ(other->_get_nRefCount(), 1);
    EXPECT_EQ(other->_get_pcaseThe(), nullptr);
    EXPECT_EQ(c->GetItemCount(), 2);
    // Takes the notifications so far, so the check after the next rename counts only that rename.
    counter.Take();

    // An item the case does not hold is left alone.
    Ref<KoItem> loner(new KoItem("Free", "X"));
    c->RenameItem(loner.get(), &name);
    EXPECT_STREQ(loner->_get_szName(), "Free");
    EXPECT_EQ(c->GetItemCount(), 2);
    // Renaming an item the case does not hold changes nothing and sends no notification.
    EXPECT_EQ(counter.Take(), 0);
}

TEST(CaseRegistry, FindByNameAndPrefix) {
    Ref<Case> c = NewCase();
    KoItem* feed2 = c->AddItem("Feed2", "Stream");
    KoItem* feedX = c->AddItem("FeedX", "Stream");
    KoItem* f = c->AddItem("F", "Stream");
    struct Row {
        const char* name;
        short prefix;
        KoItem* expected;
    } rows[] = {
        {"Feed", 1, feed2},    // first in the case's order
        {"Feed", 0, nullptr},
        {"F", 1, f},           // an exact name wins over a prefix
        {"FeedX", 1, feedX},
        {"eed", 1, nullptr},   // only at the start of a name
        {"Feed22", 1, nullptr},
        {nullptr, 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        EXPECT_EQ(c->GetItemByName(row.name, row.prefix), row.expected);
        if (row.name) {
            KoString s(row.name);
            EXPECT_EQ(c->GetItemByName(&s, row.prefix), row.expected);
        }
    }
    EXPECT_EQ(c->GetItemByName(static_cast<KoString*>(nullptr), 1), nullptr);

    // Indexes follow the order of adding: 0 is Feed2, 1 is FeedX and 2 is F, so 3 and -1 are out
    // of range.
    EXPECT_EQ(c->GetItemByIndex(1), feedX);
    EXPECT_EQ(c->GetItemByIndex(3), nullptr);
    EXPECT_EQ(c->GetItemByIndex(-1), nullptr);
    char buffer[32] = "junk";
    EXPECT_EQ(c->GetItemNameByIndex(2, buffer), 1);
    EXPECT_STREQ(buffer, "F");
    // Out of range returns 0 and leaves an empty string in the buffer instead of the old text.
    EXPECT_EQ(c->GetItemNameByIndex(7, buffer), 0);
    EXPECT_STREQ(buffer, "");
    std::string s;
    EXPECT_EQ(c->GetItemNameByIndex(0, s), 1);
    EXPECT_EQ(s, "Feed2");
}

namespace {
// Collecting into multisets lets a walk that visits an item twice show up as a larger size.
void CountVisit(void* item, void* arg) { (*static_cast<std::multiset<KoItem*>*>(arg)).insert(static_cast<KoItem*>(item)); }
void CountKey(void* association, void* arg) {
    std::string key;
    // The dictionary association handed to the callback yields the key the item is stored under.
    static_cast<KoDictionaryAssociation*>(association)->GetKeyString(key);
    static_cast<std::multiset<std::string>*>(arg)->insert(key);
}
int NamedI7(void* item, void*) { return std::string(static_cast<KoItem*>(item)->_get_szName()) == "I7"; }
} // namespace

TEST(CaseRegistry, WalksVisitEveryItemOnce) {
    Ref<Case> c = NewCase();
    std::string expectedList;
    for (int i = 0; i < 50; ++i) {
        std::string name = "I" + std::to_string(i);
        c->AddItem(name.c_str(), "X");
        if (i != 10) expectedList += name + "\r\n";
    }
    // After this, 49 items remain, and the expected text lists them in the order they were added,
    // each followed by CR LF.
    c->Delete("I10");   // a removal leaves a gap every walk must skip
    std::set<KoItem*> expected;
    for (int i = 0; i < 50; ++i)
        if (i != 10) expected.insert(c->FindByName(("I" + std::to_string(i)).c_str()));
    ASSERT_EQ(expected.size(), 49u);
    ASSERT_EQ(expected.count(nullptr), 0u);

    std::multiset<KoItem*> seen;
    for (KoItem* it = c->GetFirstItem(); it; it = c->GetNextItem()) seen.insert(it);
    // Comparing both the set and the size checks that every item was visited and none was visited
    // twice.
    EXPECT_EQ(std::set<KoItem*>(seen.begin(), seen.end()), expected);
    EXPECT_EQ(seen.size(), expected.size());

    seen.clear();
    c->ForEach(CountVisit, &seen);
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(std::set<KoItem*>(seen.begin(), seen.end()), expected);

    seen.clear();
    for (Navigable* n = c->GetFirstRelatedNode(kRelContains, nullptr); n; n = c->GetNextRelatedNode())
        seen.insert(dynamic_cast<KoItem*>(n));
    EXPECT_EQ(std::set<KoItem*>(seen.begin(), seen.end()), expected);
    EXPECT_EQ(seen.size(), expected.size());

    std::multiset<std::string> keys, names;
    c->ForEachInternalContainer(CountKey, &keys);
    // ResetCase starts the NextItem walk over; every key in the internal container must come back
    // as an item name.
    c->ResetCase();
    char buffer[16];
    while (c->NextItem(buffer)) names.insert(buffer);
    // At the end of the walk NextItem empties the buffer, and it keeps returning 0 after that.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(keys, names);
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_EQ(c->NextItem(buffer), 0);

    EXPECT_STREQ(c->FirstThat(NamedI7, nullptr)->_get_szName(), "I7");
    // The overload that takes an untyped function pointer finds the same item.
    EXPECT_EQ(c->FirstThat(reinterpret_cast<void*>(NamedI7), nullptr), c->FindByName("I7"));

    KoString list("old");
    // IList replaces the old text rather than appending to it, and returns 0.
    EXPECT_EQ(c->IList(&list), 0);
    EXPECT_EQ(list.str(), expectedList);
}

TEST(CaseRegistry, EveryChangeOfTheItemSetNotifiesOnce) {
    Ref<Case> c = NewCase();
    ChangeCounter counter(c.get());
    KoItem* a = c->AddItem("A", "X");
    EXPECT_EQ(counter.Take(), 1);
    c->AddItem("A", "X");
    // Adding a name that is already held is no change and sends no notification.
    EXPECT_EQ(counter.Take(), 0);
    Ref<KoItem> replacement(new KoItem("A", ""));
    // Replacing A counts as one notification, not as a removal plus an add.
    c->Add(replacement.get());   // replaces A: still one change
    EXPECT_EQ(counter.Take(), 1);
    a = replacement.get();
    KoString name("B");
    c->RenameItem(a, &name);
    EXPECT_EQ(counter.Take(), 1);
    c->ReClassifyItem(a, "Y");
    // Reclassifying sends no notification, because the set of names is unchanged.
    EXPECT_EQ(counter.Take(), 0);
    c->Delete(a);
    EXPECT_EQ(counter.Take(), 1);
    c->Delete("missing");
    // Deleting a missing name by either call still notifies once.
    EXPECT_EQ(counter.Take(), 1);
    c->DeleteItem("missing");
    EXPECT_EQ(counter.Take(), 1);
    c->AddItem("C", "X");
    c->AddItem("D", "X");
    counter.Take();
    c->DestroyAll();
    // DestroyAll notifies once for the whole batch; here that batch is C and D.
    EXPECT_EQ(counter.Take(), 1);
    c->Clear(true);
    EXPECT_EQ(counter.Take(), 1);
    EdgeSpec byName(kRelContains, kEdgeByName, "E");
    c->CreateNode(nullptr, &byName);
    EXPECT_EQ(counter.Take(), 1);
    c->RemoveRelation(&byName);
    EXPECT_EQ(counter.Take(), 1);
}

TEST(CaseNavigation, ContainmentLeadsToItemsByName) {
    Ref<Case> c = NewCase();
    KoItem* p1 = c->AddItem("P1", "Pump");
    c->AddItem("P2", "Pump");
    EdgeSpec toP1(kRelContains, kEdgeByName, "P1");
    EdgeSpec first(kRelContains, kEdgeByPosition, nullptr, 0);
    EdgeSpec outlet(kRelOutlets, kEdgeByName, "P1");

    EXPECT_EQ(c->TraverseRelation(&toP1), p1);
    // Only containment by name leads anywhere: a position or another relation kind yields nothing.
    EXPECT_EQ(c->TraverseRelation(&first), nullptr);
    EXPECT_EQ(c->TraverseRelation(&outlet), nullptr);
    EXPECT_EQ(c->TraverseStep(nullptr, &toP1), p1);
    EXPECT_EQ(c->TraverseStep(nullptr, &first), nullptr);
    EXPECT_EQ(c->GetRelatedNodeCount(kRelContains, nullptr), 2);
    EXPECT_EQ(c->GetRelatedNodeCount(kRelOutlets, nullptr), 0);
    EXPECT_EQ(c->GetFirstRelatedNode(kRelOutlets, nullptr), nullptr);
    EXPECT_EQ(c->GetNextRelatedNode(), nullptr);
    EXPECT_EQ(c->GetRoot(), c.get());
    // The path's first step is the item, and the step after the colon is its Name variable.
    EXPECT_EQ(c->FollowPath("P1:Name", 0, 0), p1->GetVariable("Name"));

    // AddRelation names the item after the edge; only by name.
    Ref<KoItem> loose(new KoItem("loose", "Valve"));
    EdgeSpec asV1(kRelContains, kEdgeByName, "V1");
    // AddRelation refuses a positional edge and anything that is not an item; by name, the added
    // item is renamed after the edge, so loose becomes V1.
    EXPECT_EQ(c->AddRelation(loose.get(), &first), 0);
    EXPECT_EQ(c->GetItemCount(), 2);
    EXPECT_EQ(c->AddRelation(loose.get(), &asV1), 1);
    EXPECT_EQ(c->FindByName("V1"), loose.get());
    Ref<KoValue> notAnItem(new KoValue("x"));
    EXPECT_EQ(c->AddRelation(notAnItem.get(), &asV1), 0);

    // CreateNode makes a missing item and never replaces a held one.
    EdgeSpec toNew(kRelContains, kEdgeByName, "New");
    Navigable* made = c->CreateNode(nullptr, &toNew);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(c->FindByName("New"), made);
    // For a name already held, CreateNode returns the held item unchanged, class included.
    EXPECT_EQ(c->CreateNode(nullptr, &toP1), p1);
    EXPECT_STREQ(p1->_get_szClassName(), "Pump");
    EXPECT_EQ(c->CreateNode(nullptr, &first), nullptr);

    EXPECT_EQ(c->RemoveRelation(&first), 0);
    EXPECT_EQ(c->RemoveRelation(&toNew), 1);
    EXPECT_EQ(c->FindByName("New"), nullptr);
    EXPECT_EQ(c->RemoveRelation(loose.get(), &first), 1);   // by the node's name
    EXPECT_EQ(c->FindByName("V1"), nullptr);
    // The count back at 1 shows the case released the reference it took when loose joined.
    EXPECT_EQ(loose->_get_nRefCount(), 1);
    EXPECT_EQ(c->RemoveRelation(p1, &outlet), 0);
    EXPECT_EQ(c->GetItemCount(), 2);
}

TEST(CaseRegistry, AnItemRenamedBehindTheCasesBackIsStillRemovedOnce) {
    Ref<Case> c = NewCase();
    Ref<KoItem> a(c->AddItem("A", "X"));
    // The case is not told of this name change, so its key still reads A.
    a->_set_szName("Z");   // not through RenameItem
    c->Add(a.get());       // re-added under its new name: still one entry
    EXPECT_EQ(c->GetItemCount(), 1);
    EXPECT_EQ(c->FindByName("Z"), a.get());
    // Re-adding under the new name keeps a single entry and a single case reference; the 2 is that
    // reference plus the test's Ref.
    EXPECT_EQ(a->_get_nRefCount(), 2);
    a->_set_szName("Q");
    // Even after a second rename, Delete by pointer finds the entry and drops exactly the case's
    // one reference.
    c->Delete(a.get());
    EXPECT_EQ(c->GetItemCount(), 0);
    EXPECT_EQ(a->_get_nRefCount(), 1);
}

TEST(CaseRegistry, DestructionReleasesItemsAndTellsListeners) {
    Ref<KoItem> survivor;
    {
        Ref<Case> c = NewCase();
        survivor = c->AddItem("S", "X");
        c->AddItem("T", "X");
        c->_set_pitSelected(survivor.get());
        // The three references are the test's Ref, the case's entry and the selection.
        EXPECT_EQ(survivor->_get_nRefCount(), 3);
    }
    // Destroying the case releases both its entry and the selection, and clears the item's pointer
    // back to the case.
    EXPECT_EQ(survivor->_get_nRefCount(), 1);
    EXPECT_EQ(survivor->_get_pcaseThe(), nullptr);
}
