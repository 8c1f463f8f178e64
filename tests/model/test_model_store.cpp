// The class store: declared and implicit classes, lookups, inheritance links, the store cursor,
// the model's navigation interface and its life cycle.
#include <korvane/Exception.h>
#include <korvane/Koitem.h>
#include "TestSupport.h"
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Returns the base-class list of cls as the string overload writes it. The "junk" seed shows that
// the call replaces the string rather than appending to it, so a class with no bases gives "" and
// not "junk".
std::string BaseList(Model& m, const char* cls) {
    std::string out = "junk";
    m.GetBaseClassList(m.GetMetaItem(cls), 0, out);
    return out;
}

// Works like BaseList but returns derived classes. The unlinking check relies on it returning ""
// once the only link to B1 is gone.
std::string DerivedList(Model& m, const char* cls) {
    std::string out = "junk";
    m.GetDerivedClassList(m.GetMetaItem(cls), 0, out);
    return out;
}

} // namespace

TEST(ModelStore, DeclaredClassesAreMetaItemsOfTheModel) {
    Ref<Model> m(new Model);
    EXPECT_STREQ(m->GetResourceType(), "Model");
    // AddClass returns 1 only when it creates the class; a repeated name or a null name returns 0.
    ASSERT_EQ(m->AddClass("Pump"), 1);
    KoItem* pump = m->GetMetaItem("Pump");
    ASSERT_NE(pump, nullptr);
    EXPECT_STREQ(pump->_get_szName(), "Pump");
    EXPECT_STREQ(pump->_get_szClassName(), "MetaItem");
    EXPECT_EQ(pump->_get_bIsMetaItem(), 1);
    // A declared meta-item points back at its model but belongs to no case.
    EXPECT_EQ(pump->_get_pmdlMetaData(), m.get());
    EXPECT_EQ(pump->_get_pcaseThe(), nullptr);
    // Each declared class gets a Name variable holding its own name, which FollowPath later
    // reaches in the navigation test.
    ASSERT_NE(pump->GetVariable("Name"), nullptr);
    EXPECT_EQ(pump->GetVariable("Name")->GetAsString(), "Pump");

    // A second declaration changes nothing.
    pump->AddVariable("Comment", nullptr)->Set("kept");
    // Re-adding returns 0 and keeps the same object, so the Comment variable set just before
    // survives.
    EXPECT_EQ(m->AddClass("Pump"), 0);
    EXPECT_EQ(m->GetMetaItem("Pump"), pump);
    ASSERT_NE(pump->GetVariable("Comment"), nullptr);
    EXPECT_EQ(pump->GetVariable("Comment")->GetAsString(), "kept");
    EXPECT_EQ(m->AddClass(nullptr), 0);
}

TEST(ModelStore, ImplicitMetaItemsAreValidButNeverListed) {
    Ref<Model> m(new Model);
    m->AddClass("Unit");
    // InternMetaItem makes a meta-item whose class name is empty, unlike the "MetaItem" that
    // AddClass gives. Repeating the call returns the same pointer.
    KoItem* implicit = m->InternMetaItem("Heater");
    ASSERT_NE(implicit, nullptr);
    EXPECT_STREQ(implicit->_get_szClassName(), "");
    EXPECT_EQ(implicit->_get_bIsMetaItem(), 1);
    EXPECT_EQ(m->InternMetaItem("Heater"), implicit);
    m->InternMetaItem("GeneralModelData");
    m->AddClass("Pump");

    // AddClass on an already interned name returns 0 and does not promote it, so its class name
    // stays empty.
    EXPECT_EQ(m->AddClass("Heater"), 0);
    EXPECT_STREQ(implicit->_get_szClassName(), "");
    // IsValidClassName accepts implicit meta-items, yet GetClassList lists only declared classes,
    // in declaration order, each followed by CRLF.
    EXPECT_EQ(m->IsValidClassName("Heater"), 1);
    EXPECT_EQ(m->IsValidClassName("GeneralModelData"), 1);
    EXPECT_EQ(m->IsValidClassName("Nothing"), 0);
    EXPECT_EQ(m->IsValidClassName(nullptr), 0);

    std::string list;
    EXPECT_EQ(m->GetClassList(list), 1);
    EXPECT_EQ(list, "Unit\r\nPump\r\n");
    char buffer[64];
    std::strcpy(buffer, "junk");
    // The char-buffer overload writes the same text. The caller must supply a buffer big enough
    // for it: 64 bytes here for "Unit\r\nPump\r\n".
    m->GetClassList(buffer);
    EXPECT_STREQ(buffer, "Unit\r\nPump\r\n");

    Ref<Model> empty(new Model);
    // With no classes the buffer is overwritten with the empty string.
    empty->GetClassList(buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(ModelStore, LookupsByNameAndByItem) {
    Ref<Model> m(new Model);
    m->AddClass("Pump");
    KoItem* pump = m->GetMetaItem("Pump");

    // The const form marks the meta-item again; the plain form only looks it up.
    pump->_set_bIsMetaItem(0);
    pump->_set_pmdlMetaData(nullptr);
    char name[] = "Pump";
    EXPECT_EQ(m->GetMetaItem(name), pump);
    EXPECT_EQ(pump->_get_bIsMetaItem(), 0);
    EXPECT_EQ(m->GetMetaItem(static_cast<const char*>("Pump")), pump);
    EXPECT_EQ(pump->_get_bIsMetaItem(), 1);
    EXPECT_EQ(pump->_get_pmdlMetaData(), m.get());

    // An item maps to the meta-item named by its class, so P1 of class Pump finds Pump, while
    // Valve, never declared, gives null.
    Ref<KoItem> p1(new KoItem("P1", "Pump"));
    Ref<KoItem> stray(new KoItem("S1", "Valve"));
    EXPECT_EQ(m->GetMetaItem(p1.get()), pump);
    EXPECT_EQ(m->GetMetaItem(stray.get()), nullptr);
    EXPECT_EQ(m->GetMetaItem(static_cast<KoItem*>(nullptr)), nullptr);
    EXPECT_EQ(m->GetMetaItem(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(m->GetMetaItem("Valve"), nullptr);

    char cls[64] = "junk";
    // The item's class name is copied into cls; a null item leaves an empty string.
    EXPECT_EQ(m->GetClassNameA(p1.get(), cls), 0);
    EXPECT_STREQ(cls, "Pump");
    m->GetClassNameA(nullptr, cls);
    EXPECT_STREQ(cls, "");
}

TEST(ModelStore, InheritanceLinksBothEndsInLinkOrder) {
    Ref<Model> m(new Model);
    for (const char* c : {"B1", "B2", "D"}) m->AddClass(c);
    // CreateInheritanceRelation takes the base first and the derived second. It records the link
    // on both meta-items: Relation_In_Inheritance on the derived and Relation_Out_Inheritance on
    // the base.
    EXPECT_EQ(m->CreateInheritanceRelation("B1", "D"), 1);
    EXPECT_EQ(m->CreateInheritanceRelation("B2", "D"), 1);
    // Bases are joined by CRLF with no trailing separator, unlike GetClassList.
    EXPECT_EQ(BaseList(*m, "D"), "B1\r\nB2");
    EXPECT_EQ(DerivedList(*m, "B1"), "D");
    EXPECT_EQ(BaseList(*m, "B1"), "");
    ASSERT_NE(m->GetMetaItem("D")->GetVariable("Relation_In_Inheritance"), nullptr);
    ASSERT_NE(m->GetMetaItem("B1")->GetVariable("Relation_Out_Inheritance"), nullptr);

    char buffer[64] = "junk";
    // With these one-level links the second argument, 7 here against 0 in BaseList, gives the same
    // list.
    EXPECT_EQ(m->GetBaseClassList(m->GetMetaItem("D"), 7, buffer), 1);
    EXPECT_STREQ(buffer, "B1\r\nB2");
    // A null meta-item returns 0 and still empties the buffer.
    EXPECT_EQ(m->GetBaseClassList(nullptr, 0, buffer), 0);
    EXPECT_STREQ(buffer, "");

    // Unlinking removes both ends.
    EXPECT_EQ(Model::MITDeleteBaseClass(m->GetMetaItem("B1"), m->GetMetaItem("D")), 1);
    EXPECT_EQ(BaseList(*m, "D"), "B2");
    EXPECT_EQ(DerivedList(*m, "B1"), "");
    EXPECT_EQ(Model::MITAddBaseClass(m->GetMetaItem("B1"), m->GetMetaItem("D")), 1);
    EXPECT_EQ(BaseList(*m, "D"), "B2\r\nB1");
    // The static forms return 0 when either end is null.
    EXPECT_EQ(Model::MITCreateInheritanceRelation(nullptr, m->GetMetaItem("D")), 0);
    EXPECT_EQ(Model::MITDeleteBaseClass(m->GetMetaItem("B1"), nullptr), 0);
}

TEST(ModelStore, InheritanceWithAnUnknownClassThrows320AndLinksNothing) {
    struct Case {
        const char* base;
        const char* derived;
        const char* named;
    };
    // In the third case both names are unknown, and the exception names the base, so the base is
    // checked before the derived class.
    const Case cases[] = {
        {"Unit", "Ghost", "Ghost"},
        {"Ghost", "Unit", "Ghost"},
        {"Ghost", "Phantom", "Ghost"},   // the base is reported first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.derived);
        Ref<Model> m(new Model);
        m->AddClass("Unit");
        try {
            m->CreateInheritanceRelation(c.base, c.derived);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), 320);
            EXPECT_EQ(e._get_strText(), c.named);
        }
        // No relation variable exists on Unit and Ghost is not interned, so the check throws
        // before any link or meta-item is made.
        KoItem* unit = m->GetMetaItem("Unit");
        EXPECT_EQ(unit->GetVariable("Relation_Out_Inheritance"), nullptr);
        EXPECT_EQ(unit->GetVariable("Relation_In_Inheritance"), nullptr);
        EXPECT_EQ(m->IsValidClassName("Ghost"), 0);   // nothing was created on the way
    }
}

TEST(ModelStore, CursorAndNavigationWalkTheStore) {
    Ref<Model> m(new Model);
    EXPECT_EQ(m->GetFirstMetaItem(), nullptr);
    for (const char* c : {"A", "B", "C"}) m->AddClass(c);

    std::string seen;
    // GetFirstMetaItem restarts the model's cursor and GetNextMetaItem advances it in declaration
    // order. Past the end it keeps returning null.
    for (KoItem* pit = m->GetFirstMetaItem(); pit; pit = m->GetNextMetaItem()) seen += pit->_get_szName();
    EXPECT_EQ(seen, "ABC");
    EXPECT_EQ(m->GetNextMetaItem(), nullptr);

    // Relation type 1 reaches all three classes; type 4 reaches none.
    EXPECT_EQ(m->GetRelatedNodeCount(1, nullptr), 3);
    EXPECT_EQ(m->GetRelatedNodeCount(4, nullptr), 0);
    seen.clear();
    // The related-node walk uses a cursor in the same way and yields the same order.
    for (Navigable* n = m->GetFirstRelatedNode(1, nullptr); n; n = m->GetNextRelatedNode()) seen += n->_get_szName();
    EXPECT_EQ(seen, "ABC");
    // A Next call after a First that found nothing is null too.
    EXPECT_EQ(m->GetFirstRelatedNode(128, "Inheritance"), nullptr);
    EXPECT_EQ(m->GetNextRelatedNode(), nullptr);

    // Only the by-name spec of type 1 naming an existing class resolves. An unknown name, the
    // position form, another type or a null spec all give null.
    EdgeSpec byName(1, kEdgeByName, "B");
    EdgeSpec missing(1, kEdgeByName, "Z");
    EdgeSpec byPosition(1, kEdgeByPosition, nullptr, 0);
    EdgeSpec otherType(4, kEdgeByName, "B");
    EXPECT_EQ(m->TraverseRelation(&byName), static_cast<Navigable*>(m->GetMetaItem("B")));
    EXPECT_EQ(m->TraverseRelation(&missing), nullptr);
    EXPECT_EQ(m->TraverseRelation(&byPosition), nullptr);
    EXPECT_EQ(m->TraverseRelation(&otherType), nullptr);
    EXPECT_EQ(m->TraverseRelation(nullptr), nullptr);

    // Paths through the model reach its classes' variables.
    Navigable* name = m->FollowPath(std::vector<EdgeSpec>{EdgeSpec::ByName("B"), EdgeSpec::ByName("Name")});
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(dynamic_cast<KoValue*>(name)->GetAsString(), "B");

    // The model refuses to be related or built through.
    Ref<KoItem> loose(new KoItem("F", "A"));
    EXPECT_EQ(m->AddRelation(loose.get(), &byName), 0);
    EXPECT_EQ(m->RemoveRelation(&byName), 0);
    EXPECT_EQ(m->RemoveRelation(loose.get(), &byName), 0);
    EXPECT_EQ(m->CreateNode(nullptr, &byName), nullptr);
    EXPECT_EQ(m->TraverseStep(nullptr, &byName), nullptr);
    EXPECT_EQ(m->GetRelatedNodeCount(1, nullptr), 3);
}

TEST(ModelStore, IdentityAndFactories) {
    Ref<Model> m(new Model);
    KoString who("x");
    m->WhoAmI(&who);
    EXPECT_EQ(who, "Model");
    EXPECT_EQ(m->GetClass(), 2);
    EXPECT_EQ(m->GetSubClass(), 1);
    EXPECT_EQ(m->GetRoot(), static_cast<Navigable*>(m.get()));

    // CreateInstance returns a new Model distinct from m, and MakerFunction returns one typed as a
    // DataResource.
    Ref<Navigable> made(m->CreateInstance());
    ASSERT_NE(dynamic_cast<Model*>(made.get()), nullptr);
    EXPECT_NE(dynamic_cast<Model*>(made.get()), m.get());
    Ref<DataResource> host(Model::MakerFunction());
    ASSERT_NE(dynamic_cast<Model*>(host.get()), nullptr);
    EXPECT_STREQ(host->GetResourceType(), "Model");
}

TEST(ModelStore, CloneIsRefusedAndANullDestinationIsReported) {
    Ref<Model> m(new Model);
    Ref<Model> other(new Model);
    korvane_test::DiagnosticCapture capture;
    // Cloning into another model returns null silently. Only a null destination reports "model:
    // presDest", once.
    EXPECT_EQ(m->Clone(other.get()), nullptr);
    EXPECT_TRUE(capture.texts.empty());
    EXPECT_EQ(m->Clone(nullptr), nullptr);
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0], "model: presDest");
}

TEST(ModelStore, ClearingReleasesEveryMetaItem) {
    Ref<Model> m(new Model);
    m->AddClass("A");
    m->AddClass("B");
    m->CreateInheritanceRelation("A", "B");
    // held adds a second reference while the model keeps B. ClearModel drops the model's
    // reference, bringing the count back to 1, and empties the cursor, names and relation counts.
    Ref<KoItem> held(m->GetMetaItem("B"));
    EXPECT_EQ(held->_get_nRefCount(), 2);
    m->ClearModel();
    EXPECT_EQ(held->_get_nRefCount(), 1);
    EXPECT_EQ(m->GetFirstMetaItem(), nullptr);
    EXPECT_EQ(m->IsValidClassName("A"), 0);
    EXPECT_EQ(m->GetRelatedNodeCount(1, nullptr), 0);
    // A class of the same name starts afresh.
    EXPECT_EQ(m->AddClass("B"), 1);
    EXPECT_NE(m->GetMetaItem("B"), held.get());
    EXPECT_EQ(m->GetMetaItem("B")->GetVariable("Relation_In_Inheritance"), nullptr);
}

TEST(ModelStore, AMetaItemOutlivingItsModelForgetsIt) {
    Ref<KoItem> held;
    {
        Ref<Model> m(new Model);
        m->AddClass("A");
        m->AddClass("B");
        m->CreateInheritanceRelation("A", "B");
        // After the model's scope ends, held is the only reference, and the model's destruction
        // has set the meta-item's back pointer to null.
        held = m->GetMetaItem("B");
    }
    EXPECT_EQ(held->_get_nRefCount(), 1);
    EXPECT_EQ(held->_get_pmdlMetaData(), nullptr);
    korvane_test::DiagnosticCapture capture;
    // Navigating inheritance from the orphan returns null; the capture holds any diagnostic it
    // raises.
    EXPECT_EQ(held->GetFirstRelatedNode(384, "Inheritance"), nullptr);
}

TEST(ModelStore, UnsupportedEditsChangeNothing) {
    Ref<Model> m(new Model);
    m->AddClass("A");
    // DeleteClass and ChangeClass return 0, leaving A declared and Z undefined.
    EXPECT_EQ(m->DeleteClass("A"), 0);
    EXPECT_EQ(m->ChangeClass("A", "Z"), 0);
    EXPECT_EQ(m->IsValidClassName("A"), 1);
    EXPECT_EQ(m->IsValidClassName("Z"), 0);
}
