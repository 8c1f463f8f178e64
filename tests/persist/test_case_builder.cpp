// The case builder: load priorities, nested and flat values, relation lists, the nesting bound,
// giving up an item.
#include "PersistTestSupport.h"
#include "TestSupport.h"
#include "persist/internal/casebldr.h"

#include <korvane/Exception.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace korvane;
using persist_test::Texts;

namespace {

struct Fixture {
    Ref<Case> c{new Case()};
    Ref<CaseBuilder> b{new CaseBuilder(c.get())};
};

// Opens a scalar value under the innermost open value (or as a variable), sets it and closes it.
void Scalar(CaseBuilder& b, const char* name, const char* type, const char* text, const char* units = "") {
    b.BeginValue(name);
    b.SetValue(type, text, units);
    b.EndValue();
}

// An item made by code (priority 0) with a variable Flow = 5 kg/s, a list Ports [a, b] and a
// named collection Spec {x = 1, y = 2}.
KoItem* MakeCodeItem(Case& c, const char* name) {
    KoItem* it = c.AddItem(name, "Pump");
    it->AddVariable("Flow", nullptr)->Set(5.0);
    it->GetVariable("Flow")->AssignUnits("kg/s");
    KoValue* ports = it->AddVariable("Ports", nullptr);
    ports->AddSubvalue("a");
    ports->AddSubvalue("b");
    KoValue* spec = it->AddVariable("Spec", nullptr);
    spec->AddSubvalue(1L, "x");
    spec->AddSubvalue(2L, "y");
    return it;
}

// One load into `item`: Flow = 7, Ports [c], Spec {x = 10}, New = "n".
void LoadOnce(CaseBuilder& b, const char* item) {
    b.StartItem(item, "Pump");
    Scalar(b, "Flow", "D", "7");
    b.BeginValue("Ports");
    Scalar(b, nullptr, "S", "c");
    b.EndValue();
    b.BeginValue("Spec");
    Scalar(b, "x", "L", "10");
    b.EndValue();
    Scalar(b, "New", "S", "n");
    b.EndCase();
}

} // namespace

TEST(CaseBuilder, LoadPriorityDecidesReplaceMergeOrKeep) {
    struct Case_ {
        char itemPriority;   // 0: never loaded
        char loadPriority;
        double flow;         // Flow after the load
        bool flowUnits;      // Flow keeps its units
        std::vector<std::string> ports;
        std::vector<std::string> spec;
        char priorityAfter;
    };
    const Case_ cases[] = {
        // replace: every variable named is made anew
        {0, 64, 7, false, {"c"}, {"10"}, 64},
        {10, 64, 7, false, {"c"}, {"10"}, 10},
        // merge: named entries updated in place, the unnamed list replaced by the new entries
        {64, 64, 7, true, {"c"}, {"10", "2"}, 64},
        // keep: existing variables untouched
        {65, 64, 5, true, {"a", "b"}, {"1", "2"}, 65},
    };
    for (const Case_& k : cases) {
        SCOPED_TRACE("item " + std::to_string(k.itemPriority) + ", load " + std::to_string(k.loadPriority));
        Fixture f;
        KoItem* it = MakeCodeItem(*f.c, "P1");
        it->_set_nLoadPriority(k.itemPriority);
        f.b->_set_nCurrentLoadPriority(k.loadPriority);
        LoadOnce(*f.b, "P1");

        EXPECT_EQ(f.c->FindByName("P1"), it);
        EXPECT_DOUBLE_EQ(it->GetVariable("Flow")->GetAsDouble(), k.flow);
        EXPECT_EQ(std::string(it->GetVariable("Flow")->_get_szUnits()), k.flowUnits ? "kg/s" : "");
        EXPECT_EQ(Texts(it->GetVariable("Ports")), k.ports);
        EXPECT_EQ(Texts(it->GetVariable("Spec")), k.spec);
        // A variable the item did not have is created and filled in every mode.
        ASSERT_NE(it->GetVariable("New"), nullptr);
        EXPECT_STREQ(it->GetVariable("New")->FetchStringPointer(), "n");
        EXPECT_EQ(it->_get_nLoadPriority(), k.priorityAfter);
    }
}

TEST(CaseBuilder, LoadingTheSameDataTwiceGivesTheSameItem) {
    Fixture f;
    LoadOnce(*f.b, "P1");
    LoadOnce(*f.b, "P1");   // same priority: merge
    // A second builder, as a second reader would make.
    Ref<CaseBuilder> again(new CaseBuilder(f.c.get()));
    LoadOnce(*again, "P1");
    KoItem* it = f.c->FindByName("P1");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(Texts(it->GetVariable("Ports")), std::vector<std::string>{"c"});
    EXPECT_EQ(Texts(it->GetVariable("Spec")), std::vector<std::string>{"10"});
    EXPECT_EQ(f.c->GetItemCount(), 1);
}

TEST(CaseBuilder, ListsOfListsKeepEveryEntry) {
    // [[1, 2], [3]]: each inner list's first entry must not empty the outer list.
    Fixture f;
    for (int load = 0; load < 2; ++load) {
        f.b->StartItem("T", "Table");
        f.b->BeginValue("Rows");
        f.b->BeginValue(nullptr);
        Scalar(*f.b, nullptr, "L", "1");
        Scalar(*f.b, nullptr, "L", "2");
        f.b->EndValue();
        f.b->BeginValue(nullptr);
        Scalar(*f.b, nullptr, "L", "3");
        f.b->EndValue();
        f.b->EndValue();
        f.b->EndCase();
        KoValue* rows = f.c->FindByName("T")->GetVariable("Rows");
        ASSERT_EQ(rows->GetSubvalueCount(), 2) << "load " << load;
        EXPECT_EQ(Texts(rows->GetSubvalueByIndex(0)), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(Texts(rows->GetSubvalueByIndex(1)), std::vector<std::string>{"3"});
    }
}

TEST(CaseBuilder, AVariableNamedTwiceInOneItemIsReplacedOnlyOnce) {
    Fixture f;
    f.b->StartItem("P1", "Pump");   // a new item: replace mode
    for (const char* name : {"Name_CSL", "Type_CSL"}) {
        f.b->BeginValue("Translation_Data");
        Scalar(*f.b, name, "S", name);
        f.b->EndValue();
    }
    f.b->StartVariable("Flat");
    f.b->AddValue(1.0, nullptr);
    f.b->StartVariable("Flat");
    f.b->AddValue(2.0, nullptr);
    f.b->EndCase();
    KoItem* it = f.c->FindByName("P1");
    EXPECT_EQ(Texts(it->GetVariable("Translation_Data")), (std::vector<std::string>{"Name_CSL", "Type_CSL"}));
    EXPECT_EQ(Texts(it->GetVariable("Flat")), (std::vector<std::string>{"1", "2"}));
    // The item's own name is not touched by a translation value.
    EXPECT_STREQ(it->GetVariable("Name")->FetchStringPointer(), "P1");
}

TEST(CaseBuilder, TypeTexts) {
    struct Row {
        const char* type;
        short code;
        const char* text;   // the value's text form afterwards
    };
    const Row rows[] = {
        {"TY_CHAR", kValChar, "x"},     {"TY_INT", kValShort, "12"},     {"TY_SHORT", kValShort, "12"},
        {"TY_LONG", kValLong, "12"},    {"TY_FLOAT", kValFloat, "12.5"}, {"TY_DOUBLE", kValDouble, "12.5"},
        {"TY_STRING", kValString, "12.5"}, {"TY_OTHER", kValLong, "12"}, {"C", kValChar, "x"},
        {"N", kValShort, "12"},         {"L", kValLong, "12"},           {"F", kValFloat, "12.5"},
        {"D", kValDouble, "12.5"},      {"Double", kValDouble, "12.5"},  {"S", kValString, "12.5"},
        {"Undefined", kValUndefined, ""}, {"Undef", kValLong, "12"},     {"I", kValLong, "12"},
        {"", kValLong, "12"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        Fixture f;
        f.b->StartItem("P1", "Pump");
        f.b->BeginValue("V");
        const char* text = (r.code == kValChar) ? "xyz" : "12.5";
        EXPECT_EQ(f.b->SetValue(r.type, text, "m"), 1);
        KoValue* v = f.b->GetConstructedValue();
        EXPECT_EQ(v->_get_nDataType(), r.code);
        EXPECT_EQ(v->GetAsString(), r.text);
        EXPECT_STREQ(v->_get_szUnits(), "m");
        f.b->EndValue();
    }
}

TEST(CaseBuilder, RelationListsHoldEachEntryOnce) {
    Fixture f;
    f.b->StartItem("U1", "Unit");
    KoValue* inlets = f.b->BeginValue("Inlets");
    ASSERT_NE(inlets, nullptr);
    EXPECT_EQ(inlets->_get_bRelationEncoder(), 1);
    EXPECT_EQ(inlets->_get_nSelector(), 0);
    for (const char* target : {"P", "Q", "P"}) {
        f.b->BeginValue(nullptr);
        f.b->SetValue("S", target, "");
        // The duplicate is gone from the list but still open: setting it again is harmless.
        f.b->SetValue("S", target, "");
        f.b->EndValue();
    }
    f.b->EndValue();
    EXPECT_EQ(Texts(inlets), (std::vector<std::string>{"P", "Q"}));

    // A list that encodes no relation keeps its duplicates.
    f.b->BeginValue("Plain");
    for (const char* t : {"P", "P"}) Scalar(*f.b, nullptr, "S", t);
    f.b->EndValue();
    f.b->EndCase();
    EXPECT_EQ(Texts(f.c->FindByName("U1")->GetVariable("Plain")), (std::vector<std::string>{"P", "P"}));
}

TEST(CaseBuilder, EmptyBlocksAreEmptyCollections) {
    Fixture f;
    f.b->StartItem("P1", "Pump");
    f.b->BeginValue("Empty");
    f.b->EndValue();
    f.b->BeginValue("List");
    f.b->BeginValue(nullptr);   // an entry that is itself an empty list
    f.b->EndValue();
    f.b->EndValue();
    f.b->EndCase();
    KoItem* it = f.c->FindByName("P1");
    EXPECT_EQ(it->GetVariable("Empty")->IsCollection(), 1);
    EXPECT_EQ(it->GetVariable("Empty")->GetSubvalueCount(), 0);
    ASSERT_EQ(it->GetVariable("List")->GetSubvalueCount(), 1);
    EXPECT_EQ(it->GetVariable("List")->GetSubvalueByIndex(0)->IsCollection(), 1);
}

TEST(CaseBuilder, NestingIsBoundedAt255OpenValues) {
    Fixture f;
    f.b->StartItem("P1", "Pump");
    for (std::size_t i = 0; i < CaseBuilder::kMaxOpenValues; ++i) ASSERT_NE(f.b->BeginValue("n"), nullptr) << i;
    KoValue* deepest = f.b->GetConstructedValue();
    try {
        f.b->BeginValue("n");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), kErrNestingTooDeep);
        EXPECT_NE(std::string(e.what()).find("255"), std::string::npos) << e.what();
    }
    EXPECT_EQ(f.b->GetOpenValueCount(), CaseBuilder::kMaxOpenValues);
    EXPECT_EQ(deepest->GetSubvalueCount(), 0);   // nothing made by the refused call
    for (std::size_t i = 0; i < CaseBuilder::kMaxOpenValues; ++i) EXPECT_EQ(f.b->EndValue(), 1);
    EXPECT_EQ(f.b->_get_nIndentationLevel(), 1);
    EXPECT_EQ(f.b->GetConstructedValue(), nullptr);
    // Skipped values count too: a kept variable's nesting is bounded the same way.
    KoItem* it = f.c->FindByName("P1");
    it->_set_nLoadPriority(100);
    f.b->StartItem("P1", "Pump");
    EXPECT_EQ(f.b->BeginValue("n"), nullptr);
    for (std::size_t i = 1; i < CaseBuilder::kMaxOpenValues; ++i) f.b->BeginValue("n");
    EXPECT_THROW(f.b->BeginValue("n"), Exception);
}

TEST(CaseBuilder, SettingAtItemLevelIsReportedAndChangesNothing) {
    korvane_test::DiagnosticCapture diag;
    Fixture f;
    f.b->StartItem("P1", "Pump");
    long before = f.c->FindByName("P1")->ValCount();
    EXPECT_EQ(f.b->SetSelector(2), 1);
    EXPECT_EQ(f.b->SetValue("D", "1", ""), 1);
    EXPECT_EQ(f.b->EndValue(), 0);
    EXPECT_EQ(f.c->FindByName("P1")->ValCount(), before);
    EXPECT_NE(diag.All().find("Invalid vstack configuration in CaseBuilder::SetSelector"), std::string::npos) << diag.All();
    EXPECT_NE(diag.All().find("Invalid stack configuration in CaseBuilder::SetValue"), std::string::npos);
    EXPECT_NE(diag.All().find("stkValues.Size()"), std::string::npos);
}

TEST(CaseBuilder, WithoutACurrentItemNothingHappens) {
    korvane_test::DiagnosticCapture diag;
    Fixture f;
    CaseBuilder& b = *f.b;
    EXPECT_EQ(b.BeginValue("A"), nullptr);
    EXPECT_EQ(b.EndValue(), 0);
    EXPECT_EQ(b.SetValue("D", "1", ""), 0);
    EXPECT_EQ(b.SetValue(1.0, "m"), 0);
    EXPECT_EQ(b.SetValue("t"), 0);
    EXPECT_EQ(b.SetValueBool(1), 0);
    EXPECT_EQ(b.SetSelector(1), 0);
    EXPECT_EQ(b.StartVariable("A"), nullptr);
    EXPECT_EQ(b.ValueName("a"), 0);
    EXPECT_EQ(b.UnitString("m"), 0);
    EXPECT_EQ(b.Purpose("p"), 0);
    EXPECT_EQ(b.AddValue(1.0, nullptr), nullptr);
    EXPECT_EQ(b.AddOutlet("X", nullptr), 0);
    EXPECT_EQ(b.SpecifyRelation("X", "Outlets", ""), 0);
    b.AbortItem();
    b.EndCase();
    EXPECT_EQ(f.c->GetItemCount(), 0);
    // A builder without a case refuses to start an item.
    Ref<CaseBuilder> none(new CaseBuilder(nullptr));
    EXPECT_EQ(none->StartItem("P1", "Pump"), nullptr);
    EXPECT_NE(diag.All().find("pcaseThis !=0"), std::string::npos) << diag.All();
}

TEST(CaseBuilder, AbortItemDeletesTheItemThroughTheCase) {
    Fixture f;
    f.b->StartItem("Keep", "Pump");
    KoItem* made = f.b->StartItem("New", "Pump");
    Ref<KoItem> held(made);   // outlives the case's reference
    f.b->BeginValue("A");
    f.b->AbortItem();
    EXPECT_EQ(f.b->_get_pitCurrent(), nullptr);
    EXPECT_EQ(f.b->GetOpenValueCount(), 0u);
    EXPECT_EQ(f.c->FindByName("New"), nullptr);
    EXPECT_EQ(held->_get_pcaseThe(), nullptr);
    EXPECT_NE(f.c->FindByName("Keep"), nullptr);
    EXPECT_EQ(f.b->_get_pitCurrent(), nullptr);
    // The case walks and the next item work as before.
    EXPECT_EQ(f.c->GetItemCount(), 1);
    EXPECT_NE(f.b->StartItem("Next", "Pump"), nullptr);
    f.b->EndCase();
    EXPECT_EQ(f.c->GetItemCount(), 2);
}

TEST(CaseBuilder, FlatVariables) {
    Fixture f;
    KoItem* it = f.b->StartItem("P1", "Pump");
    KoValue* sum = f.b->StartVariable("Summary");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(it->GetVariable("Summary_CSL"), sum);
    EXPECT_EQ(it->GetVariable("Summary"), nullptr);

    KoValue* temps = f.b->StartVariable("Temps");
    f.b->UnitString("K");         // nothing open: pending, for the next entry only
    f.b->Purpose("design");       // pending, for every following entry
    f.b->ValueName("T");
    f.b->SupplementValueName("in");
    KoValue* a = f.b->AddValue(300.0, nullptr);
    KoValue* b2 = f.b->AddValue(310L, "Tout");
    temps->AssignUnits("C");
    KoValue* c = f.b->AddValue(1, nullptr);
    ASSERT_TRUE(a && b2 && c);
    EXPECT_STREQ(a->_get_szName(), "Tin");
    EXPECT_STREQ(a->_get_szUnits(), "K");
    EXPECT_STREQ(b2->_get_szName(), "Tout");
    EXPECT_EQ(b2->_get_nDataType(), kValLong);
    EXPECT_STREQ(b2->_get_szUnits(), "");    // the pending units went with the first entry
    EXPECT_STREQ(c->_get_szName(), "Tout");  // the name given stays pending
    EXPECT_STREQ(c->_get_szUnits(), "C");    // no pending units: the variable's own
    for (KoValue* v : {a, b2, c}) EXPECT_STREQ(v->_get_szPurpose(), "design");
    EXPECT_EQ(temps->_get_nSelector(), 0);

    // Inside an open value, units and purpose go to that value.
    KoValue* open = f.b->BeginValue("Open");
    f.b->UnitString("bar");
    f.b->Purpose("p");
    f.b->EndValue();
    EXPECT_STREQ(open->_get_szUnits(), "bar");
    EXPECT_STREQ(open->_get_szPurpose(), "p");

    // Keep mode: nothing is created.
    f.b->EndCase();
    it->_set_nLoadPriority(100);
    f.b->StartItem("P1", "Pump");
    EXPECT_EQ(f.b->StartVariable("Other"), nullptr);
    EXPECT_EQ(f.b->AddValue(1.0, nullptr), nullptr);
    EXPECT_EQ(it->GetVariable("Other"), nullptr);
}

TEST(CaseBuilder, PendingTextsAreCutToTheirWidth) {
    Fixture f;
    f.b->StartItem("P1", "Pump");
    f.b->StartVariable("X");
    std::string longName(300, 'n');
    f.b->ValueName(longName.c_str());
    EXPECT_EQ(std::string(f.b->_get_szPendingValueName()), std::string(255, 'n'));
    f.b->SupplementValueName("more");
    EXPECT_EQ(std::string(f.b->_get_szPendingValueName()).size(), 255u);
    // A cut never splits a UTF-8 sequence: 127 two-byte characters and one more.
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
    f.b->UnitString(wide.c_str());
    EXPECT_EQ(std::string(f.b->_get_szPendingUnits()), wide.substr(0, 254));
    f.b->Purpose(longName.c_str());
    EXPECT_EQ(std::string(f.b->_get_szPendingPurpose()).size(), 255u);
    KoValue* v = f.b->AddValue(1.0, nullptr);
    EXPECT_EQ(std::string(v->_get_szName()), std::string(255, 'n'));
}

TEST(CaseBuilder, Relations) {
    Fixture f;
    KoItem* it = f.b->StartItem("U1", "Unit");
    EXPECT_EQ(f.b->AddOutlet("S1", nullptr), 1);
    EXPECT_EQ(f.b->AddOutlet("S1", nullptr), 1);   // the flat statements keep repeats
    EXPECT_EQ(f.b->AddInlet("F1", "feed"), 1);
    EXPECT_EQ(Texts(it->GetVariable("Outlets")), (std::vector<std::string>{"S1", "S1"}));
    EXPECT_EQ(it->GetVariable("Outlets")->_get_nSelector(), 0);
    EXPECT_STREQ(it->GetVariable("Inlets")->GetSubvalueByIndex(0)->_get_szName(), "feed");

    EXPECT_EQ(f.b->SpecifyRelation("S2", "Outlets", ""), 1);
    EXPECT_EQ(f.b->SpecifyRelation("M1", "Reference_Out", "Motor"), 1);
    EXPECT_EQ(f.b->SpecifyRelation("X", "NoSuchRelation", ""), 0);
    EXPECT_EQ(Texts(it->GetVariable("Outlets")), (std::vector<std::string>{"S1", "S1", "S2"}));
    EXPECT_EQ(Texts(it->GetVariable("Reference_Out_Motor")), std::vector<std::string>{"M1"});

    // With a value open, the relation belongs to the value.
    KoValue* v = f.b->BeginValue("Port");
    EXPECT_EQ(f.b->SpecifyRelation("S3", "Outlets", ""), 1);
    EXPECT_EQ(v->GetPseudoRelationCount(), 1);
    f.b->EndValue();
}

TEST(CaseBuilder, ReclassifyingLinksFinishedItemsToTheirClass) {
    Ref<Model> model(new Model());
    std::istringstream text(
        "Classes\nclass A {\n\treports:\n\t\t\"A sheet\" \"a.rpt\" RT_SIZING;\n};\n"
        "class B {\n\treports:\n\t\t\"B sheet\" \"b.rpt\" RT_SIZING;\n};\nPhases\n*");
    ASSERT_EQ(model->StreamIn(text), 1);
    Fixture f;
    f.c->_set_pmdlThis(model.get());
    auto reportOf = [&](const char* item) {
        KoItem* it = f.c->FindByName(item);
        if (!it || it->ReportCount() != 1) return std::string("(reports: ") + (it ? std::to_string(it->ReportCount()) : "-") + ")";
        KoString who;
        it->GetReportByIndex(0)->WhoAmI(&who);
        return std::string(who.GetBuffer());
    };
    f.c->AddItem("P1", "A");
    ASSERT_NE(reportOf("P1").find("A sheet"), std::string::npos) << reportOf("P1");

    // Without the flag an existing item takes the class name read, but keeps its links.
    f.b->StartItem("P1", "B");
    f.b->EndCase();
    EXPECT_STREQ(f.c->FindByName("P1")->_get_szClassName(), "B");
    EXPECT_NE(reportOf("P1").find("A sheet"), std::string::npos) << reportOf("P1");

    // With it, every finished item is linked again to its class; new items are linked once.
    f.b->_set_bReclassifyItems(1);
    f.b->StartItem("P1", "B");
    f.b->StartItem("P2", "A");
    f.b->EndCase();
    f.b->EndCase();   // an item is finished once
    EXPECT_NE(reportOf("P1").find("B sheet"), std::string::npos) << reportOf("P1");
    EXPECT_NE(reportOf("P2").find("A sheet"), std::string::npos) << reportOf("P2");
}

// New variables are built apart and given to the item when they close: plain scalars, values with
// units, purposes or entries, and a variable still open when the next item starts, each in the
// order opened and as it was built.
TEST(CaseBuilder, NewVariablesReachTheItemInOrderAsBuilt) {
    Fixture f;
    f.b->StartItem("P1", "Pump");
    Scalar(*f.b, "a", "D", "1.5");
    Scalar(*f.b, "b", "D", "2", "m");
    Scalar(*f.b, "c", "S", "some text of a length");
    KoValue* d = f.b->BeginValue("d");
    f.b->SetValue("L", "4", "");
    d->SetPurpose("design");
    f.b->EndValue();
    f.b->BeginValue("e");
    Scalar(*f.b, "x", "L", "5");
    f.b->EndValue();
    Scalar(*f.b, "f", "C", "z");
    f.b->BeginValue("open");   // never closed: the next item ends it
    f.b->SetValue("F", "0.5", "");
    f.b->StartItem("P2", "Pump");
    Scalar(*f.b, "g", "Undefined", "");
    f.b->EndCase();

    KoItem* p1 = f.c->FindByName("P1");
    std::string names;
    p1->ValueList(names);
    EXPECT_EQ(names, "Name\r\nClassName\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\nopen\r\n");
    EXPECT_DOUBLE_EQ(p1->GetVariable("a")->GetAsDouble(), 1.5);
    EXPECT_STREQ(p1->GetVariable("b")->_get_szUnits(), "m");
    EXPECT_EQ(p1->GetVariable("c")->GetAsString(), "some text of a length");
    EXPECT_STREQ(p1->GetVariable("d")->_get_szPurpose(), "design");
    EXPECT_EQ(p1->GetVariable("d")->GetAsLong(), 4);
    ASSERT_EQ(p1->GetVariable("e")->GetSubvalueCount(), 1);
    EXPECT_EQ(p1->GetVariable("e")->GetSubvalueByName("x")->GetAsLong(), 5);
    EXPECT_EQ(p1->GetVariable("f")->_get_nDataType(), kValChar);
    EXPECT_EQ(p1->GetVariable("open")->_get_nDataType(), kValFloat);
    for (const char* name : {"a", "b", "c", "d", "e", "f", "open"}) EXPECT_STREQ(p1->GetVariable(name)->_get_szName(), name);
    KoItem* p2 = f.c->FindByName("P2");
    ASSERT_NE(p2->GetVariable("g"), nullptr);
    EXPECT_EQ(p2->GetVariable("g")->IsUndefined(), 1);
}

// Variables an item keeps as scalars, named by a load: made anew at the end in replace mode (the
// second naming in the same item merged into the first), set in place in merge mode, untouched in
// keep mode, whether what is read is a plain scalar or a value with units.
TEST(CaseBuilder, ScalarsTheItemKeepsAreReplacedMergedOrKept) {
    struct Row {
        char itemPriority;
        const char* order;   // the item's variables after the load
        double x, z;
        const char* xUnits;
    };
    const Row rows[] = {
        {10, "Name\r\nClassName\r\ny\r\nz\r\nx\r\n", 3, 2, "m"},   // replace
        {64, "Name\r\nClassName\r\nx\r\ny\r\nz\r\n", 3, 2, "m"},   // merge
        {65, "Name\r\nClassName\r\nx\r\ny\r\nz\r\n", 1, 3, ""},    // keep
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("item priority " + std::to_string(r.itemPriority));
        Fixture f;
        KoItem* it = f.c->AddItem("P1", "Pump");
        it->SetVariable("x", 1.0);
        it->SetVariable("y", 2.0);
        it->SetVariable("z", 3.0);
        ASSERT_TRUE(it->KeepsScalar("x"));
        it->_set_nLoadPriority(r.itemPriority);
        f.b->StartItem("P1", "Pump");
        Scalar(*f.b, "z", "D", "2");
        Scalar(*f.b, "x", "D", "4", "m");
        Scalar(*f.b, "x", "D", "3");   // the same block again: merged into what this load made
        f.b->EndCase();
        std::string names;
        it->ValueList(names);
        EXPECT_EQ(names, r.order);
        EXPECT_DOUBLE_EQ(it->GetVariable("x")->GetAsDouble(), r.x);
        EXPECT_STREQ(it->GetVariable("x")->_get_szUnits(), r.xUnits);
        EXPECT_DOUBLE_EQ(it->GetVariable("z")->GetAsDouble(), r.z);
        EXPECT_DOUBLE_EQ(it->GetVariable("y")->GetAsDouble(), 2);
    }
}

// A scalar being made anew when the load stops (a value text its type cannot hold) is what the
// item holds when the case ends, in its place at the end, and the class the finished item is
// given still reaches its "ClassName".
TEST(CaseBuilder, AScalarMadeAnewThatFailsEndsInTheItem) {
    Fixture f;
    KoItem* it = f.c->AddItem("P1", "Pump");
    it->SetVariable("x", 1.0);
    it->SetVariable("y", 2.0);
    f.b->_set_bReclassifyItems(1);
    f.b->StartItem("P1", "Pump");
    f.b->BeginValue("x");
    EXPECT_THROW(f.b->SetValue("D", "not a number", ""), Exception);
    f.b->EndCase();
    f.b.reset();
    std::string names;
    it->ValueList(names);
    EXPECT_EQ(names, "Name\r\nClassName\r\ny\r\nx\r\n");
    EXPECT_EQ(it->GetVariable("x")->IsUndefined(), 1);
    EXPECT_STREQ(it->GetVariable("ClassName")->FetchStringPointer(), "Pump");

    // The item's own "ClassName" made anew and left open: the class reaches it all the same.
    Fixture g;
    KoItem* p2 = g.c->AddItem("P2", "Pump");
    g.b->_set_bReclassifyItems(1);
    g.b->StartItem("P2", "Valve");
    g.b->BeginValue("ClassName");
    EXPECT_THROW(g.b->SetValue("D", "x", ""), Exception);
    g.b->EndCase();
    g.b.reset();
    p2->ValueList(names);
    EXPECT_EQ(names, "Name\r\nClassName\r\n");
    EXPECT_STREQ(p2->GetVariable("ClassName")->FetchStringPointer(), "Valve");
    EXPECT_EQ(p2->GetVariable("ClassName")->_get_nLockStatus(), 1);
}

// A load into an empty case passes over the look-up of names it has not met: an item named again
// later in the same load is still found and merged into, also past the slots of an item (more
// variables than it keeps in slots, some named twice), and a load into a case that holds items
// finds them.
TEST(CaseBuilder, ItemsAndVariablesNamedAgainInOneLoadAreFound) {
    Fixture f;
    f.b->_set_bSoleWriter(1);
    f.b->_set_nCurrentLoadPriority(64);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 200; ++i) {
            const std::string item = "I" + std::to_string(i);
            f.b->StartItem(item.c_str(), "Pump");
            for (int v = 0; v < 40; ++v) {
                const std::string name = "v" + std::to_string(v % 36);   // v0 to v3 twice
                Scalar(*f.b, name.c_str(), "L", std::to_string(1000 * round + v).c_str());
            }
        }
    }
    f.b->EndCase();
    ASSERT_EQ(f.c->GetItemCount(), 200);
    for (int i : {0, 77, 199}) {
        KoItem* it = f.c->FindByName(("I" + std::to_string(i)).c_str());
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->ValCount(), 38);   // Name, ClassName, v0 to v35
        EXPECT_EQ(it->GetVariable("v0")->GetAsLong(), 1036);
        EXPECT_EQ(it->GetVariable("v35")->GetAsLong(), 1035);
        std::string names;
        it->ValueList(names);
        EXPECT_EQ(names.rfind("Name\r\nClassName\r\nv0\r\nv1\r\n", 0), 0u) << names;
    }

    // Into a case that holds items: found, not added again.
    Ref<CaseBuilder> again(new CaseBuilder(f.c.get()));
    again->_set_bSoleWriter(1);
    again->StartItem("I5", "Pump");
    Scalar(*again, "w", "S", "x");
    again->StartItem("J1", "Pump");
    again->EndCase();
    EXPECT_EQ(f.c->GetItemCount(), 201);
    EXPECT_STREQ(f.c->FindByName("I5")->GetVariable("w")->FetchStringPointer(), "x");
}

// A plain scalar put in one call ends as the three calls leave it: a new variable, one the item
// has (each load priority), one named again, a text its type cannot hold, and with a value open.
TEST(CaseBuilder, AScalarInOneCallIsTheSameAsOpenSetAndClose) {
    auto record = [](KoItem* item) {
        std::ostringstream out;
        out << *item;
        return out.str();
    };
    for (char priority : {10, 64, 65}) {
        SCOPED_TRACE("item priority " + std::to_string(priority));
        std::string records[2];
        for (int way = 0; way < 2; ++way) {
            Fixture f;
            KoItem* it = f.c->AddItem("P1", "Pump");
            it->SetVariable("x", 1.0);
            it->AddVariable("u", nullptr)->Set(2.0);
            it->GetVariable("u")->AssignUnits("m");
            it->_set_nLoadPriority(priority);
            auto put = [&](const char* name, const char* type, const char* text) {
                if (way == 1) {
                    f.b->SetScalarVariable(name, type, text);
                    return;
                }
                f.b->BeginValue(name);
                f.b->SetValue(type, text, nullptr);
                f.b->EndValue();
            };
            f.b->StartItem("P1", "Pump");
            put("x", "D", "3");
            put("u", "L", "4");
            put("n", "S", "text");
            put("c", "C", "q");
            put("n", "D", "5");   // merged into, in its place
            put("e", "D", "");
            put("", "D", "1");
            f.b->BeginValue("open");
            put("inner", "S", "in");
            f.b->EndValue();
            f.b->StartItem("P2", "Pump");
            put("a", "N", "7");
            EXPECT_THROW(put("bad", "D", "not a number"), Exception);
            f.b->EndCase();
            f.b.reset();
            records[way] = record(it) + record(f.c->FindByName("P2"));
        }
        EXPECT_EQ(records[0], records[1]);
    }
}
