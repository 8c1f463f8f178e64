// The model text writer: the layout byte for byte, and read-write-read round trips, including
// what the text form drops, quotes inside texts and names that are not plain words.
#include "ModelTextTestSupport.h"
#include "TestSupport.h"

#include <korvane/ParameterRegistry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>
#include <string>

using namespace korvane;
using namespace model_text_test;

namespace {

// The example model: with phases, the store holds the reserved class "GeneralModelData", which is
// written in its sorted place.
const char* const kExample =
    "Classes\r\n"
    "class GeneralModelData {\r\n"
    "};\r\n"
    "\r\n"
    "class Pump : extends Unit\r\n"
    "{\r\n"
    "\tattributes:\r\n"
    "\t\tComment = \"centrifugal\";\r\n"
    "\treports:\r\n"
    "\t\t\"Pump sheet\" \"pump.rpt\" RT_SIZING;\r\n"
    "\tmethods:\r\n"
    "\t\tSize(duty, head) type script \"size.pst\" extends base;\r\n"
    "};\r\n"
    "\r\n"
    "class Unit {\r\n"
    "};\r\n"
    "\r\n"
    "Phases\r\n"
    "Design, 0\r\n"
    "Costing, 1\r\n"
    "*";

Ref<CrList> ParameterNames(std::initializer_list<const char*> names) {
    Ref<CrList> list(new CrList);
    for (const char* n : names)
        list->Add(new Parameter(n));
    return list;
}

// Writes, reads the text back, writes again: the two texts must be the same bytes. Returns the
// text.
std::string RoundTrip(Model& m, Model& back) {
    const std::string first = WriteText(m);
    EXPECT_EQ(ReadText(back, first), 1);
    const std::string second = WriteText(back);
    EXPECT_EQ(first, second);
    return first;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

TEST(ModelTextWriter, ExampleModelIsWrittenByteForByte) {
    Ref<Model> m(new Model);
    m->AddClass("Unit");
    m->AddClass("Pump");
    m->CreateInheritanceRelation("Unit", "Pump");
    m->AddClassComment("Pump", "centrifugal");
    KoString name("pump.rpt"), description("Pump sheet");
    m->AddClassReport("Pump", &name, &description, 4096, 0, 1, -1);
    Ref<CrList> params = ParameterNames({"duty", "head"});
    m->SpecifyMethod("Pump", "Size", "size.pst", kMethodScript, kOverrideExtends, 1, params.get(), nullptr);
    m->AddPhase("Design", 0);
    m->AddPhase("Costing", 1);

    EXPECT_EQ(WriteText(*m), kExample);
    EXPECT_EQ(WriteText(*m), kExample);

    // The example read and written again.
    Ref<Model> back(new Model);
    ASSERT_EQ(ReadText(*back, kExample), 1);
    EXPECT_EQ(WriteText(*back), kExample);
}

TEST(ModelTextWriter, LayoutOfBasesBareClassesAndNameOrder) {
    Ref<Model> m(new Model);
    for (const char* c : {"alpha", "Zeta", "B1", "B2", "D", "Alpha"})
        m->AddClass(c);
    m->CreateInheritanceRelation("B1", "D");
    m->CreateInheritanceRelation("B2", "D");
    EXPECT_EQ(WriteText(*m),
              "Classes\r\n"
              "class Alpha {\r\n};\r\n\r\n"
              "class B1 {\r\n};\r\n\r\n"
              "class B2 {\r\n};\r\n\r\n"
              "class D : extends B1\r\n"
              "\t\t,  extends B2\r\n"
              "{\r\n};\r\n\r\n"
              "class Zeta {\r\n};\r\n\r\n"
              "class alpha {\r\n};\r\n\r\n"
              "Phases\r\n*");
}

TEST(ModelTextWriter, EmptyModelAndThePhaseListHolder) {
    Ref<Model> m(new Model);
    EXPECT_EQ(WriteText(*m), "Classes\r\nPhases\r\n*");
    // The writer interned the holder of the phase list, so the store holds it now: the second save
    // writes it, as the format's files have it.
    EXPECT_EQ(m->IsValidClassName("GeneralModelData"), 1);
    EXPECT_EQ(WriteText(*m), "Classes\r\nclass GeneralModelData {\r\n};\r\n\r\nPhases\r\n*");

    // A model with phases holds it from the start and writes it every time; read back, it stays a class.
    Ref<Model> phased(new Model);
    phased->AddClass("Unit");
    phased->AddPhase("Design", 0);
    const std::string expected = "Classes\r\nclass GeneralModelData {\r\n};\r\n\r\nclass Unit {\r\n};\r\n\r\nPhases\r\nDesign, 0\r\n*";
    Ref<Model> phasedBack(new Model);
    EXPECT_EQ(RoundTrip(*phased, *phasedBack), expected);

    // Declared as a class, it is one.
    Ref<Model> declared(new Model);
    declared->AddClass("GeneralModelData");
    declared->AddPhase("Design", 0);
    Ref<Model> back(new Model);
    EXPECT_EQ(RoundTrip(*declared, *back), "Classes\r\nclass GeneralModelData {\r\n};\r\n\r\nPhases\r\nDesign, 0\r\n*");
    EXPECT_EQ(Classes(*back), "GeneralModelData\r\n");
}

TEST(ModelTextWriter, AttributesAndReportsLayout) {
    Ref<Model> m(new Model);
    m->AddClass("C");
    m->AddSummarizer("C", "S1");
    m->AddSummarizer("C", "S2");
    m->SetDefaultInstanceName("C", "c1");
    m->SetCreateDefaultInstance("C", 1);
    m->SetDontSaveInCase("C", 1);
    m->AddClassComment("C", "note");
    KoString n1("a/b.rpt"), d1("Basis"), n2("gen.rpt"), d2("General");
    m->AddClassReport("C", &n1, &d1, 1024, 1, 0, 7);
    m->AddClassReport("C", &n2, &d2, 16384, 0, 1, -1);
    EXPECT_EQ(WriteText(*m),
              "Classes\r\n"
              "class C {\r\n"
              "\tattributes:\r\n"
              "\t\tSummarizer = \"S1\";\r\n"
              "\t\tSummarizer = \"S2\";\r\n"
              "\t\tComment = \"note\";\r\n"
              "\t\tDefaultInstanceName = \"c1\";\r\n"
              "\t\tCreateDefaultInstance = 1;\r\n"
              "\t\tDontSaveInCase = 1;\r\n"
              "\treports:\r\n"
              "\t\t\"Basis\" \"a\\b.rpt\" RT_BASIS;\r\n"
              "\t\t\"General\" \"gen.rpt\" RT_OUTPUT;\r\n"
              "};\r\n\r\n"
              "Phases\r\n*");

    // A cleared attribute is no longer written.
    m->SetCreateDefaultInstance("C", 0);
    EXPECT_EQ(WriteText(*m).find("CreateDefaultInstance"), std::string::npos);
}

// The format changes one thing itself: a report of type RT_GENERAL (16384) is written as RT_OUTPUT
// and reads back in the Output kind, so a second print lists it with the Output reports.
TEST(ModelTextWriter, AGeneralReportMovesToTheOutputReportsWhenReadBack) {
    Ref<Model> m(new Model);
    m->AddClass("C");
    KoString on("o.rpt"), od("Out"), sn("s.rpt"), sd("Sizes"), gn("g.rpt"), gd("General");
    m->AddClassReport("C", &on, &od, 512, 0, 1, -1);
    m->AddClassReport("C", &sn, &sd, 4096, 0, 1, -1);
    m->AddClassReport("C", &gn, &gd, 16384, 0, 1, -1);
    const std::string first = WriteText(*m);
    EXPECT_NE(first.find("\t\t\"Out\" \"o.rpt\" RT_OUTPUT;\r\n\t\t\"Sizes\" \"s.rpt\" RT_SIZING;\r\n"
                         "\t\t\"General\" \"g.rpt\" RT_OUTPUT;\r\n"),
              std::string::npos)
        << first;
    Ref<Model> back(new Model);
    ASSERT_EQ(ReadText(*back, first), 1);
    const std::string second = WriteText(*back);
    EXPECT_NE(second.find("\t\t\"Out\" \"o.rpt\" RT_OUTPUT;\r\n\t\t\"General\" \"g.rpt\" RT_OUTPUT;\r\n"
                          "\t\t\"Sizes\" \"s.rpt\" RT_SIZING;\r\n"),
              std::string::npos)
        << second;
    // From then on the text is stable.
    Ref<Model> third(new Model);
    ASSERT_EQ(ReadText(*third, second), 1);
    EXPECT_EQ(WriteText(*third), second);
}

// What the text form does not carry comes back as the reader's defaults; everything else comes
// back as it was.
TEST(ModelTextWriter, RoundTripKeepsWhatIsWrittenAndDefaultsTheRest) {
    Ref<Model> m(new Model);
    m->AddClass("C");
    KoString name("g.rpt"), description("General");
    m->AddClassReport("C", &name, &description, 16384, kOverrideExtends, 0, 4);
    Ref<CrList> params(new CrList);
    Parameter* typed = new Parameter("x");
    typed->_set_nDataType(32);
    typed->_set_nLevelOfIndirection(1);
    typed->_set_bVarMode(1);
    params->Add(typed);
    m->SpecifyMethod("C", "Run", "run.pst", kMethodPerl, kOverridePrecedes, 0, params.get(), "the comment");
    m->SpecifyMethod("C", "Constructor", "make.pst", kMethodScript, kOverrideOverrides, 1, nullptr, nullptr);
    Ref<CrList> none(new CrList);
    m->SpecifyMethod("C", "NoArgs", "n.pst", kMethodTable, kOverrideOverrides, 1, none.get(), nullptr);

    Ref<Model> back(new Model);
    const std::string text = RoundTrip(*m, *back);
    EXPECT_NE(text.find("\t\tRun(x) type Perl \"run.pst\" precedes base;\t# the comment\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tNoArgs() type table \"n.pst\" overrides base;\r\n"), std::string::npos) << text;

    // The report: type 16384 is written as RT_OUTPUT; override, status and table section are
    // not written.
    KoValue* report = Report(*back, "C", "Output", "General");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(Sub(report, "Name"), "g.rpt");
    EXPECT_EQ(Sub(report, "ReportType"), "512");
    EXPECT_EQ(Sub(report, "OverrideType"), MethodSpecification::kTextOverrides);
    EXPECT_EQ(Sub(report, "Status"), MethodSpecification::kTextEnabled);
    EXPECT_EQ(Sub(report, "TableSection"), "-1");

    // The method: status and parameter types are not written; the override and comment are.
    Method run = GetMethod(*back, "C", "Run");
    ASSERT_EQ(run.found, 1);
    EXPECT_EQ(run.spec.nMethodType, kMethodPerl);
    EXPECT_STREQ(run.spec.szMethodSpec, "run.pst");
    EXPECT_EQ(run.spec.nOverrideType, kOverridePrecedes);
    EXPECT_EQ(run.spec.bEnabled, 1);
    EXPECT_EQ(run.comment, "the comment");
    ASSERT_NE(run.spec.plstParameterList, nullptr);
    ASSERT_EQ(run.spec.plstParameterList->Length(), 1);
    EXPECT_STREQ(ParameterAt(run.spec, 0)->_get_szName(), "x");
    EXPECT_EQ(ParameterAt(run.spec, 0)->_get_nDataType(), 0);
    EXPECT_EQ(ParameterAt(run.spec, 0)->_get_bVarMode(), 0);

    // An explicit "overrides base" of a Constructor is written, so its default does not apply.
    EXPECT_EQ(GetMethod(*back, "C", "Constructor").spec.nOverrideType, kOverrideOverrides);
    // An empty parameter list stays a list.
    Method noArgs = GetMethod(*back, "C", "NoArgs");
    ASSERT_NE(noArgs.spec.plstParameterList, nullptr);
    EXPECT_EQ(noArgs.spec.plstParameterList->Length(), 0);
}

TEST(ModelTextWriter, QuotesInsideTextsAreDoubledAndReadBack) {
    const std::string quoted = "say \"hi\" \"\"twice\"\"";
    Ref<Model> m(new Model);
    m->AddClass("C");
    m->AddClassComment("C", quoted.c_str());
    m->AddSummarizer("C", quoted.c_str());
    m->SetDefaultInstanceName("C", quoted.c_str());
    KoString name(quoted), description(quoted);
    m->AddClassReport("C", &name, &description, 512, 0, 1, -1);
    m->SpecifyMethod("C", "M", quoted.c_str(), kMethodScript, 0, 1, nullptr, quoted.c_str());

    Ref<Model> back(new Model);
    const std::string text = RoundTrip(*m, *back);
    EXPECT_NE(text.find("Comment = \"say \"\"hi\"\" \"\"\"\"twice\"\"\"\"\";"), std::string::npos) << text;

    std::string got;
    Model::MITGetComment(back->GetMetaItem("C"), got);
    EXPECT_EQ(got, quoted);
    back->GetSummarizers("C", got);
    EXPECT_EQ(got, quoted);
    EXPECT_EQ(back->GetDefaultInstanceName("C"), quoted);
    KoValue* report = Report(*back, "C", "Output", quoted.c_str());
    EXPECT_EQ(Sub(report, "Name"), quoted);
    Method method = GetMethod(*back, "C", "M");
    EXPECT_EQ(std::string(method.spec.szMethodSpec), quoted);
    EXPECT_EQ(method.comment, quoted);  // the comment is the raw rest of the line
}

TEST(ModelTextWriter, NamesThatAreNotPlainWordsAreQuotedAndReadBack) {
    Ref<Model> m(new Model);
    m->AddClass("My Class");
    m->AddClass("2nd");
    m->AddClass("");
    m->CreateInheritanceRelation("2nd", "My Class");
    m->CreateInheritanceRelation("", "My Class");
    Ref<CrList> params = ParameterNames({"var", "double", "a b", "ok"});
    m->SpecifyMethod("My Class", "do it", "x.pst", kMethodScript, 0, 1, params.get(), "line one\r\nline two");
    m->AddPhase("*", 0);
    m->AddPhase("Phase one", 0);
    m->AddPhase(".5", 1);

    Ref<Model> back(new Model);
    const std::string text = RoundTrip(*m, *back);
    EXPECT_NE(text.find("class \"My Class\" : extends \"2nd\"\r\n\t\t,  extends \"\"\r\n{"), std::string::npos) << text;
    EXPECT_NE(text.find("\"do it\"(\"var\", \"double\", \"a b\", ok)"), std::string::npos) << text;

    EXPECT_EQ(Bases(*back, "My Class"), "2nd\r\n");
    Method method = GetMethod(*back, "My Class", "do it");
    ASSERT_EQ(method.found, 1);
    ASSERT_NE(method.spec.plstParameterList, nullptr);
    ASSERT_EQ(method.spec.plstParameterList->Length(), 4);
    EXPECT_STREQ(ParameterAt(method.spec, 0)->_get_szName(), "var");
    EXPECT_EQ(ParameterAt(method.spec, 0)->_get_bVarMode(), 0);
    EXPECT_STREQ(ParameterAt(method.spec, 1)->_get_szName(), "double");
    EXPECT_EQ(ParameterAt(method.spec, 1)->_get_nDataType(), 0);
    EXPECT_STREQ(ParameterAt(method.spec, 2)->_get_szName(), "a b");
    // A comment is the rest of its line: line breaks inside become spaces.
    EXPECT_EQ(method.comment, "line one  line two");
    EXPECT_EQ(Phases(*back), "*\r\nPhase one\r\n.5\r\n");
}

TEST(ModelTextWriter, BareMethodsAndTypelessReportsStillReadBack) {
    Ref<Model> m(new Model);
    m->AddClass("C");
    KoValue* bare = Model::MITAddMethod(m->GetMetaItem("C"), "Bare");
    ASSERT_NE(bare, nullptr);
    KoString name("r.rpt"), description("Typeless");
    m->AddClassReport("C", &name, &description, 1024, 0, 1, -1);
    Report(*m, "C", "Basis", "Typeless")->DeleteNamedValue("ReportType");

    // Read back, the bare method has the reader's defaults, so only the second text is stable.
    const std::string text = WriteText(*m);
    Ref<Model> back(new Model);
    ASSERT_EQ(ReadText(*back, text), 1);
    Ref<Model> again(new Model);
    RoundTrip(*back, *again);
    EXPECT_NE(text.find("\t\tBare type \"\" \"\";\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t\"Typeless\" \"r.rpt\" RT_OUTPUT;\r\n"), std::string::npos) << text;
    // The writer gave the bare method its sub-values.
    for (const char* sub : {"MethodSpec", "MethodType", "OverrideType", "Status", "ParameterList"})
        EXPECT_NE(bare->GetSubvalueByName(sub), nullptr) << sub;

    Method method = GetMethod(*back, "C", "Bare");
    ASSERT_EQ(method.found, 1);
    EXPECT_EQ(method.spec.nMethodType, kMethodScript);
    EXPECT_STREQ(method.spec.szMethodSpec, "");
    EXPECT_EQ(Sub(Report(*back, "C", "Output", "Typeless"), "ReportType"), "512");
}

TEST(ModelTextWriter, ParameterListNumbersThatAreNotThisModelsListsAreNotFollowed) {
    Ref<Model> m(new Model);
    m->SpecifyMethod("C", "M", "m.pst", kMethodScript, 0, 1, nullptr, nullptr);
    Model::MITGetMethod(m->GetMetaItem("C"), "M")->InternSubvalue("ParameterList")->Set(123456789L, 0);
    // A list registered for another owner is not this model's.
    Ref<CrList> foreign = ParameterNames({"p"});
    long handle = ParameterRegistry::Register(foreign.get(), &foreign, true);
    m->SpecifyMethod("C", "N", "n.pst", kMethodScript, 0, 1, nullptr, nullptr);
    Model::MITGetMethod(m->GetMetaItem("C"), "N")->InternSubvalue("ParameterList")->Set(handle, 0);

    const std::string text = WriteText(*m);
    EXPECT_NE(text.find("\t\tM type script \"m.pst\" overrides base;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tN type script \"n.pst\" overrides base;\r\n"), std::string::npos) << text;
    ParameterRegistry::Drop(handle);
}

TEST(ModelTextWriter, FilesReadWrittenAndReadAgainGiveTheSameBytes) {
    for (const std::string& path : {std::string(KORVANE_TEST_DATA) + "/model/reader_features.mdl",
                                    std::string(KORVANE_TEST_DATA) + "/../../examples/plant.mdl"}) {
        SCOPED_TRACE(path);
        Ref<Model> first(new Model);
        ASSERT_EQ(ReadText(*first, FileText(path)), 1);
        Ref<Model> back(new Model);
        const std::string text = RoundTrip(*first, *back);
        // The phases' holder, written as a class, is read back as one.
        std::vector<std::string> classes = SortedLines(Classes(*first) + "GeneralModelData\r\n");
        EXPECT_EQ(SortedLines(Classes(*back)), classes);
        EXPECT_EQ(Phases(*back), Phases(*first));
    }
}

TEST(ModelTextWriter, AFailingStreamIsReported) {
    Ref<Model> m(new Model);
    m->AddClass("C");
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(m->StreamOut(out), 0);
}
