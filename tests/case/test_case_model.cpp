// What a case does with its class model: summary items, class reports, default instances,
// classes not saved in a case, and records read with the model bound.
#include "base/internal/ByteStream.h"
#include "base/internal/ChangeGeneration.h"
#include <korvane/Case.h>
#include "CaseTestSupport.h"
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using case_test::Entries;
using case_test::Names;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

void AddReport(Model& m, const char* cls, const char* name, const char* title, short type) {
    KoString n(name), t(title);
    ASSERT_EQ(m.AddClassReport(cls, &n, &t, type, 0, 1, 0), 1);
}

// Pump derives from Base. Pump is summarised by Ghost (no such class: no item can be had), by
// Totals (default instance AllTotals) and by Flows (default instance: the class name).
// Base has the reports Duty and Curve; Pump its own Duty, which replaces Base's, and a general
// report, which items never get.
Ref<Model> PlantModel() {
    Ref<Model> m(new Model);
    for (const char* cls : {"Base", "Pump", "Totals", "Flows", "Valve"}) m->AddClass(cls);
    m->CreateInheritanceRelation("Base", "Pump");
    m->AddSummarizer("Pump", "Ghost");
    m->AddSummarizer("Pump", "Totals");
    m->AddSummarizer("Pump", "Flows");
    m->SetDefaultInstanceName("Totals", "AllTotals");
    AddReport(*m, "Base", "base.rpt", "Duty", kReportBasis);
    AddReport(*m, "Base", "curve.rpt", "Curve", kReportSizing);
    AddReport(*m, "Pump", "pump.rpt", "Duty", kReportBasis);
    AddReport(*m, "Pump", "general.rpt", "All", kReportGeneral);
    return m;
}

// Name, title and type of each report of the item, in order.
std::vector<std::string> Reports(KoItem* item) {
    std::vector<std::string> out;
    for (long i = 0; i < item->ReportCount(); ++i) {
        ItemReport* r = item->GetReportByIndex(i);
        out.push_back(std::string(r->_get_szName()) + "|" + r->_get_strTableTitle().str() + "|" +
                      std::to_string(r->_get_nReportType()));
    }
    return out;
}

} // namespace

TEST(CaseSummary, SummaryItemsAreCreatedOnceAndListEachItemOnce) {
    Ref<Model> m = PlantModel();
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    EXPECT_EQ(m->_get_nRefCount(), 2);

    KoItem* p1 = c->AddItem("P1", "Pump");
    EXPECT_EQ(Sorted(Names(*c)), (std::vector<std::string>{"AllTotals", "Flows", "P1"}));
    KoItem* totals = c->FindByName("AllTotals");
    KoItem* flows = c->FindByName("Flows");
    ASSERT_NE(totals, nullptr);
    ASSERT_NE(flows, nullptr);
    EXPECT_STREQ(totals->_get_szClassName(), "Totals");
    EXPECT_STREQ(flows->_get_szClassName(), "Flows");
    EXPECT_EQ(totals->_get_bIsTemporary(), 1);
    EXPECT_EQ(flows->_get_bIsTemporary(), 1);
    EXPECT_EQ(p1->_get_bIsTemporary(), 0);
    EXPECT_EQ(totals->_get_nRefCount(), 1);
    EXPECT_EQ(Entries(totals, "Summary"), std::vector<std::string>{"P1"});
    EXPECT_EQ(Entries(flows, "Summary"), std::vector<std::string>{"P1"});
    EXPECT_EQ(Entries(p1, "Summarizer"), (std::vector<std::string>{"AllTotals", "Flows"}));

    KoItem* p2 = c->AddItem("P2", "Pump");
    EXPECT_EQ(c->GetItemCount(), 4);
    EXPECT_EQ(Entries(totals, "Summary"), (std::vector<std::string>{"P1", "P2"}));

    // Linking again (reclassifying to the same class) lists nobody twice.
    c->ReClassifyItem(p1, "Pump");
    EXPECT_EQ(Sorted(Entries(totals, "Summary")), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(Sorted(Entries(p1, "Summarizer")), (std::vector<std::string>{"AllTotals", "Flows"}));

    // Renaming moves the item's entry in every summary.
    KoString newName("P9");
    c->RenameItem(p1, &newName);
    EXPECT_EQ(Sorted(Entries(totals, "Summary")), (std::vector<std::string>{"P2", "P9"}));
    EXPECT_EQ(Sorted(Entries(flows, "Summary")), (std::vector<std::string>{"P2", "P9"}));
    EXPECT_EQ(Sorted(Entries(p1, "Summarizer")), (std::vector<std::string>{"AllTotals", "Flows"}));

    // Reclassifying to a class without summaries takes the item out of them.
    c->ReClassifyItem(p1, "Valve");
    EXPECT_EQ(Entries(totals, "Summary"), std::vector<std::string>{"P2"});
    EXPECT_EQ(Entries(flows, "Summary"), std::vector<std::string>{"P2"});
    EXPECT_TRUE(Entries(p1, "Summarizer").empty());

    // The summary walk of an item and of a class: each summary item once, Ghost passed over.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "by item" : "by class");
        std::vector<KoItem*> walked;
        KoItem* s = form == 0 ? c->GetSummaryItem(p2) : c->GetSummaryItem("Pump");
        for (; s; s = form == 0 ? c->GetNextSummaryItem(p2) : c->GetNextSummaryItem("Pump")) walked.push_back(s);
        EXPECT_EQ(walked, (std::vector<KoItem*>{totals, flows}));
    }
    EXPECT_EQ(c->GetSummaryItem("Valve"), nullptr);
    EXPECT_EQ(c->GetNextSummaryItem("Nothing"), nullptr);
    EXPECT_EQ(c->GetItemCount(), 4);

    Ref<Case> bare(new Case);
    EXPECT_EQ(bare->GetSummaryItem(p2), nullptr);
}

TEST(CaseSummary, AnItemNamedLikeTheSummaryClassPlaysItsRole) {
    Ref<Model> m = PlantModel();
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    KoItem* named = c->AddItem("Totals", "Valve");
    KoItem* p1 = c->AddItem("P1", "Pump");
    EXPECT_EQ(c->FindByName("AllTotals"), nullptr);
    EXPECT_EQ(Entries(named, "Summary"), std::vector<std::string>{"P1"});
    EXPECT_EQ(Entries(p1, "Summarizer"), (std::vector<std::string>{"Totals", "Flows"}));
}

TEST(CaseReports, ReportsOfTheClassAndItsAncestorsAreAttached) {
    Ref<Model> m = PlantModel();
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    KoItem* p1 = c->AddItem("P1", "Pump");
    // Base's Duty is replaced by Pump's own; the general report is not attached.
    const std::vector<std::string> expected{"curve.rpt|Curve|4096", "pump.rpt|Duty|1024"};
    EXPECT_EQ(Sorted(Reports(p1)), expected);
    EXPECT_EQ(p1->GetRelatedNodeCount(kRelReports | kReportBasis, nullptr), 1);

    KoString name("P2");
    c->RenameItem(p1, &name);
    EXPECT_EQ(Sorted(Reports(p1)), expected);   // attached anew, not twice
    c->ReClassifyItem(p1, "Base");
    EXPECT_EQ(Sorted(Reports(p1)), (std::vector<std::string>{"base.rpt|Duty|1024", "curve.rpt|Curve|4096"}));
    c->ReClassifyItem(p1, "Valve");
    EXPECT_TRUE(Reports(p1).empty());

    // Without linking, nothing is attached.
    KoItem* quiet = c->AddItem("Q", "Pump", 0, 1);
    EXPECT_TRUE(Reports(quiet).empty());
    EXPECT_TRUE(Entries(quiet, "Summarizer").empty());
}

// What linking takes from the model is kept per class: a change to the model, to its root data
// path or to the case's model reaches the next item linked, and an item that excludes an
// ancestor of its own is linked without that ancestor's reports and summaries.
TEST(CaseReports, LinkingFollowsModelChangesAndAnItemsOwnExclusions) {
    Ref<Model> m = PlantModel();
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    c->AddItem("P1", "Pump");
    AddReport(*m, "Base", "noise.rpt", "Noise", kReportSizing);
    m->AddSummarizer("Pump", "Valve");
    m->SetDefaultInstanceName("Valve", "AllValves");
    KoItem* p2 = c->AddItem("P2", "Pump");
    EXPECT_EQ(Sorted(Reports(p2)),
              (std::vector<std::string>{"curve.rpt|Curve|4096", "noise.rpt|Noise|4096", "pump.rpt|Duty|1024"}));
    EXPECT_EQ(Entries(p2, "Summarizer"), (std::vector<std::string>{"AllTotals", "Flows", "AllValves"}));

    // A report stored with a relative path is resolved against the root data path.
    AddReport(*m, "Pump", ".\\sheets\\p.rpt", "Sheet", kReportSizing);
    m->_set_strRootDataPath("/data/one");
    KoItem* p3 = c->AddItem("P3", "Pump");
    m->_set_strRootDataPath("/data/two");
    KoItem* p3b = c->AddItem("P3b", "Pump");
    auto sheet = [](KoItem* item) {
        for (const std::string& r : Reports(item))
            if (r.find("|Sheet|") != std::string::npos) return r;
        return std::string();
    };
    EXPECT_NE(sheet(p3).find("one"), std::string::npos) << sheet(p3);
    EXPECT_NE(sheet(p3b).find("two"), std::string::npos) << sheet(p3b);

    Ref<Model> other(new Model);
    other->AddClass("Pump");
    c->_set_pmdlThis(other.get());
    KoItem* p4 = c->AddItem("P4", "Pump");
    EXPECT_TRUE(Reports(p4).empty());
    EXPECT_TRUE(Entries(p4, "Summarizer").empty());

    c->_set_pmdlThis(m.get());
    Ref<KoItem> lone(new KoItem("P5", "Pump"));
    lone->AddVariable("ExcludedAncestors", nullptr)->AddSubvalue("Base");
    c->Add(lone.get(), 0);
    // Pump's own reports only: Base's Curve and Noise are excluded with Base.
    EXPECT_EQ(Sorted(Reports(lone.get())),
              (std::vector<std::string>{"/data/two\\sheets\\p.rpt|Sheet|4096", "pump.rpt|Duty|1024"}));
}

TEST(CaseModel, ClearCreatesTheDefaultInstances) {
    Ref<Model> m(new Model);
    m->AddClass("Plant");
    m->AddClass("Pump");
    m->SetDefaultInstanceName("Plant", "ThePlant");
    m->SetCreateDefaultInstance("Plant", 1);
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    c->AddItem("P1", "Pump");
    EXPECT_EQ(c->GetItemCount(), 1);   // binding a model creates nothing

    c->Clear(true);
    EXPECT_EQ(Names(*c), std::vector<std::string>{"ThePlant"});
    EXPECT_STREQ(c->FindByName("ThePlant")->_get_szClassName(), "Plant");
    EXPECT_EQ(c->_get_nXACT(), 1);
    c->Clear(false);
    EXPECT_EQ(Names(*c), std::vector<std::string>{"ThePlant"});
    EXPECT_EQ(c->_get_nXACT(), 1);

    // A default instance that an earlier one already made as its summary item is not made twice.
    m->AddClass("Sum");
    m->SetDefaultInstanceName("Sum", "AllSum");
    m->SetCreateDefaultInstance("Sum", 1);
    m->AddSummarizer("Plant", "Sum");
    c->Clear(true);
    EXPECT_EQ(Sorted(Names(*c)), (std::vector<std::string>{"AllSum", "ThePlant"}));
    EXPECT_EQ(Entries(c->FindByName("AllSum"), "Summary"), std::vector<std::string>{"ThePlant"});
}

TEST(CaseModel, ItemsOfClassesNotSavedInACaseAreTemporary) {
    Ref<Model> m(new Model);
    m->AddClass("Scratch");
    m->AddClass("Pump");
    m->SetDontSaveInCase("Scratch", 1);
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    EXPECT_EQ(c->AddItem("X", "Scratch")->_get_bIsTemporary(), 1);
    EXPECT_EQ(c->AddItem("Y", "Pump")->_get_bIsTemporary(), 0);
    // Rebinding gives the old model back.
    Ref<Model> other(new Model);
    c->_set_pmdlThis(other.get());
    EXPECT_EQ(m->_get_nRefCount(), 1);
    c->_set_pmdlThis(nullptr);
    EXPECT_EQ(other->_get_nRefCount(), 1);
}

TEST(CaseModel, RoundTripWithTheModelBoundKeepsOneSetOfSummaryItems) {
    Ref<Model> m = PlantModel();
    Ref<Case> original(new Case);
    original->_set_pmdlThis(m.get());
    original->AddItem("P1", "Pump");
    original->AddItem("P2", "Pump")->InternVariable("Flow")->Set(4.0);
    std::ostringstream out;
    original->StreamOut(out);

    Ref<Case> copy(new Case);
    copy->_set_pmdlThis(m.get());
    std::istringstream in(out.str());
    ASSERT_EQ(copy->StreamIn(in), 1);
    EXPECT_EQ(copy->_get_nXACT(), 1);
    EXPECT_EQ(Sorted(Names(*copy)), Sorted(Names(*original)));
    for (KoItem* it = original->GetFirstItem(); it; it = original->GetNextItem()) {
        SCOPED_TRACE(it->_get_szName());
        KoItem* twin = copy->FindByName(it->_get_szName());
        ASSERT_NE(twin, nullptr);
        EXPECT_STREQ(twin->_get_szClassName(), it->_get_szClassName());
        std::vector<std::string> mine, theirs;
        for (KoValue* v = it->GetFirstValue(); v; v = it->GetNextValue()) mine.push_back(v->GetPath());
        for (KoValue* v = twin->GetFirstValue(); v; v = twin->GetNextValue()) theirs.push_back(v->GetPath());
        EXPECT_EQ(Sorted(mine), Sorted(theirs));
    }
    EXPECT_EQ(Sorted(Entries(copy->FindByName("AllTotals"), "Summary")), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_DOUBLE_EQ(copy->FindByName("P2")->GetVariable("Flow")->GetAsDouble(), 4.0);
}

TEST(CaseModel, VersionZeroItemsJoinAsUnknownTypeBeforeTheirRecordSetsTheClass) {
    Ref<Model> m(new Model);
    m->AddClass("UnknownType");
    m->AddClass("Pump");
    AddReport(*m, "UnknownType", "u.rpt", "Unknown", kReportOutput);
    Ref<KoItem> a(new KoItem("A", "Pump"));
    std::ostringstream out;
    bytestream::WriteU8(out, 0xFF);
    bytestream::WriteU8(out, 0);
    bytestream::WriteText(out, "old");
    bytestream::WriteU32(out, 1);
    bytestream::WriteU32(out, 0);
    bytestream::WriteU32(out, 0);
    bytestream::WriteText(out, "A");
    out << *a;

    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    std::istringstream in(out.str());
    ASSERT_EQ(c->StreamIn(in), 1);
    KoItem* read = c->FindByName("A");
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->_get_szClassName(), "Pump");
    EXPECT_EQ(Reports(read), std::vector<std::string>{"u.rpt|Unknown|512"});
}

// Only model data moves the change count that the model's caches watch: lists written into the
// items of a case leave it, any change below a class's variables moves it, also for a tree made
// first and given to the class afterwards.
TEST(CaseModel, OnlyModelDataMovesTheChangeCount) {
    Ref<Model> m = PlantModel();
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    KoItem* p1 = c->AddItem("P1", "Pump");
    const unsigned long before = ChangeGeneration::Current();
    KoValue* list = p1->AddVariable("Ports", nullptr);
    list->AddSubvalue("in")->_set_szName("first");
    list->AddSubvalue(2.5, "second")->Set(3.5);
    list->DeleteSubvalueByIndex(0);
    EXPECT_EQ(ChangeGeneration::Current(), before);

    KoItem* meta = m->GetMetaItem("Pump");
    ASSERT_NE(meta, nullptr);
    Ref<KoValue> tree(new KoValue);
    KoValue* leaf = tree->AddSubvalue("a", "leaf");
    EXPECT_EQ(ChangeGeneration::Current(), before);
    meta->AddVariable("Extra", tree.get());
    EXPECT_TRUE(leaf->_get_bModelData());
    unsigned long now = ChangeGeneration::Current();
    EXPECT_GT(now, before);
    leaf->_set_szName("renamed");
    EXPECT_GT(ChangeGeneration::Current(), now);
    now = ChangeGeneration::Current();
    tree->AddSubvalue(1.0, "more")->Set(2.0);
    EXPECT_GT(ChangeGeneration::Current(), now);
    EXPECT_TRUE(tree->GetSubvalueByName("more")->_get_bModelData());
}
