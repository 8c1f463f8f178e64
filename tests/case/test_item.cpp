/*
 * Tests the item type: how an item keeps its name and class name as two locked variables in its
 * dictionary of variables, how it hands out and releases variable references, how it reads its
 * byte record, and how it stores relations to other items as variables whose names carry a
 * relation code. Relation tests run both on free items, where entry text cannot be resolved to
 * items, and on items held by a Case, where walks and traversals resolve each entry's text to an
 * item of that case by name. Reports attached to an item are counted and walked by code too. Each
 * test builds its own items, so they need no order.
 */
#include <korvane/Case.h>
#include "CaseTestSupport.h"
#include <korvane/Exception.h>
#include <korvane/Koitem.h>
#include "TestSupport.h"
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using case_test::Record;

namespace {

// Reads `bytes` into a fresh default item and returns the code of the Exception raised, or 0 when
// the read succeeds.
short ReadError(const std::string& bytes) {
    Ref<KoItem> item(new KoItem);
    std::istringstream in(bytes);
    try {
        in >> *item;
    } catch (const Exception& e) {
        return e._get_nException();
    }
    return 0;
}

} // namespace

// Naming an item creates exactly two variables, Name and ClassName, both with lock status 1. Null
// names create neither, leave both name fields empty and give subclass 0.
TEST(Item, NameAndClassAreLockedVariables) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    EXPECT_EQ(item->ValCount(), 2);
    for (const char* var : {"Name", "ClassName"}) {
        KoValue* v = item->GetVariable(var);
        ASSERT_NE(v, nullptr) << var;
        EXPECT_EQ(v->_get_nLockStatus(), 1);
        EXPECT_STREQ(v->_get_szName(), var);
    }
    EXPECT_EQ(item->GetVariable("Name")->GetAsString(), "P1");
    EXPECT_EQ(item->GetVariable("ClassName")->GetAsString(), "Pump");

    Ref<KoItem> bare(new KoItem(nullptr, nullptr));
    EXPECT_EQ(bare->ValCount(), 0);
    EXPECT_STREQ(bare->_get_szName(), "");
    EXPECT_STREQ(bare->_get_szClassName(), "");
    EXPECT_EQ(bare->GetSubClass(), 0);
}

// The subclass packs up to the first four characters of the class name into a long, lowest byte
// first: "AB" gives 65 + 66 * 256 = 16961. Characters past the fourth are ignored, so
// "PumpCentrifugal" gives the same value as "Pump", and "" gives 0.
TEST(Item, SubClassIsTheFirstFourBytesOfTheClassName) {
    // Inside this test the local struct named Case hides the library's Case class.
    struct Case {
        const char* className;
        long expected;
    } cases[] = {
        {"Pump", 'P' | ('u' << 8) | ('m' << 16) | (static_cast<long>('p') << 24)},
        {"PumpCentrifugal", 'P' | ('u' << 8) | ('m' << 16) | (static_cast<long>('p') << 24)},
        {"AB", 'A' | ('B' << 8)},
        {"", 0},
    };
    for (const Case& c : cases) {
        Ref<KoItem> item(new KoItem("x", c.className));
        EXPECT_EQ(item->GetSubClass(), c.expected) << c.className;
    }
}

// A class name of 100 characters is kept as its first 63, both in the name field and in the
// ClassName variable.
TEST(Item, LongClassNameIsCutToItsField) {
    std::string longName(100, 'C');
    Ref<KoItem> item(new KoItem("x", longName.c_str()));
    EXPECT_EQ(std::string(item->_get_szClassName()), std::string(63, 'C'));
    EXPECT_EQ(item->GetVariable("ClassName")->GetAsString(), std::string(63, 'C'));
}

// AddVariable with no value returns the variable already held under that name. Reference counts
// trace ownership: `old` and the item each hold `a` (2); a given value replaces it, the item drops
// its reference (1), and the given value is renamed to the key and gains the item's reference (2).
// DeleteVariable returns 1 on both calls, the second after the name is gone. ValCount 3 is Name,
// ClassName and Flow.
TEST(Item, AddVariableOwnership) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    KoValue* a = item->AddVariable("Flow", nullptr);
    EXPECT_EQ(item->AddVariable("Flow", nullptr), a);
    EXPECT_EQ(item->InternVariable("Flow"), a);
    EXPECT_EQ(item->ValCount(), 3);

    // A given value replaces the old one, which the item releases.
    Ref<KoValue> old(a);
    EXPECT_EQ(old->_get_nRefCount(), 2);
    Ref<KoValue> given(new KoValue("Other"));
    given->Set(5.0);
    EXPECT_EQ(item->AddVariable("Flow", given.get()), given.get());
    EXPECT_EQ(old->_get_nRefCount(), 1);
    EXPECT_EQ(item->GetVariable("Flow"), given.get());
    EXPECT_STREQ(given->_get_szName(), "Flow");
    EXPECT_EQ(given->_get_nRefCount(), 2);

    EXPECT_EQ(item->DeleteVariable("Flow"), 1);
    EXPECT_EQ(given->_get_nRefCount(), 1);
    EXPECT_EQ(item->DeleteVariable("Flow"), 1);
    EXPECT_EQ(item->GetVariable("Flow"), nullptr);
}

// The optional flag reports whether InternVariable created the variable. A new variable's only
// reference is the item's. A null name is held as the variable named "", which is why ValueList,
// writing each name followed by CRLF, ends in two CRLFs.
TEST(Item, InternVariableForANewNameTellsWhetherItMadeOne) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    bool made = false;
    KoValue* flow = item->InternVariable("Flow", &made);
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(made);
    EXPECT_STREQ(flow->_get_szName(), "Flow");
    EXPECT_EQ(flow->_get_nRefCount(), 1);   // the item's one reference
    EXPECT_EQ(item->GetVariable("Flow"), flow);
    flow->Set(2.5);

    // A name the item has gives its variable unchanged, the null name the variable named "".
    EXPECT_EQ(item->InternVariable("Flow", &made), flow);
    EXPECT_FALSE(made);
    EXPECT_DOUBLE_EQ(flow->GetAsDouble(), 2.5);
    EXPECT_EQ(flow->_get_nRefCount(), 1);
    EXPECT_EQ(item->InternVariable("Name", nullptr), item->GetVariable("Name"));
    KoValue* unnamed = item->InternVariable(nullptr, &made);
    EXPECT_TRUE(made);
    EXPECT_EQ(item->InternVariable("", &made), unnamed);
    EXPECT_FALSE(made);
    std::string names;
    item->ValueList(names);
    EXPECT_EQ(names, "Name\r\nClassName\r\nFlow\r\n\r\n");

    // A variable entered into the dictionary past the item is still the one both hand out.
    Ref<KoValue> entered(new KoValue("Past"));
    // The item treats each dictionary entry as owning one reference, so the count is raised by
    // hand before entering the pointer directly; the expected count of 2 is this Ref's plus the
    // dictionary's. ValCount 5 is Name, ClassName, Flow, "" and Past.
    entered->AddRef();   // the dictionary's reference, given back by the item
    ASSERT_EQ(item->_get_pdctVariables()->AddKeyString("Past", static_cast<void*>(entered.get())), 1);
    EXPECT_EQ(item->AddVariable("Past", nullptr), entered.get());
    EXPECT_EQ(item->InternVariable("Past", &made), entered.get());
    EXPECT_FALSE(made);
    EXPECT_EQ(item->ValCount(), 5);
    EXPECT_EQ(entered->_get_nRefCount(), 2);
}

// With the kill flag 0, InitItem renames but keeps other variables and the load priority; with 1
// it drops every variable except the two name variables. Clear removes those too and empties the
// name.
TEST(Item, InitItemKillFlag) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->InternVariable("T")->Set(350.0);
    item->_set_nLoadPriority(3);
    item->InitItem("P2", "Valve", 0);
    EXPECT_NE(item->GetVariable("T"), nullptr);
    EXPECT_EQ(item->GetVariable("Name")->GetAsString(), "P2");
    EXPECT_EQ(item->_get_nLoadPriority(), 3);

    item->InitItem("P2", "Valve", 1);
    EXPECT_EQ(item->ValCount(), 2);
    EXPECT_EQ(item->GetVariable("T"), nullptr);
    EXPECT_EQ(item->GetVariable("Name")->GetAsString(), "P2");

    item->Clear();
    EXPECT_EQ(item->ValCount(), 0);
    EXPECT_STREQ(item->_get_szName(), "");
}

// Variables are walked in the order they were added, the two name variables first. Past the end,
// GetNextVariableName returns 0 and empties its out string. GetValByIndex counts from 0, so index
// 2 is "A"; an index past the count gives null.
TEST(Item, WalksFollowTheDictionaryOrder) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->InternVariable("A");
    item->InternVariable("B");
    std::string names, n;
    for (short ok = item->GetFirstVariableName(n); ok; ok = item->GetNextVariableName(n)) names += n + ",";
    EXPECT_EQ(names, "Name,ClassName,A,B,");
    EXPECT_EQ(item->GetNextVariableName(n), 0);
    EXPECT_EQ(n, "");
    int count = 0;
    for (KoValue* v = item->GetFirstValue(); v; v = item->GetNextValue()) ++count;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(item->GetValByIndex(2), item->GetVariable("A"));
    EXPECT_EQ(item->GetValByIndex(9), nullptr);
    std::string list;
    item->ValueList(list);
    EXPECT_EQ(list, "Name\r\nClassName\r\nA\r\nB\r\n");
}

// A copy made with null names takes both names from the record; units and subvalues come back, and
// the subvalue holder keeps its variable name.
TEST(ItemRecord, RoundTripIntoAFreshItem) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    KoValue* flow = item->InternVariable("Flow");
    flow->Set(12.5);
    flow->AssignUnits("kg/s");
    KoValue* ports = item->InternVariable("Ports");
    ports->AddSubvalue("S1", "out", 0);
    ports->AddSubvalue(3L, "n", 0);
    std::string bytes = Record(*item);

    Ref<KoItem> copy(new KoItem(nullptr, nullptr));
    std::istringstream in(bytes);
    in >> *copy;
    EXPECT_STREQ(copy->_get_szName(), "P1");
    EXPECT_STREQ(copy->_get_szClassName(), "Pump");
    EXPECT_EQ(copy->ValCount(), item->ValCount());
    EXPECT_DOUBLE_EQ(copy->GetVariable("Flow")->GetAsDouble(), 12.5);
    EXPECT_STREQ(copy->GetVariable("Flow")->_get_szUnits(), "kg/s");
    EXPECT_TRUE(copy->GetVariable("Ports")->IsEquivalentTo(*ports));
    EXPECT_STREQ(copy->GetVariable("Ports")->_get_szName(), "Ports");
}

// Reading a record replaces the name but leaves in place any variable the record does not list.
TEST(ItemRecord, VariablesTheRecordDoesNotMentionStay) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    std::string bytes = Record(*item);
    Ref<KoItem> target(new KoItem("Old", "Valve"));
    target->InternVariable("Kept")->Set(1.0);
    std::istringstream in(bytes);
    in >> *target;
    EXPECT_STREQ(target->_get_szName(), "P1");
    EXPECT_NE(target->GetVariable("Kept"), nullptr);
}

// A hand-built version 0 record: marker 0xFF, version byte 0, two 4-byte little-endian numbers the
// reader skips, the length-prefixed name, then a variable count of 0. Version 0 holds no class
// name, so the item gets "UnknownClass".
TEST(ItemRecord, VersionZeroGivesUnknownClass) {
    std::ostringstream out;
    out.put(static_cast<char>(0xFF));
    out.put(0);
    out.write("\x07\0\0\0\x09\0\0\0", 8);      // two ignored numbers
    out.write("\x02\0\0\0P1", 6);              // item name
    out.write("\0\0\0\0", 4);                  // no variables
    Ref<KoItem> item(new KoItem);
    std::istringstream in(out.str());
    in >> *item;
    EXPECT_STREQ(item->_get_szClassName(), "UnknownClass");
    EXPECT_STREQ(item->_get_szName(), "P1");
}

// A wrong first byte gives 402 and version 2 gives 401. Each truncation, from empty up to one byte
// short, must give 402.
TEST(ItemRecord, BadRecordsRaise401Or402) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->InternVariable("Flow")->Set(1.5);
    std::string good = Record(*item);

    EXPECT_EQ(ReadError(std::string("\x01") + good.substr(1)), 402);
    std::string badVersion = good;
    badVersion[1] = 2;
    EXPECT_EQ(ReadError(badVersion), 401);
    // Every cut of a good record fails cleanly.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_EQ(ReadError(good.substr(0, n)), 402) << "cut at " << n;
    // A count that the stream cannot back ends in 402, not an allocation.
    std::string absurd = std::string("\xff\x01", 2) + std::string("\0\0\0\0", 4) + std::string("\0\0\0\0", 4) +
                         std::string("\xff\xff\xff\xff", 4);
    // The hand-built record has the marker, version 1, two empty texts, then a variable count of
    // 0xFFFFFFFF with no bytes after it.
    EXPECT_EQ(ReadError(absurd), 402);
}

// A code 4 relation lists the target's name in the Outlets variable, flagged as relation encoder
// and locked; repeating it adds a second entry. Code 8 (Summary) lists a target only once. Code
// 384 with supplemental "Inheritance" is held as Relation_In_Inheritance. Code 1 counts the item's
// variables, and AddPseudoRelation refuses it with 0. Code 128 counts nothing on a free item, even
// for "Model".
TEST(ItemRelations, RelationVariables) {
    Ref<KoItem> u1(new KoItem("U1", "Unit"));
    EdgeSpec out(4, kEdgeByPosition, nullptr);
    EXPECT_EQ(u1->AddPseudoRelation("S1", &out), 1);
    KoValue* outlets = u1->GetVariable("Outlets");
    ASSERT_NE(outlets, nullptr);
    EXPECT_EQ(outlets->GetSubvalueCount(), 1);
    EXPECT_EQ(outlets->GetSubvalueByIndex(0)->GetAsString(), "S1");
    EXPECT_EQ(outlets->_get_bRelationEncoder(), 1);
    EXPECT_EQ(outlets->_get_nLockStatus(), 1);
    EXPECT_EQ(u1->AddPseudoRelation("S1", &out), 1);
    EXPECT_EQ(outlets->GetSubvalueCount(), 2);   // outlets may list a target twice

    EdgeSpec in(260, kEdgeByPosition, nullptr);
    u1->AddPseudoRelation("F1", &in);
    EXPECT_NE(u1->GetVariable("Inlets"), nullptr);

    EdgeSpec summary(8, kEdgeByPosition, nullptr);
    u1->AddPseudoRelation("X", &summary);
    u1->AddPseudoRelation("X", &summary);
    EXPECT_EQ(u1->GetVariable("Summary")->GetSubvalueCount(), 1);   // a summary lists an item once

    EdgeSpec inherit(384, kEdgeByPosition, nullptr, 0, "Inheritance");
    u1->AddPseudoRelation("Base", &inherit);
    EXPECT_NE(u1->GetVariable("Relation_In_Inheritance"), nullptr);
    EXPECT_EQ(u1->GetRelatedNodeCount(384, "Inheritance"), 1);
    EXPECT_EQ(u1->GetRelatedNodeCount(4, nullptr), 2);
    EXPECT_EQ(u1->GetRelatedNodeCount(1, nullptr), u1->ValCount());
    EXPECT_EQ(u1->GetRelatedNodeCount(128, nullptr), 0);
    EXPECT_EQ(u1->GetRelatedNodeCount(128, "Model"), 0);   // a free item has no model

    EdgeSpec contains(1, kEdgeByPosition, nullptr);
    EXPECT_EQ(u1->AddPseudoRelation("S1", &contains), 0);

    // Removal takes the first entry with the target's text; the variable stays.
    Ref<KoItem> s1(new KoItem("S1", "Stream"));
    // Each removal takes the first Outlets entry whose text is the target's name, so two entries
    // allow two removals and a third returns 0.
    EXPECT_EQ(u1->RemoveRelation(s1.get(), &out), 1);
    EXPECT_EQ(u1->RemoveRelation(s1.get(), &out), 1);
    EXPECT_EQ(u1->RemoveRelation(s1.get(), &out), 0);
    EXPECT_NE(u1->GetVariable("Outlets"), nullptr);
}

// By-name edges give each entry the edge's name. An entry named like the target (S1) is replaced
// when S1 is related again, so S1 appears once; entries named "feed" or unnamed are all kept.
// GetSubvalueByName and RemoveRelation take the first entry named "feed", which is S2's.
TEST(ItemRelations, ByNameEdgesNameTheirEntriesAndReplaceTheEntryNamedLikeTheTarget) {
    Ref<KoItem> u1(new KoItem("U1", "Unit"));
    // An entry named like its target is replaced when that target is related again.
    EdgeSpec toS1(32, kEdgeByName, "S1", 0, "Port");
    u1->AddPseudoRelation("S1", &toS1);
    u1->AddPseudoRelation("S1", &toS1);
    // Entries of other targets stay, whatever the edge's name: none is the target's name.
    EdgeSpec feed(32, kEdgeByName, "feed", 0, "Port");
    u1->AddPseudoRelation("S2", &feed);
    u1->AddPseudoRelation("S3", &feed);
    EdgeSpec nameless(32, kEdgeByName, nullptr, 0, "Port");
    u1->AddPseudoRelation("S4", &nameless);
    u1->AddPseudoRelation("S5", &nameless);
    KoValue* holder = u1->GetVariable("Reference_Out_Port");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(case_test::Entries(u1.get(), "Reference_Out_Port"),
              (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(holder->GetSubvalueByName("feed")->GetAsString(), "S2");
    EXPECT_EQ(u1->TraverseRelation(&feed), nullptr);   // no case to resolve in

    // Removal by name takes the first entry of that name.
    EXPECT_EQ(u1->RemoveRelation(&feed), 1);
    EXPECT_EQ(case_test::Entries(u1.get(), "Reference_Out_Port"),
              (std::vector<std::string>{"S1", "S3", "S4", "S5"}));
}

// Each pass unlinks the item before linking it, so relinking P1 drops its earlier entry and
// appends a new one: Summary ends as P2, P1. Each summarised item's Summarizer variable lists Sum
// once.
TEST(ItemRelationsInCase, BothEndsOfByNameSummaryLinksKeepEveryItem) {
    // Summary links made by name without an entry name: each summarised item keeps its entry.
    Ref<Case> c(new Case);
    KoItem* sum = c->AddItem("Sum", "Totals");
    KoItem* p1 = c->AddItem("P1", "Pump");
    KoItem* p2 = c->AddItem("P2", "Pump");
    for (KoItem* p : {p1, p2, p1}) {
        sum->UnlinkRelatedNode(p, kRelSummary);
        sum->AddRelatedNode(p, kRelSummary, kEdgeByName, nullptr, nullptr);
    }
    EXPECT_EQ(case_test::Entries(sum, "Summary"), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_EQ(case_test::Entries(p1, "Summarizer"), std::vector<std::string>{"Sum"});
    EXPECT_EQ(case_test::Entries(p2, "Summarizer"), std::vector<std::string>{"Sum"});
}

// 40000 entries, and 40002 variables, are each counted as SHRT_MAX (32767) rather than a wrapped
// negative value.
TEST(ItemRelations, CountsAndPositionsBeyondTheRangeOfAShort) {
    Ref<KoItem> sum(new KoItem("Sum", "Totals"));
    EdgeSpec out(4, kEdgeByPosition, nullptr);
    for (int i = 0; i < 40000; ++i) sum->AddPseudoRelation("S", &out);
    EXPECT_EQ(sum->GetVariable("Outlets")->GetSubvalueCount(), 40000);
    EXPECT_EQ(sum->GetRelatedNodeCount(4, nullptr), SHRT_MAX);   // never a negative count
    for (int i = 0; i < 40000; ++i) sum->InternVariable(("V" + std::to_string(i)).c_str());
    EXPECT_EQ(sum->GetRelatedNodeCount(1, nullptr), SHRT_MAX);

    // A position that does not fit a short does not wrap round to another variable.
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    // Truncated to a short, 65536 would become 0 (Name) and 65537 would become 1 (ClassName); each
    // of these, like -1, must give null.
    for (long position : {65536L, 65537L, -1L}) {
        EdgeSpec step = EdgeSpec::ByPosition(position);
        EXPECT_EQ(item->TraverseStep(nullptr, &step), nullptr) << position;
    }
    EdgeSpec second = EdgeSpec::ByPosition(1);
    EXPECT_EQ(item->TraverseStep(nullptr, &second), item->GetVariable("ClassName"));
}

// IsRelationEncoder splits a relation variable's name into its code, the supplemental name after
// the second underscore of Relation_ and Reference_ names, and the base text. In this table each
// inward name's code is its outward partner's plus 256, for example Outlets 4 and Inlets 260.
TEST(ItemRelations, IsRelationEncoder) {
    struct Row {
        const char* name;
        short code;
        const char* supplemental;
        const char* text;
    } rows[] = {
        {"Outlets", 4, "", "Outlets"},
        {"Inlets", 260, "", "Inlets"},
        {"Summary", 8, "", "Summary"},
        {"Summarizer", 264, "", "Summarizer"},
        {"Creation", 2, "", "Creation"},
        {"Creator", 258, "", "Creator"},
        {"Owns", 64, "", "Owns"},
        {"Owner", 320, "", "Owner"},
        {"Relation_In_Inheritance", 384, "Inheritance", "Relation_In"},
        {"Relation_Out_Inheritance", 128, "Inheritance", "Relation_Out"},
        {"Reference_In_Port", 288, "Port", "Reference_In"},
        {"Reference_Out_Port", 32, "Port", "Reference_Out"},
    };
    for (const Row& r : rows) {
        short code = -1;
        // The longest base text, "Reference_Out", is 13 characters plus its terminator, which fits
        // the 16-byte buffer.
        char supplemental[256], text[16];
        EXPECT_EQ(KoItem::IsRelationEncoder(r.name, &code, supplemental, text), 1) << r.name;
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_STREQ(supplemental, r.supplemental) << r.name;
        EXPECT_STREQ(text, r.text) << r.name;
    }
    // For a name that encodes no relation the call returns 0 and resets code and both strings, so
    // the buffers start non-empty to show the reset. Null out-pointers are accepted.
    short code = -1;
    char supplemental[256] = "x", text[16] = "x";
    EXPECT_EQ(KoItem::IsRelationEncoder("Flow", &code, supplemental, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(supplemental, "");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(KoItem::IsRelationEncoder("Outlets", nullptr, nullptr, nullptr), 1);
}

// Containment steps reach variables: by name, or by position counted from 0, where 2 is Flow after
// Name and ClassName. CreateNode creates the variable a step misses. A KoValue related by
// containment becomes a variable under its own name, and removing by the name edge deletes Flow.
TEST(ItemRelations, ContainmentStepsReachVariables) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    KoValue* flow = item->InternVariable("Flow");
    EdgeSpec byName = EdgeSpec::ByName("Flow");
    EdgeSpec byPos = EdgeSpec::ByPosition(2);
    EXPECT_EQ(item->TraverseRelation(&byName), flow);
    EXPECT_EQ(item->TraverseRelation(&byPos), flow);
    EXPECT_EQ(item->TraverseStep(nullptr, &byName), flow);
    EdgeSpec missing = EdgeSpec::ByName("T");
    EXPECT_EQ(item->TraverseStep(nullptr, &missing), nullptr);
    EXPECT_NE(item->CreateNode(nullptr, &missing), nullptr);
    EXPECT_NE(item->GetVariable("T"), nullptr);

    // Containment walk visits every variable once.
    int n = 0;
    for (Navigable* v = item->GetFirstRelatedNode(1, nullptr); v; v = item->GetNextRelatedNode()) ++n;
    EXPECT_EQ(n, item->ValCount());

    // A value related by containment becomes a variable.
    Ref<KoValue> v(new KoValue("Q"));
    EdgeSpec contain(1, kEdgeByPosition, nullptr);
    EXPECT_EQ(item->AddRelation(v.get(), &contain), 1);
    EXPECT_EQ(item->GetVariable("Q"), v.get());
    EXPECT_EQ(item->RemoveRelation(&byName), 1);
    EXPECT_EQ(item->GetVariable("Flow"), nullptr);
}

// Code 16384 adds no report. Two code 1024 reports with the same title leave one, the later b.rpt,
// while code 512 adds a second. Counting with 1024 + 16 finds one report, 16 alone none, and a
// walk with 512 + 1024 + 16 visits both.
TEST(ItemReports, AddReplaceFilterAndName) {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    KoString a("a.rpt"), b("b.rpt"), title("Summary");
    item->AddReport(&a, &title, 16384);
    EXPECT_EQ(item->ReportCount(), 0);
    item->AddReport(&a, &title, 1024);
    item->AddReport(&b, &title, 1024);
    ASSERT_EQ(item->ReportCount(), 1);
    EXPECT_STREQ(item->GetReportByIndex(0)->_get_szName(), "b.rpt");
    item->AddReport(&a, &title, 512);
    EXPECT_EQ(item->ReportCount(), 2);
    EXPECT_EQ(item->GetRelatedNodeCount(1024 + 16, nullptr), 1);
    EXPECT_EQ(item->GetRelatedNodeCount(16, nullptr), 0);
    int walked = 0;
    for (Navigable* r = item->GetFirstRelatedNode(512 + 1024 + 16, nullptr); r; r = item->GetNextRelatedNode()) ++walked;
    EXPECT_EQ(walked, 2);

    // WhoAmI gives the name alone, or "title | name" once a table title is set, with "NoName" when
    // the name is empty.
    KoString who;
    ItemReport duty;
    duty._set_szName("Duty");
    duty.WhoAmI(&who);
    EXPECT_EQ(who, "Duty");
    duty._set_strTableTitle(KoString("Summary"));
    duty.WhoAmI(&who);
    EXPECT_EQ(who, "Summary | Duty");
    ItemReport unnamed;
    unnamed._set_strTableTitle(KoString("T"));
    unnamed.WhoAmI(&who);
    EXPECT_EQ(who, "T | NoName");
    EXPECT_EQ(duty.GetClass(), 6);

    item->RemoveReports();
    EXPECT_EQ(item->ReportCount(), 0);
}

// ---- relations between items of a case

namespace {

// Case, then items, then the outlets: members are initialised in declaration order, so the case
// must be declared before the items that AddItem puts into it. U1's Outlets lists S1 then S2 by
// position.
struct Plant {
    Ref<Case> c{new Case};
    KoItem* u1 = c->AddItem("U1", "Unit");
    KoItem* s1 = c->AddItem("S1", "Stream");
    KoItem* s2 = c->AddItem("S2", "Stream");
    Plant() {
        EdgeSpec out(4, kEdgeByPosition, nullptr);
        u1->AddPseudoRelation("S1", &out);
        u1->AddPseudoRelation("S2", &out);
    }
};

// Appends each walked node's name and a comma; a walk that yields nothing gives "".
std::string WalkNames(KoItem* item, short code, const char* supplemental = nullptr) {
    std::string names;
    for (Navigable* n = item->GetFirstRelatedNode(code, supplemental); n; n = item->GetNextRelatedNode())
        names += std::string(n->_get_szName()) + ",";
    return names;
}

} // namespace

// Deleting S1 leaves both text entries in Outlets. The walk stops at the first entry that does not
// resolve, so it yields nothing even though S2 still resolves. Traversing by position 1 still
// reaches S2, while position 0 gives null.
TEST(ItemRelationsInCase, WalksResolveNamesAndEndAtTheFirstThatNoLongerResolves) {
    Plant p;
    EXPECT_EQ(WalkNames(p.u1, 4), "S1,S2,");
    EdgeSpec second(4, kEdgeByPosition, nullptr, 1);
    EXPECT_EQ(p.u1->TraverseRelation(&second), p.s2);

    p.c->Delete("S1");
    EXPECT_EQ(WalkNames(p.u1, 4), "");                  // S1 no longer resolves: the walk ends at once
    EXPECT_EQ(p.u1->GetVariable("Outlets")->GetSubvalueCount(), 2);   // the relation itself stays
    EdgeSpec first(4, kEdgeByPosition, nullptr, 0);
    EXPECT_EQ(p.u1->TraverseRelation(&first), nullptr);
    EXPECT_EQ(p.u1->TraverseRelation(&second), p.s2);
}

// The Model relation counts 1 only once the case holds a model. A free item's outlet walk returns
// null and emits a diagnostic naming the null case pointer, which the capture collects.
TEST(ItemRelationsInCase, ModelRelationAndMissingCaseComments) {
    Plant p;
    EXPECT_EQ(p.u1->GetRelatedNodeCount(128, "Model"), 0);
    Ref<Model> m(new Model);
    p.c->_set_pmdlThis(m.get());
    EXPECT_EQ(p.u1->GetRelatedNodeCount(128, "Model"), 1);
    EXPECT_EQ(p.u1->GetFirstRelatedNode(128, "Model"), static_cast<Navigable*>(m.get()));

    Ref<KoItem> loose(new KoItem("L", "Unit"));
    EdgeSpec out(4, kEdgeByPosition, nullptr);
    loose->AddPseudoRelation("S1", &out);
    korvane_test::DiagnosticCapture diagnostics;
    EXPECT_EQ(loose->GetFirstRelatedNode(4, nullptr), nullptr);
    EXPECT_NE(diagnostics.All().find("Koitem: Error: Case::GetFirstRelatedNode has null case ptr"), std::string::npos);
}

// FollowPath resolves "S2" as an item of U1's case, then T as a variable of S2. An item name the
// case does not hold gives null.
TEST(ItemRelationsInCase, PathsNamingAnItemAreFollowedFromAnItemOfTheCase) {
    Plant p;
    p.s2->InternVariable("T")->Set(350.0);
    Navigable* hit = p.u1->FollowPath("S2:T", 0, 0);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, p.s2->GetVariable("T"));
    EXPECT_EQ(p.u1->FollowPath("Nowhere:T", 0, 0), nullptr);
}
