// Classes read from model text are made into meta-items only when first needed: whatever asks
// first, and in whatever order, the meta-items come out as the reader's operations make them.
#include "ModelTextTestSupport.h"
#include "TestSupport.h"

#include "base/internal/ChangeGeneration.h"
#include "model/internal/ClassBuilder.h"
#include <korvane/Case.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/Token.h>

#include <algorithm>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace model_text_test;

// A value tree as text: names, data types, texts, lock, relation and model-data flags, in order.
void DumpValue(KoValue* v, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += v->_get_szName();
    out += " t" + std::to_string(v->_get_nDataType()) + " l" + std::to_string(v->_get_nLockStatus()) + " r" +
           std::to_string(int(v->_get_bRelationEncoder())) + " m" + std::to_string(int(v->_get_bModelData()));
    // A parameter list is kept as a handle, which differs from model to model: its names instead.
    std::string text = v->GetAsString();
    if (std::string(v->_get_szName()) == "ParameterList") {
        text = "parameters";
        if (KoList* list = ParameterRegistry::Find(v->GetAsLong()))
            for (long i = 0; i < list->Length(); ++i)
                text += std::string(" ") + static_cast<Parameter*>(list->RetrieveIDX(i))->_get_szName();
    }
    out += " [" + text + "]\n";
    for (long i = 0; i < v->GetSubvalueCount(); ++i) DumpValue(v->GetSubvalueByIndex(i), depth + 1, out);
}

// One meta-item: its name, class name and every variable in order.
std::string DumpClass(Model& m, const std::string& name) {
    KoItem* mi = m.GetMetaItem(name.c_str());
    if (!mi) return name + ": none\n";
    std::string out = name + " : " + mi->_get_szClassName() + (mi->_get_bIsMetaItem() ? " meta" : "") + "\n";
    mi->ForEachVariable([&](KoValue* v, const char*) { DumpValue(v, 1, out); });
    return out;
}

std::vector<std::string> Names(Model& m) {
    std::string list;
    m.GetClassList(list);
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find("\r\n", at);
        names.push_back(list.substr(at, end - at));
        at = end + 2;
    }
    names.push_back("GeneralModelData");
    return names;
}

// Every class dumped, in the order of `names`, after `touch` has made some of them first.
std::string DumpAll(Model& m, const std::vector<std::string>& names, const std::function<void(Model&)>& touch) {
    touch(m);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (const std::string& n : sorted) out += DumpClass(m, n);
    return out;
}

const char* const kText = R"(Classes
class Leaf : extends Mid, extends Root
{
	reports:
		"Sheet" 2 extends base DISABLED;
	methods:
		Run(double* x, var y) type script "scripts/run.pst" precedes base;	# runs it
};
class Root
{
	attributes:
		Comment = "the root";
	reports:
		"Data sheet" "sheets/root.rpt" RT_SIZING;
		"Curve" "curve.rpt" RT_GENERAL DISABLED;
	methods:
		Constructor type table "tables/create.tbl";
		Check ENABLED;
};
class Mid : extends Root
{
	attributes:
		Comment = "first";
		Summarizer = "Table";
	methods:
		Size type Python "size.py";
};
class Root
{
	attributes:
		Comment = "again";
	methods:
		Check type RuleSet "check.rul" DISABLED;
};
Phases
Design, 0
*
)";

// The same classes made by the operations the reader calls, in the order it calls them.
void BuildByOperations(Model& m) {
    m.AddClass("Leaf");
    KoString unknown("Unknown"), inherited("Unknown inherited report");
    m.AddClassReport("Leaf", &unknown, &inherited, 0x200, kOverrideExtends, 0, 2);
    Ref<CrList> params(new CrList);
    Ref<Parameter> x(new Parameter), y(new Parameter);
    x->_set_szName("x");
    x->_set_nDataType(Token::MapStringToType("double"));
    x->_set_nLevelOfIndirection(1);
    y->_set_szName("y");
    y->_set_bVarMode(1);
    params->Add(x.get());
    params->Add(y.get());
    m.SpecifyMethod("Leaf", "Run", "scripts\\run.pst", kMethodScript, kOverridePrecedes, 1, params.get(), "runs it");
    m.AddClass("Root");
    m.AddClassComment("Root", "the root");
    KoString sheet("sheets\\root.rpt"), data("Data sheet"), curve("curve.rpt"), curveName("Curve");
    m.AddClassReport("Root", &sheet, &data, 4096, kOverrideOverrides, 1, -1);
    m.AddClassReport("Root", &curve, &curveName, 16384, kOverrideOverrides, 1, -1);
    m.SpecifyMethod("Root", "Constructor", "tables\\create.tbl", 2, kOverrideExtends, 1, nullptr, nullptr);
    m.SpecifyMethod("Root", "Check", "", 0, kOverrideOverrides, 1, nullptr, nullptr);
    m.AddClass("Mid");
    m.AddClassComment("Mid", "first");
    m.AddSummarizer("Mid", "Table");
    m.SpecifyMethod("Mid", "Size", "size.py", 8, kOverrideOverrides, 1, nullptr, nullptr);
    m.AddClassComment("Root", "again");
    m.SpecifyMethod("Root", "Check", "check.rul", 13, kOverrideOverrides, 0, nullptr, nullptr);
    m.CreateInheritanceRelation("Mid", "Leaf");
    m.CreateInheritanceRelation("Root", "Leaf");
    m.CreateInheritanceRelation("Root", "Mid");
    m.AddPhase("Design", 0);
}

// Fails the `step`th step a class builder builds while it lives.
struct InjectedFault {
    explicit InjectedFault(long step) { MetaItemBuilder::FailStep(step); }
    ~InjectedFault() { MetaItemBuilder::FailStep(0); }
};

TEST(ModelRecipes, ClassesMadeWhenFirstNeededAreThoseTheReadersOperationsMake) {
    Ref<Model> built(new Model);
    BuildByOperations(*built);
    const std::vector<std::string> names = Names(*built);
    ASSERT_EQ(names.size(), 4u);
    const std::string expected = DumpAll(*built, names, [](Model&) {});

    // Each way in first: by name, leaf first or root first; the store's cursor; an ancestry walk;
    // a relation resolved from a meta-item; the store handed out whole; writing the model.
    const std::vector<std::pair<const char*, std::function<void(Model&)>>> ways = {
        {"nothing first", [](Model&) {}},
        {"root by name", [](Model& m) { m.GetMetaItem("Root"); }},
        {"store cursor", [](Model& m) { for (KoItem* i = m.GetFirstMetaItem(); i; i = m.GetNextMetaItem()) {} }},
        {"ancestors of the leaf",
         [](Model& m) { m.ForEachAncestor("Leaf", [](void*, void*) {}, nullptr, 1, 1); }},
        {"a base resolved", [](Model& m) {
             std::string bases;
             m.GetBaseClassList(m.GetMetaItem("Mid"), 0, bases);
             EXPECT_EQ(bases, "Root");
         }},
        {"store whole", [](Model& m) { EXPECT_EQ(m._get_pdctMetaItems()->Length(), 4); }},
        {"method looked up", [](Model& m) {
             MethodSpecification rec;
             EXPECT_EQ(m.GetMethodSpecification("Root", "Check", &rec), 1);
             EXPECT_STREQ(rec.szMethodSpec, "check.rul");
         }},
    };
    for (const auto& way : ways) {
        Ref<Model> read(new Model);
        ASSERT_EQ(ReadText(*read, kText), 1);
        EXPECT_EQ(DumpAll(*read, names, way.second), expected) << way.first;
    }

    // Writing makes every class first, and writes what the operations' model writes.
    Ref<Model> read(new Model);
    ASSERT_EQ(ReadText(*read, kText), 1);
    EXPECT_EQ(WriteText(*read), WriteText(*built));
}

TEST(ModelRecipes, FormalParametersAndAnswersAreTheSameBeforeAndAfterTheMetaItemIsMade) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, kText), 1);
    // Answered without a meta-item asked for: the class list, whether a class exists, and what
    // a new case makes at once.
    EXPECT_EQ(m->IsValidClassName("Leaf"), 1);
    EXPECT_EQ(m->IsValidClassName("Nowhere"), 0);
    std::string list;
    m->GetClassList(list);
    EXPECT_EQ(list, "Leaf\r\nRoot\r\nMid\r\n");
    std::vector<std::string> defaults;
    m->DefaultInstanceClasses(defaults);
    EXPECT_TRUE(defaults.empty());

    // Making a meta-item changes no answer, so the specifications handed out stay valid.
    const unsigned long stamp = m->GetSpecificationStamp();
    MethodSpecification check;
    ASSERT_EQ(m->GetMethodSpecification("Root", "Check", &check), 1);
    ASSERT_NE(m->GetMetaItem("Leaf"), nullptr);
    EXPECT_EQ(m->GetSpecificationStamp(), stamp);

    Method run = GetMethod(*m, "Leaf", "Run");
    ASSERT_EQ(run.found, 1);
    ASSERT_NE(run.spec.plstParameterList, nullptr);
    ASSERT_EQ(run.spec.plstParameterList->Length(), 2);
    auto* y = static_cast<Parameter*>(run.spec.plstParameterList->RetrieveIDX(1));
    EXPECT_STREQ(y->_get_szName(), "y");
    EXPECT_EQ(y->_get_bVarMode(), 1);
    EXPECT_EQ(run.comment, "runs it");
    EXPECT_EQ(run.spec.nOverrideType, kOverridePrecedes);

    // The inheritance is walked the same from any class; the unmade end of a link is named.
    std::string derived;
    m->GetDerivedClassList(m->GetMetaItem("Root"), 0, derived);
    EXPECT_EQ(derived, "Leaf\r\nMid");
    EXPECT_EQ(m->IsAncestor("Leaf", "Root", 0), 1);
    EXPECT_EQ(m->IsDescendent("Root", "Leaf", 0), 1);

    // Emptying the model drops the recipes with the classes.
    m->ClearModel();
    EXPECT_EQ(m->IsValidClassName("Root"), 0);
    EXPECT_EQ(m->GetMetaItem("Root"), nullptr);
}

TEST(ModelRecipes, LinksMadeLaterReachClassesMadeAndNotMade) {
    // A host links a class it has asked for to one still kept as a recipe, and the other way.
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes class A { }; class B { }; class C { }; Phases *"), 1);
    ASSERT_NE(m->GetMetaItem("A"), nullptr);
    m->CreateInheritanceRelation("A", "B");
    m->CreateInheritanceRelation("C", "A");
    std::string text;
    m->GetBaseClassList(m->GetMetaItem("B"), 0, text);
    EXPECT_EQ(text, "A");
    m->GetDerivedClassList(m->GetMetaItem("C"), 0, text);
    EXPECT_EQ(text, "A");
    m->GetBaseClassList(m->GetMetaItem("A"), 0, text);
    EXPECT_EQ(text, "C");
    EXPECT_THROW(m->CreateInheritanceRelation("A", "Nowhere"), Exception);
}

TEST(ModelRecipes, ANewCaseMakesTheDefaultInstancesOfClassesReadFromText) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes class Plant { attributes: DefaultInstanceName = \"P1\"; "
                           "CreateDefaultInstance = 1; }; class Unit { }; Phases *"),
              1);
    std::vector<std::string> defaults;
    m->DefaultInstanceClasses(defaults);
    ASSERT_EQ(defaults, std::vector<std::string>{"Plant"});
    Ref<Case> c(new Case);
    c->_set_pmdlThis(m.get());
    c->Clear(false);
    KoItem* plant = c->FindByName("P1");
    ASSERT_NE(plant, nullptr);
    EXPECT_STREQ(plant->_get_szClassName(), "Plant");
}

// Making a meta-item from its recipe is no change of the model: the change count stays where it
// is (it is never wound back: nothing moves it), so caches and the specification stamp keep their
// answers; a real change afterwards still moves it on.
TEST(ModelRecipes, MakingAMetaItemMovesNoChangeCountAndRealChangesStillDo) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, kText), 1);
    const unsigned long stamp = m->GetSpecificationStamp();
    const unsigned long count = ChangeGeneration::Current();
    ASSERT_NE(m->GetMetaItem("Root"), nullptr);
    for (KoItem* i = m->GetFirstMetaItem(); i; i = m->GetNextMetaItem()) {}
    EXPECT_EQ(ChangeGeneration::Current(), count);
    EXPECT_EQ(m->GetSpecificationStamp(), stamp);
    // The meta-items made are model data like any other: a change to one is seen.
    KoItem* root = m->GetMetaItem("Root");
    EXPECT_TRUE(root->_get_bIsMetaItem());
    EXPECT_TRUE(root->GetVariable("Methods")->_get_bModelData());
    Model::METHSetSpecification(Model::MITGetMethod(root, "Check"), "other.rul");
    EXPECT_GT(ChangeGeneration::Current(), count);
    EXPECT_NE(m->GetSpecificationStamp(), stamp);
    EXPECT_STREQ(GetMethod(*m, "Root", "Check").spec.szMethodSpec, "other.rul");
}

// A class whose making fails in any one of its steps is not half made: the failure is reported
// and thrown to the one who asked, the class stays kept as it was read, nothing of the model
// changes, and the next look-up makes it anew. Each way in is failed at its first step, its
// second, and so on, until it gets through.
TEST(ModelRecipes, AStepThatFailsLeavesTheClassAsReadAndTheNextLookUpMakesIt) {
    Ref<Model> built(new Model);
    BuildByOperations(*built);
    const std::vector<std::string> names = Names(*built);
    const std::string expected = DumpAll(*built, names, [](Model&) {});

    const std::vector<std::pair<const char*, std::function<void(Model&)>>> ways = {
        {"by name", [](Model& m) { m.GetMetaItem("Root"); }},
        {"method list", [](Model& m) {
             std::string methods;
             m.GetMethodList(m.GetMetaItem("Leaf"), methods);
         }},
        {"store cursor", [](Model& m) { for (KoItem* i = m.GetFirstMetaItem(); i; i = m.GetNextMetaItem()) {} }},
        {"writer", [](Model& m) {
             std::ostringstream out;
             m.StreamOut(out);
         }},
    };
    for (const auto& way : ways) {
        // What the way in leaves in the operations' model (writing adds the fields a method lacks).
        Ref<Model> touched(new Model);
        BuildByOperations(*touched);
        const std::string expectedAfter = DumpAll(*touched, names, way.second);
        long failures = 0;
        for (long step = 1; step < 100; ++step) {
            Ref<Model> m(new Model);
            ASSERT_EQ(ReadText(*m, kText), 1);
            std::string classes;
            m->GetClassList(classes);
            const unsigned long count = ChangeGeneration::Current();
            korvane_test::DiagnosticCapture reports;
            bool failed = false;
            try {
                InjectedFault fault(step);
                way.second(*m);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            if (!failed) {
                EXPECT_TRUE(reports.texts.empty()) << way.first << ": " << reports.All();
                EXPECT_EQ(DumpAll(*m, names, [](Model&) {}), expectedAfter) << way.first;
                break;
            }
            ++failures;
            ASSERT_EQ(reports.texts.size(), 1u) << way.first << " step " << step << ": " << reports.All();
            EXPECT_NE(reports.texts[0].find("could not be made"), std::string::npos) << reports.texts[0];
            EXPECT_EQ(ChangeGeneration::Current(), count) << way.first << " step " << step;
            std::string after;
            m->GetClassList(after);
            EXPECT_EQ(after, classes);
            // Asked again, every class comes out whole, as the reader's operations make it.
            EXPECT_EQ(DumpAll(*m, names, [](Model&) {}), expected) << way.first << " step " << step;
        }
        EXPECT_GT(failures, 0) << way.first;
    }
}

TEST(ModelRecipes, AClassThatKeepsFailingIsReportedAtEveryLookUp) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, kText), 1);
    korvane_test::DiagnosticCapture reports;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        InjectedFault fault(1);
        EXPECT_THROW(m->GetMetaItem("Leaf"), std::bad_alloc);
        ASSERT_EQ(reports.texts.size(), static_cast<std::size_t>(attempt));
        EXPECT_NE(reports.texts.back().find("\"Leaf\""), std::string::npos) << reports.texts.back();
        EXPECT_EQ(m->IsValidClassName("Leaf"), 1);
    }
    KoItem* leaf = m->GetMetaItem("Leaf");
    ASSERT_NE(leaf, nullptr);
    std::string bases;
    m->GetBaseClassList(leaf, 0, bases);
    EXPECT_EQ(bases, "Mid\r\nRoot");
    EXPECT_EQ(m->GetSummaryItemName("Leaf"), std::string("Table"));
}

// The grammar rules the interface gives the model run on a reader without a text: what a rule
// reads at the end of a text, and the model is left as it was.
TEST(ModelRecipes, TheModelsGrammarRulesReadAnEmptyText) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, kText), 1);
    const std::string before = WriteText(*m);
    const auto Code = [](const std::function<void()>& rule) {
        try {
            rule();
        } catch (const Exception& e) {
            return static_cast<int>(e._get_nException());
        }
        return 0;
    };
    korvane_test::DiagnosticCapture reports;
    EXPECT_EQ(Code([&] { m->ClassSection(); }), 309);
    EXPECT_EQ(Code([&] { m->PhaseList(); }), 309);
    EXPECT_EQ(Code([&] { m->ClassDeclaration(); }), 269);
    Parameter* p = reinterpret_cast<Parameter*>(1);
    EXPECT_EQ(m->param(&p, 0), 0);
    EXPECT_EQ(p, nullptr);
    Ref<CrList> list(new CrList);
    EXPECT_EQ(m->param_list(list.get(), 0), 1);
    EXPECT_EQ(list->Length(), 0);
    m->ClassDeclarations();
    m->ClassAncestry();
    m->ClassSpecification();
    m->AttributeList();
    m->ReportList();
    m->MethodList();
    EXPECT_EQ(WriteText(*m), before);
}

} // namespace
