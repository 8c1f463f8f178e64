/*
 * Checks the class attributes that a Model keeps on each class's meta item. These are summarizer
 * lists found along the base chain, the CreateDefaultInstance and DontSaveInCase flags, default
 * instance names, comments, reports filed by kind, phase groups with their iteration, and the map
 * sets of methods held in the data map. Most tests build their own Model, while the ChainModel
 * fixture supplies A ← B ← C plus the unrelated X for lookups that walk ancestors. Many checks
 * read both the Model accessor and the meta item variable behind it, so they fix the stored form
 * as well as the answer. Absent classes, null pointers, out-of-range indexes and over-long texts
 * are tried alongside the normal paths.
 */
#include <korvane/model.h>

#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/MapRes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;

namespace {

// A ← B ← C, plus the unrelated X.
class ChainModel : public ::testing::Test {
protected:
    // The base class is named first: B gets A as its base and C gets B. X gets no relation, so it
    // has no ancestors.
    void SetUp() override {
        for (const char* c : {"A", "B", "C", "X"}) m.AddClass(c);
        m.CreateInheritanceRelation("A", "B");
        m.CreateInheritanceRelation("B", "C");
    }
    Model m;
};

// Calls GetSummaryItemName once, then GetNextSummaryItemName until it yields null. The cap of 10
// names keeps the loop finite if the iteration never ends.
std::vector<std::string> Summarizers(Model& m, const char* cls) {
    std::vector<std::string> out;
    for (const char* s = m.GetSummaryItemName(cls); s && out.size() < 10; s = m.GetNextSummaryItemName(cls))
        out.push_back(s);
    return out;
}

} // namespace

// ============================================================================ summarizers

TEST_F(ChainModel, SummarizersComeFromTheNearestClassThatHasThem) {
    m.AddSummarizer("A", "SA");
    m.AddSummarizer("B", "S1");
    m.AddSummarizer("B", "S2");
    // C has no list of its own, so the nearest ancestor with one, B, supplies S1 and S2 in the
    // order added. A's SA is not appended.
    EXPECT_EQ(Summarizers(m, "C"), (std::vector<std::string>{"S1", "S2"}));
    std::string joined;
    m.GetSummarizers("C", joined);
    // The string form joins the same names with ", ".
    EXPECT_EQ(joined, "S1, S2");
    char buf[64];
    // X has neither its own list nor an ancestor, so the char-buffer form writes an empty string.
    m.GetSummarizers("X", buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(m.GetSummaryItemName("Nowhere"), nullptr);

    // Deleting every summarizer of B leaves an empty list that still hides A's.
    m.DeleteSummarizer("B", "S1");
    m.DeleteSummarizer("B", "S2");
    EXPECT_EQ(m.GetSummaryItemName("C"), nullptr);
    EXPECT_EQ(m.GetSummaryItemName("B"), nullptr);
    // A keeps its own list, so only lookups that start at B or below it are hidden.
    EXPECT_STREQ(m.GetSummaryItemName("A"), "SA");

    // Both create an absent class (implicitly: it is no declared class).
    m.AddSummarizer("Fresh", "S");
    m.DeleteSummarizer("Other", "S");
    // Both names count as valid classes afterwards, yet the class list leaves Fresh out.
    EXPECT_EQ(m.IsValidClassName("Fresh"), 1);
    EXPECT_EQ(m.IsValidClassName("Other"), 1);
    std::string classes;
    m.GetClassList(classes);
    EXPECT_EQ(classes.find("Fresh"), std::string::npos);
}

TEST_F(ChainModel, ItemSummarizerLookupSkipsExcludedAncestors) {
    m.AddSummarizer("A", "SA");
    m.AddSummarizer("B", "SB");
    Ref<KoItem> item(new KoItem("c1", "C"));
    // For item c1 of class C the walk starts at C, which has no list, and stops at B.
    EXPECT_STREQ(m.GetSummaryItemName(item.get()), "SB");
    // An excluded class is skipped and not walked through, so A lies beyond reach too.
    item->AddVariable("ExcludedAncestors", nullptr)->AddSubvalue("B");
    EXPECT_EQ(m.GetSummaryItemName(item.get()), nullptr);
    EXPECT_STREQ(m.GetSummaryItemName("C"), "SB");   // the class form knows no exclusions
    // The class's own list wins over exclusions of ancestors.
    m.AddSummarizer("C", "SC");
    EXPECT_STREQ(m.GetSummaryItemName(item.get()), "SC");
    // A null item yields null rather than failing.
    EXPECT_EQ(m.GetSummaryItemName(static_cast<KoItem*>(nullptr)), nullptr);
}

// ============================================================================ other attributes

TEST(ClassAttributes, AbsentClassesAreAnsweredAndNeverCreated) {
    Model m;
    // For an absent class, GetCreateDefaultInstance answers 1 while a null name answers 0.
    // GetDontSaveInCase answers 0, and the default name is null.
    EXPECT_EQ(m.GetCreateDefaultInstance("Ghost"), 1);
    EXPECT_EQ(m.GetCreateDefaultInstance(nullptr), 0);
    EXPECT_EQ(m.GetDontSaveInCase("Ghost"), 0);
    EXPECT_EQ(m.GetDefaultInstanceName("Ghost"), nullptr);
    // None of these setters creates the class, so Ghost is still not valid afterwards.
    m.SetDefaultInstanceName("Ghost", "g1");
    m.SetCreateDefaultInstance("Ghost", 1);
    m.SetDontSaveInCase("Ghost", 1);
    EXPECT_EQ(m.IsValidClassName("Ghost"), 0);
}

TEST(ClassAttributes, FlagsExistOnlyWhileSet) {
    Model m;
    m.AddClass("Pump");
    KoItem* mi = m.GetMetaItem("Pump");
    // Pointers to member functions let both flags run the same sequence, and each entry names the
    // meta item variable behind its flag.
    struct {
        const char* variable;
        void (Model::*set)(const char*, short);
        short (Model::*get)(const char*);
    } flags[] = {
        {"CreateDefaultInstance", &Model::SetCreateDefaultInstance, &Model::GetCreateDefaultInstance},
        {"DontSaveInCase", &Model::SetDontSaveInCase, &Model::GetDontSaveInCase},
    };
    // Each flag starts at 0 and goes to 1 with a variable holding 1. It then goes back to 0.
    for (const auto& f : flags) {
        SCOPED_TRACE(f.variable);
        EXPECT_EQ((m.*f.get)("Pump"), 0);
        (m.*f.set)("Pump", 1);
        EXPECT_EQ((m.*f.get)("Pump"), 1);
        ASSERT_NE(mi->GetVariable(f.variable), nullptr);
        EXPECT_EQ(mi->GetVariable(f.variable)->GetAsShort(), 1);
        (m.*f.set)("Pump", 0);
        EXPECT_EQ((m.*f.get)("Pump"), 0);
        // Setting a flag to 0 removes its variable instead of storing 0.
        EXPECT_EQ(mi->GetVariable(f.variable), nullptr);
    }
}

TEST(ClassAttributes, DefaultInstanceNameFallsBackToTheClassName) {
    Model m;
    m.AddClass("Pump");
    const char* cls = "Pump";
    // With no name set, the very pointer passed in comes back, hence the pointer comparison with
    // cls. AddClass has already created DefaultInstanceName as an empty string.
    EXPECT_EQ(m.GetDefaultInstanceName(cls), cls);
    KoValue* v = m.GetMetaItem("Pump")->GetVariable("DefaultInstanceName");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetAsString(), "");
    m.SetDefaultInstanceName("Pump", "P-100");
    EXPECT_STREQ(m.GetDefaultInstanceName("Pump"), "P-100");
    // Setting "" brings back the fallback to the class name.
    m.SetDefaultInstanceName("Pump", "");
    EXPECT_EQ(m.GetDefaultInstanceName(cls), cls);
}

TEST(ClassAttributes, CommentsAreStringsOnly) {
    Model m;
    m.AddClassComment("Pump", "moves liquid");   // creates the class
    KoItem* mi = m.GetMetaItem("Pump");
    ASSERT_NE(mi, nullptr);
    // The buffer starts as "stale" to show that MITGetComment overwrites it.
    char buf[64] = "stale";
    Model::MITGetComment(mi, buf);
    EXPECT_STREQ(buf, "moves liquid");
    Model::MITSetComment(mi, "second");
    std::string text;
    Model::MITGetComment(mi, text);
    EXPECT_EQ(text, "second");
    // A comment that is not a string gives "".
    mi->GetVariable("Comment")->Set(42L);
    Model::MITGetComment(mi, buf);
    EXPECT_STREQ(buf, "");
    // A null meta item is ignored by the setter, and the getter gives "".
    Model::MITSetComment(nullptr, "x");
    Model::MITGetComment(nullptr, buf);
    EXPECT_STREQ(buf, "");
}

// ============================================================================ reports

TEST(ClassReports, CountsAndIndexesRunAcrossKindsInTheirOrder) {
    Model m;
    m.AddClass("Pump");
    KoString n1("b1.rpt"), d1("Basis one"), n2("b2.rpt"), d2("Basis two"), n3("o.rpt"), d3("Output one");
    // After name and description come the report type, override, status and a table value. The
    // table value of 4 is read back further down.
    EXPECT_EQ(m.AddClassReport("Pump", &n1, &d1, 1024, 1, 1, 4), 1);
    EXPECT_EQ(m.AddClassReport("Pump", &n3, &d3, 512, 0, 1, -1), 1);
    EXPECT_EQ(m.AddClassReport("Pump", &n2, &d2, 1024, 0, 1, -1), 1);
    // Added as Basis, Output, Basis, the reports are still indexed kind by kind. Here Basis comes
    // first (b1, b2), then Output (o), each kind in the order its reports were added.
    EXPECT_EQ(m.GetClassReportCount("Pump"), 3);

    struct {
        short index;
        const char* name;
        const char* description;
        short type;
    } expected[] = {{0, "b1.rpt", "Basis one", 1024}, {1, "b2.rpt", "Basis two", 1024}, {2, "o.rpt", "Output one", 512}};
    for (const auto& e : expected) {
        KoString name, description;
        // Starting at -7 shows whether the out-parameter was written.
        short type = -7;
        EXPECT_EQ(m.GetClassReport("Pump", e.index, &name, &description, &type, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(name, e.name) << e.index;
        EXPECT_EQ(description, e.description) << e.index;
        EXPECT_EQ(type, e.type) << e.index;
    }
    short table = 0;
    // Null out-parameters are skipped, so only the table value is filled: the 4 passed with
    // b1.rpt.
    m.GetClassReport("Pump", 0, nullptr, nullptr, nullptr, nullptr, nullptr, &table);
    EXPECT_EQ(table, 4);

    // Beyond the end (and below 0): 1, nothing filled.
    for (short index : {3, -1}) {
        KoString name("untouched");
        short type = -7;
        // An index of 3 or -1 still returns 1 but leaves every out-parameter as it was.
        EXPECT_EQ(m.GetClassReport("Pump", index, &name, nullptr, &type, nullptr, nullptr, &table), 1);
        EXPECT_EQ(name, "untouched");
        EXPECT_EQ(type, -7);
    }
    // Absent class: 0; a class without reports: count 0, get 1.
    EXPECT_EQ(m.GetClassReport("Ghost", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m.GetClassReportCount("Ghost"), 0);
    m.AddClass("Valve");
    EXPECT_EQ(m.GetClassReportCount("Valve"), 0);
    // Valve has no reports, yet GetClassReport returns 1, as it does for Pump's out-of-range
    // indexes.
    EXPECT_EQ(m.GetClassReport("Valve", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

    // A second report with a description already used in its kind overwrites the first.
    KoString n4("b1-new.rpt");
    // Same kind (1024) and same description "Basis one" as b1.rpt, so that entry is replaced. The
    // count stays 3, and index 0 now names b1-new.rpt.
    m.AddClassReport("Pump", &n4, &d1, 1024, 0, 0, 0);
    EXPECT_EQ(m.GetClassReportCount("Pump"), 3);
    KoString name;
    m.GetClassReport("Pump", 0, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(name, "b1-new.rpt");
}

TEST(ClassReports, KindsOverrideAndStatusTexts) {
    Model m;
    m.AddClass("Pump");
    KoString name("r.rpt");
    KoString absent("x");
    // Unlike AddSummarizer, adding a report to an absent class returns 0 and creates no class.
    EXPECT_EQ(m.AddClassReport("Ghost", &name, &absent, 512, 0, 1, 0), 0);
    EXPECT_EQ(m.IsValidClassName("Ghost"), 0);

    // Each row gives a report type, the kind it is filed under, an override code and its stored
    // text, and a status and its text. Types 16384 and 99 both land in Unknown, override 7 reads
    // like 0, and status 5 reads like 1.
    struct {
        short type;
        const char* kind;
        short override;
        const char* overrideText;
        short status;
        const char* statusText;
    } cases[] = {
        {512, "Output", 1, "EXTENDS BASE: Call ancestor, then this", 1, "Enabled for instances of this class"},
        {1024, "Basis", -1, "PRECEDES BASE: Call this, then ancestor", 0, "Disabled for instances of this class"},
        {2048, "Selection", 0, "OVERRIDES BASE: Call this, not ancestor", 5, "Enabled for instances of this class"},
        {4096, "Sizing", 7, "OVERRIDES BASE: Call this, not ancestor", 1, "Enabled for instances of this class"},
        {8192, "Design", 1, "EXTENDS BASE: Call ancestor, then this", 1, "Enabled for instances of this class"},
        {16384, "Unknown", 1, "EXTENDS BASE: Call ancestor, then this", 1, "Enabled for instances of this class"},
        {99, "Unknown", 1, "EXTENDS BASE: Call ancestor, then this", 1, "Enabled for instances of this class"},
    };
    KoValue* reports = nullptr;
    for (const auto& c : cases) {
        // Every row gets its own description, so no row replaces another even though all share the
        // name r.rpt.
        KoString description(std::string("report ") + std::to_string(c.type));
        ASSERT_EQ(m.AddClassReport("Pump", &name, &description, c.type, c.override, c.status, 2), 1);
        reports = m.GetMetaItem("Pump")->GetVariable("Reports");
        ASSERT_NE(reports, nullptr);
        KoValue* kind = reports->GetSubvalueByName(c.kind);
        ASSERT_NE(kind, nullptr) << c.type;
        KoValue* report = kind->GetSubvalueByName(description.GetBuffer());
        ASSERT_NE(report, nullptr) << c.type;
        EXPECT_EQ(report->GetSubvalueByName("OverrideType")->GetAsString(), c.overrideText) << c.type;
        EXPECT_EQ(report->GetSubvalueByName("Status")->GetAsString(), c.statusText) << c.type;
        EXPECT_EQ(report->GetSubvalueByName("ReportType")->GetAsShort(), c.type);
        EXPECT_EQ(report->GetSubvalueByName("Name")->GetAsString(), "r.rpt");
    }
    // Seven rows give six kinds because types 16384 and 99 share Unknown, which therefore holds 2
    // reports.
    EXPECT_EQ(reports->GetSubvalueCount(), 6);
    EXPECT_EQ(reports->GetSubvalueByName("Unknown")->GetSubvalueCount(), 2);
}

TEST(ClassReports, RelativeNamesAreResolvedAgainstTheRootDataPath) {
    Model m;
    m.AddClass("Pump");
    m._set_strRootDataPath("C:\\data");
    struct {
        const char* stored;
        const char* read;
    } cases[] = {
        {".\\reports\\sizing.rpt", "C:\\data\\reports\\sizing.rpt"},
        {"./reports/sizing.rpt", "C:\\data\\reports\\sizing.rpt"},
        {"D:/lib/pump.rpt", "D:\\lib\\pump.rpt"},
        {"pump.rpt", "pump.rpt"},
    };
    for (const auto& c : cases) {
        KoString name(c.stored), description("Sizing sheet");
        // The description is the same every time, so each add replaces the single Sizing entry,
        // and index 0 always reads the latest name.
        m.AddClassReport("Pump", &name, &description, 4096, 0, 1, 0);
        KoString read;
        m.GetClassReport("Pump", 0, &read, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(read, c.read) << c.stored;
    }
}

TEST(ClassReports, FindOutputReport) {
    Model m;
    m.AddClass("Pump");
    char out[64] = "stale";
    // Without a Reports variable the result is 0, and the "stale" buffer is cleared.
    EXPECT_EQ(m.FindOutputReport("Pump", "Summary", out), 0);   // no "Reports"
    EXPECT_STREQ(out, "");
    KoString n("basis.rpt"), d("Summary");
    m.AddClassReport("Pump", &n, &d, 1024, 0, 1, 0);
    // A Basis report with that description exists, but only the Output kind is searched.
    EXPECT_EQ(m.FindOutputReport("Pump", "Summary", out), 0);   // no kind "Output"
    KoString on("out\\summary.rpt");
    m.AddClassReport("Pump", &on, &d, 512, 0, 1, 0);
    // Found: the result is 1 and the stored name comes back as stored.
    EXPECT_EQ(m.FindOutputReport("Pump", "Summary", out), 1);
    EXPECT_STREQ(out, "out\\summary.rpt");
    std::string name = "stale";
    // An Output kind without the description still returns 1 and gives an empty name. Only the
    // absent class below returns 0.
    EXPECT_EQ(m.FindOutputReport("Pump", "Other", name), 1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(m.FindOutputReport("Ghost", "Summary", name), 0);
}

// ============================================================================ phases

namespace {
// What a host gets stepping through the phases, stopping at the first NextPhase that yields none.
std::vector<std::string> Iterate(Model& m) {
    // Besides the first empty NextPhase, the loop also stops when no group remains or after 20
    // phases, so a runaway iteration still ends. Passing 1 advances to the next phase.
    std::vector<std::string> seen;
    m.ResetPhaseIteration();
    std::string phase;
    while (m.PhaseGroupsRemain() && m.NextPhase(phase, 1) && seen.size() < 20) seen.push_back(phase);
    return seen;
}
} // namespace

TEST(Phases, AddingCreatesTheGroupsUpToTheOneNamed) {
    Model m;
    m.AddPhase("Ignored", -1);
    // The reserved class and its list come into being; no group and no phase is recorded.
    ASSERT_NE(m.GetMetaItem("GeneralModelData"), nullptr);
    EXPECT_EQ(m.GetMetaItem("GeneralModelData")->GetVariable("PhaseList")->GetSubvalueCount(), 0);
    std::string list = "stale";
    // With no phases, GetPhaseList still returns 1 and writes "".
    EXPECT_EQ(m.GetPhaseList(list), 1);
    EXPECT_EQ(list, "");

    // Adding to group 2 creates groups 0, 1 and 2, leaves the first two empty, and puts Heat in
    // group 2.
    m.AddPhase("Heat", 2);
    KoValue* groups = m.GetMetaItem("GeneralModelData")->GetVariable("PhaseList");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->GetSubvalueCount(), 3);
    EXPECT_EQ(groups->GetSubvalueByIndex(0)->GetSubvalueCount(), 0);
    EXPECT_EQ(groups->GetSubvalueByIndex(2)->GetSubvalueCount(), 1);
    char buf[64];
    m.GetPhaseList(buf);
    // Each phase is followed by "\r\n".
    EXPECT_STREQ(buf, "Heat\r\n");

    m.AddPhase("Design", 0);
    m.AddPhase("Cool", 2);
    m.GetPhaseList(list);
    // The list runs group by group: Design from group 0 comes first, then Heat and Cool from group
    // 2 in the order they were added.
    EXPECT_EQ(list, "Design\r\nHeat\r\nCool\r\n");
    // Not a declared class.
    std::string classes;
    m.GetClassList(classes);
    EXPECT_EQ(classes, "");
}

TEST(Phases, IterationWithAndWithoutAGroup) {
    Model m;
    // A model without phases has no group left, and NextPhase clears its output and returns 0.
    EXPECT_EQ(m.PhaseGroupsRemain(), 0);
    std::string phase = "stale";
    EXPECT_EQ(m.NextPhase(phase, 1), 0);
    EXPECT_EQ(phase, "");

    m.AddPhase("A", 0);
    m.AddPhase("B", 0);
    m.AddPhase("C", 1);
    // Group -1 is the default and covers every group in turn: A and B from group 0, then C from
    // group 1.
    EXPECT_EQ(m._get_nPhaseGroup(), -1);
    EXPECT_EQ(Iterate(m), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m.PhaseGroupsRemain(), 0);

    // With a group selected, only that group's phases come.
    m._set_nPhaseGroup(1);
    EXPECT_EQ(Iterate(m), (std::vector<std::string>{"C"}));
    EXPECT_EQ(m.NextPhase(phase, 1), 0);   // after the group's last phase
    m._set_nPhaseGroup(0);
    EXPECT_EQ(Iterate(m), (std::vector<std::string>{"A", "B"}));

    // Without advancing, the same phase comes back.
    m.ResetPhaseIteration();
    m.NextPhase(phase, 0);
    EXPECT_EQ(phase, "A");
    m.NextPhase(phase, 0);
    EXPECT_EQ(phase, "A");

    // A group beyond the list, and a negative one: nothing remains, nothing comes.
    for (short g : {5, -3}) {
        m._set_nPhaseGroup(g);
        m.ResetPhaseIteration();
        EXPECT_EQ(m.PhaseGroupsRemain(), 0) << g;
        EXPECT_EQ(m.NextPhase(phase, 1), 0) << g;
    }
}

TEST(Phases, AnEmptyGroupStopsTheIteration) {
    Model m;
    m.AddPhase("Late", 1);   // group 0 stays empty
    m.ResetPhaseIteration();
    // Group 0 exists though empty, so a group remains. NextPhase finds nothing there and, as the
    // next call shows, does not move on to group 1.
    EXPECT_EQ(m.PhaseGroupsRemain(), 1);
    std::string phase;
    EXPECT_EQ(m.NextPhase(phase, 1), 0);
    EXPECT_EQ(m.NextPhase(phase, 1), 0);   // does not move on to group 1
    // Selecting group 1 directly reaches Late.
    m._set_nPhaseGroup(1);
    EXPECT_EQ(Iterate(m), (std::vector<std::string>{"Late"}));
}

// ============================================================================ map sets of methods

TEST(MapSetFacade, NeedsTheDataMap) {
    Model m;
    // With no data map set on the model, every map set call returns null or 0.
    EXPECT_EQ(m.AddMapSet("Pump", "Size.Input"), nullptr);
    EXPECT_EQ(m.GetMapSet("Pump", "Size.Input"), nullptr);
    EXPECT_EQ(m.DeleteMapSet("Pump", "Size.Input"), 0);
}

TEST(MapSetFacade, SetsAreKeyedByClassAndMethod) {
    Model m;
    auto* map = new Korvane2ExternalDataMap;
    map->AddRef();
    m._set_pdatamapThe(map);

    MapSet* in = m.AddMapSet("Pump", "Size.Input");
    ASSERT_NE(in, nullptr);
    // The set is stored in the data map under class and method joined by "::".
    EXPECT_EQ(map->RetrieveMapSet("Pump::Size.Input"), in);
    EXPECT_EQ(m.GetMapSet("Pump", "Size.Input"), in);
    EXPECT_EQ(m.GetMapSet("Pump", "Size.Output"), nullptr);
    EXPECT_EQ(in->_get_nRefCount(), 1);   // held by the data map only

    // Adding again replaces the set under the key.
    MapSet* again = m.AddMapSet("Pump", "Size.Input");
    EXPECT_EQ(m.GetMapSet("Pump", "Size.Input"), again);
    EXPECT_EQ(MapSet::FromHandle(in), nullptr);   // the older set is gone
    // After the replacement the data map holds a single entry.
    EXPECT_EQ(map->_get_crdDataMappings().Length(), 1);

    EXPECT_EQ(m.DeleteMapSet("Pump", "Size.Input"), 1);
    // Deleting returns 1 when a set was removed and 0 once the key is gone.
    EXPECT_EQ(m.DeleteMapSet("Pump", "Size.Input"), 0);
    EXPECT_EQ(MapSet::FromHandle(again), nullptr);
}

TEST(MapSetFacade, MappingsAndTheirFields) {
    Model m;
    auto* map = new Korvane2ExternalDataMap;
    map->AddRef();
    m._set_pdatamapThe(map);
    MapSet* set = m.AddMapSet("Pump", "Size.Output");

    EXPECT_EQ(Model::MAPSETGetMappingCount(set), 0);
    VariableMapping* a = Model::MAPSETAddMapping(set);
    VariableMapping* b = Model::MAPSETAddMapping(set);
    EXPECT_EQ(Model::MAPSETGetMappingCount(set), 2);
    EXPECT_EQ(Model::MAPSETGetMapping(set, 1), b);
    // Mapping indexes start at 0: index 1 is b, the second one added, and 2 is past the end.
    EXPECT_EQ(Model::MAPSETGetMapping(set, 2), nullptr);
    EXPECT_EQ(Model::MAPSETAddMapping(nullptr), nullptr);
    EXPECT_EQ(Model::MAPSETGetMappingCount(nullptr), 0);

    using Setter = void (*)(VariableMapping*, const char*);
    using Getter = void (*)(VariableMapping*, char*);
    struct {
        const char* name;
        Setter set;
        Getter get;
        const char* field;
        // The width is the size of the field's buffer, and a longer text is cut to width - 1
        // characters. For example, Units with width 64 keeps 63 of the 300 'q's.
        std::size_t width;
    } fields[] = {
        {"InternalName", Model::MAPSetInternalName, Model::MAPGetInternalName, a->szInternalName, 255},
        {"ExternalName", Model::MAPSetExternalName, Model::MAPGetExternalName, a->szExternalName, 255},
        {"Units", Model::MAPSetUnits, Model::MAPGetUnits, a->szUnits, 64},
        {"ExternalUnits", Model::MAPSetExternalUnits, Model::MAPGetExternalUnits, a->szExternalUnits, 64},
        {"HardValue", Model::MAPSetHardValue, Model::MAPGetHardValue, a->szHardValue, 64},
        {"DataType", Model::MAPSetDataType, Model::MAPGetDataType, a->szDataType, 30},
        {"Purpose", Model::MAPSetPurpose, Model::MAPGetPurpose, a->szPurpose, 64},
        {"LowerBound", Model::MAPSetLowerBound, Model::MAPGetLowerBound, a->szLowerBound, 64},
        {"UpperBound", Model::MAPSetUpperBound, Model::MAPGetUpperBound, a->szUpperBound, 64},
    };
    const std::string longText(300, 'q');
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        char out[256] = "stale";
        f.get(a, out);
        EXPECT_STREQ(out, "");
        f.set(a, f.name);
        EXPECT_STREQ(f.field, f.name);   // the field of that name, no other
        f.get(a, out);
        EXPECT_STREQ(out, f.name);
        f.set(a, longText.c_str());
        f.get(a, out);
        EXPECT_EQ(std::string(out), longText.substr(0, f.width - 1));
        f.set(nullptr, "x");
        f.get(nullptr, out);
        EXPECT_STREQ(out, "");
    }
    // b was never set, so its fields are still empty.
    EXPECT_STREQ(b->szInternalName, "");

    struct {
        const char* text;
        char stored;
        const char* read;
    } directions[] = {{"In", 1, "In"}, {"Out", 0, "Out"}, {"InOut", 2, "InOut"}, {"in", 2, "InOut"}, {"", 2, "InOut"}};
    for (const auto& d : directions) {
        char out[16];
        Model::MAPSetDirection(a, d.text);
        EXPECT_EQ(a->cDirection, d.stored) << d.text;
        Model::MAPGetDirection(a, out);
        EXPECT_STREQ(out, d.read) << d.text;
    }

    // Deleting index 0 returns 0 here. b moves to index 0, and a's handle no longer resolves.
    EXPECT_EQ(Model::MAPSETDeleteMapping(set, 0), 0);
    EXPECT_EQ(Model::MAPSETGetMappingCount(set), 1);
    EXPECT_EQ(Model::MAPSETGetMapping(set, 0), b);
    EXPECT_EQ(VariableMapping::FromHandle(a), nullptr);
    Model::MAPSETDeleteMapping(set, 5);   // nothing there
    EXPECT_EQ(Model::MAPSETGetMappingCount(set), 1);
    // A mapping that is gone is ignored by the field operations.
    char out[16] = "stale";
    Model::MAPGetDirection(a, out);
    EXPECT_STREQ(out, "");
}
