// The model text reader: what each part of the grammar builds, the defaults of methods and
// reports, duplicate and forward-declared classes, every error with its token and line, and
// hostile input (zero bytes, huge tokens, deep nesting, very long lists).
#include "ModelTextTestSupport.h"
#include "TestSupport.h"

#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using namespace model_text_test;

TEST(ModelTextReader, EmptyTextReadsNothingAndKeywordsAloneGiveAnEmptyModel) {
    Ref<Model> m(new Model);
    m->AddClass("Old");
    EXPECT_EQ(ReadText(*m, ""), 0);
    EXPECT_EQ(m->IsValidClassName("Old"), 0);  // emptied all the same
    EXPECT_EQ(Classes(*m), "");

    EXPECT_EQ(ReadText(*m, "Classes\r\nPhases\r\n"), 1);
    EXPECT_EQ(Classes(*m), "");
    EXPECT_EQ(Phases(*m), "");
}

TEST(ModelTextReader, FixtureBuildsClassesAttributesReportsMethodsAndPhases) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, Fixture("reader_features.mdl")), 1);

    EXPECT_EQ(Classes(*m), "Pump\r\nRotating\r\nTagged\r\n");
    // Rotating and Tagged are declared after Pump; the second declaration adds a base again.
    EXPECT_EQ(Bases(*m, "Pump"), "Rotating\r\nTagged\r\nTagged");
    EXPECT_EQ(Bases(*m, "Tagged"), "");

    // Attributes; the second declaration's comment replaces the first.
    std::string summarizers;
    m->GetSummarizers("Pump", summarizers);
    EXPECT_EQ(summarizers, "PumpTable, EquipmentList");
    std::string comment;
    Model::MITGetComment(m->GetMetaItem("Pump"), comment);
    EXPECT_EQ(comment, "second declaration");
    EXPECT_STREQ(m->GetDefaultInstanceName("Pump"), "P-100");
    EXPECT_EQ(m->GetCreateDefaultInstance("Pump"), 1);
    EXPECT_EQ(m->GetDontSaveInCase("Pump"), 1);
    EXPECT_EQ(m->GetCreateDefaultInstance("Rotating"), 0);

    // Reports, kinds in the order first met: Sizing, Unknown (RT_GENERAL), Output.
    ASSERT_EQ(m->GetClassReportCount("Pump"), 4);
    KoString name, description;
    short type = 0, table = 0;
    m->GetClassReport("Pump", 0, &name, &description, &type, nullptr, nullptr, &table);
    EXPECT_EQ(description, "Pump \"A\" sheet");
    EXPECT_EQ(name, "sheets\\pump.rpt");
    EXPECT_EQ(type, 4096);
    EXPECT_EQ(table, 3);

    KoValue* curve = Report(*m, "Pump", "Unknown", "Curve");
    EXPECT_EQ(Sub(curve, "ReportType"), "16384");
    EXPECT_EQ(Sub(curve, "TableSection"), "-1");
    EXPECT_EQ(Sub(curve, "Status"), MethodSpecification::kTextEnabled);  // DISABLED after a name: no effect
    EXPECT_EQ(Sub(curve, "OverrideType"), MethodSpecification::kTextOverrides);

    KoValue* inherited = Report(*m, "Pump", "Output", "Unknown inherited report");
    EXPECT_EQ(Sub(inherited, "Name"), "Unknown");
    EXPECT_EQ(Sub(inherited, "ReportType"), "512");
    EXPECT_EQ(Sub(inherited, "Status"), MethodSpecification::kTextDisabled);
    EXPECT_EQ(Sub(inherited, "OverrideType"), MethodSpecification::kTextExtends);
    EXPECT_EQ(Report(*m, "Pump", "Output", "Old sheet"), nullptr);  // its description is not kept

    KoValue* plain = Report(*m, "Pump", "Output", "Plain");
    EXPECT_EQ(Sub(plain, "ReportType"), "512");
    EXPECT_EQ(Sub(plain, "Name"), "plain.rpt");

    // Methods.
    Method size = GetMethod(*m, "Pump", "Size");
    ASSERT_EQ(size.found, 1);
    EXPECT_EQ(size.spec.nMethodType, kMethodScript);
    EXPECT_STREQ(size.spec.szMethodSpec, "scripts\\size.pst");
    EXPECT_EQ(size.spec.nOverrideType, kOverridePrecedes);
    EXPECT_EQ(size.spec.bEnabled, 1);
    EXPECT_EQ(size.comment, "sizes the pump");
    ASSERT_NE(size.spec.plstParameterList, nullptr);
    ASSERT_EQ(size.spec.plstParameterList->Length(), 3);
    const Parameter* x = ParameterAt(size.spec, 0);
    EXPECT_STREQ(x->_get_szName(), "x");
    EXPECT_EQ(x->_get_nDataType(), 32);
    EXPECT_EQ(x->_get_nLevelOfIndirection(), 1);
    EXPECT_EQ(x->_get_bVarMode(), 0);
    const Parameter* y = ParameterAt(size.spec, 1);
    EXPECT_STREQ(y->_get_szName(), "y");
    EXPECT_EQ(y->_get_bVarMode(), 1);
    EXPECT_EQ(y->_get_nDataType(), 0);
    const Parameter* count = ParameterAt(size.spec, 2);
    EXPECT_STREQ(count->_get_szName(), "count");
    EXPECT_EQ(count->_get_nDataType(), 0);
    EXPECT_EQ(count->_get_bVarMode(), 0);

    struct Expect {
        const char* cls;
        const char* method;
        short type;
        const char* spec;
        short overrideType;
        short enabled;
        const char* comment;
    };
    const Expect table_[] = {
        {"Pump", "Constructor", kMethodTable, "tables\\create.tbl", kOverrideExtends, 1, ""},   // default for Constructor
        {"Pump", "Destructor", kMethodScript, "remove.pst", kOverrideOverrides, 0, ""},        // misspelt type, explicit override
        {"Pump", "Check", kMethodScript, "", kOverrideOverrides, 1, ""},                       // ENABLED right after the name
        {"Pump", "Off", kMethodScript, "", kOverrideOverrides, 0, "kept for old cases"},      // comment trimmed
        {"Pump", "Prime", kMethodPython, "prime.py", kOverrideExtends, 1, ""},                  // from the second declaration
        {"Tagged", "Tag", kMethodDotNet, "Tags.Make", kOverrideOverrides, 1, ""},
    };
    for (const Expect& e : table_) {
        SCOPED_TRACE(e.method);
        Method got = GetMethod(*m, e.cls, e.method);
        ASSERT_EQ(got.found, 1);
        EXPECT_EQ(got.spec.nMethodType, e.type);
        EXPECT_STREQ(got.spec.szMethodSpec, e.spec);
        EXPECT_EQ(got.spec.nOverrideType, e.overrideType);
        EXPECT_EQ(got.spec.bEnabled, e.enabled);
        EXPECT_EQ(got.comment, e.comment);
        EXPECT_EQ(got.spec.plstParameterList, nullptr);
    }
    EXPECT_EQ(Sub(Model::MITGetMethod(m->GetMetaItem("Pump"), "Check"), "MethodType"), "script");

    // A phase without a group is not recorded; nothing after "*" is read.
    EXPECT_EQ(Phases(*m), "Design\r\nCosting\r\nReview\r\n");
}

TEST(ModelTextReader, ReadingEmptiesTheModelAndItsMethodCacheFirst) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes class A { methods: Run type script \"a.pst\"; };\nPhases One, 0 *"), 1);
    ASSERT_EQ(GetMethod(*m, "A", "Run").found, 1);
    ASSERT_EQ(ReadText(*m, "Classes class B {\n};\nPhases *"), 1);
    EXPECT_EQ(Classes(*m), "B\r\n");
    EXPECT_EQ(GetMethod(*m, "A", "Run").found, 0);
    EXPECT_EQ(Phases(*m), "");
}

TEST(ModelTextReader, EveryBaseNeedsItsOwnExtends) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes class B1 {\n};\nclass B2 {\n};\nclass D : extends B1, extends B2\n{\n};\nPhases *"), 1);
    EXPECT_EQ(Bases(*m, "D"), "B1\r\nB2");

    ReadError e = ReadFailure(*m, "Classes class B1 {\n};\nclass B2 {\n};\nclass D : extends B1, B2\n{\n};\nPhases *");
    EXPECT_EQ(e.code, 269);
    EXPECT_EQ(e.token, "B2");
    EXPECT_EQ(e.line, 5);
}

// Every error of the reader, with its token (none where the text has ended) and its line.
TEST(ModelTextReader, SyntaxErrorsCarryCodeTokenLineAndWhatWasExpected) {
    struct Case {
        const char* text;
        short code;
        const char* token;  // null: no token
        int line;
    };
    const Case cases[] = {
        {"// nothing but a comment\n", 309, nullptr, 1},
        {"Klasses", 250, "Klasses", 1},
        {"Classes\nclass A {\n};\n", 309, nullptr, 3},
        {"Classes\nclass A {\n};\nclas B", 250, "clas", 4},
        {"Classes\nclass A\n[\n", 269, "[", 3},
        {"Classes\nclass", 269, nullptr, 2},
        {"Classes class A {\n attributes: Comment \"x\";\n};", 260, "x", 2},
        {"Classes class A { attributes: Comment = \"x\"\n};", 264, "}", 2},
        {"Classes class A { attributes: Comment =", 264, nullptr, 1},
        {"Classes class A { reports: \"d\" \"n\" RT_BASIS\n};", 264, "}", 2},
        {"Classes class A { reports: \"d\" extends \"n\"; };", 250, "n", 1},
        {"Classes class A { methods:\n M \"x\"; };", 250, "x", 2},
        {"Classes class A { methods: M type script \"x\" overrides; };", 250, ";", 1},
        {"Classes class A { methods: M type script \"x\"\n};", 264, "}", 2},
        {"Classes class A { methods: M type", 264, nullptr, 1},
        {"Classes class A { methods: M(int 5) type script \"x\"; };", 261, "5", 1},
        {"Classes class A { methods: M(a b) type script \"x\"; };", 263, "b", 1},
        {"Classes class A { methods: M(a,", 263, nullptr, 1},
        {"Classes class A { attributes: Comment = \"c\";\nPhases *", 265, "Phases", 2},
        {"Classes class A {\n}\nPhases *", 264, "Phases", 3},
        {"Classes\nclass A {\n};\nclass B :\n extends Missing {\n};\nPhases *", 320, "Missing", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<Model> m(new Model);
        korvane_test::DiagnosticCapture diagnostics;
        ReadError e = ReadFailure(*m, c.text);
        ASSERT_TRUE(e.thrown);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.hasToken, c.token != nullptr);
        if (c.token) {
            EXPECT_EQ(e.token, c.token);
        }
        EXPECT_EQ(e.line, c.line);
        EXPECT_NE(e.text.find("expected"), std::string::npos) << e.text;
        if (!c.token) {
            EXPECT_NE(e.text.find("the text has ended"), std::string::npos) << e.text;
        }
        ASSERT_EQ(diagnostics.texts.size(), 1u);
        EXPECT_EQ(diagnostics.texts[0], "model: Exception parsing .MDL file.");
    }

    // The parameter list error keeps the reader's own text.
    Ref<Model> m(new Model);
    EXPECT_EQ(ReadFailure(*m, "Classes class A { methods: M(a b) type script \"x\"; };").text.rfind("Parsing Model", 0),
              0u);
}

TEST(ModelTextReader, FailedReadKeepsClassesReadSoFarButLinksAndPhasesNothing) {
    Ref<Model> m(new Model);
    korvane_test::DiagnosticCapture quiet;
    ReadError e = ReadFailure(*m, "Classes\nclass B : extends A {\n};\nclass A {\n};\nclass C { oops };\nPhases X, 0 *");
    EXPECT_EQ(e.code, 265);
    EXPECT_EQ(e.token, "oops");
    EXPECT_EQ(m->IsValidClassName("A"), 1);
    EXPECT_EQ(m->IsValidClassName("B"), 1);
    EXPECT_EQ(m->IsValidClassName("C"), 1);
    EXPECT_EQ(Bases(*m, "B"), "");
    EXPECT_EQ(Phases(*m), "");

    // A base that is never declared ends the read there: the links recorded before it are made,
    // those after it and the phase list are not.
    e = ReadFailure(*m, "Classes class A {\n};\nclass B : extends A {\n};\nclass C : extends Nope {\n};\n"
                        "class D : extends A {\n};\nPhases X, 0 *");
    EXPECT_EQ(e.code, 320);
    EXPECT_EQ(Bases(*m, "B"), "A");
    EXPECT_EQ(Bases(*m, "D"), "");
    EXPECT_EQ(Phases(*m), "");

    // The model can be read again after a failure.
    EXPECT_EQ(ReadText(*m, "Classes class A {\n};\nPhases X, 0 *"), 1);
    EXPECT_EQ(Phases(*m), "X\r\n");
}

TEST(ModelTextReader, PhaseGroupsAndTheirEnd) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes Phases Late, 2 Early, 0 Skipped, -1 Design-1.a, 0 Tail"), 1);
    // Group 2 first creates the groups 0 and 1; a negative group records nothing; the text may
    // end without "*".
    EXPECT_EQ(Phases(*m), "Early\r\nDesign-1.a\r\nLate\r\n");
}

TEST(ModelTextReader, TokeniserErrorsPassThrough) {
    Ref<Model> m(new Model);
    korvane_test::DiagnosticCapture quiet;
    ReadError e = ReadFailure(*m, "Classes class A { attributes: Comment = \"open\n};\nPhases *");
    EXPECT_EQ(e.code, 280);
    EXPECT_EQ(e.line, 1);

    const std::string withZero = std::string("Classes\nclass A {\n};\nclass B") + '\0' + " {\n};\nPhases *";
    e = ReadFailure(*m, withZero);
    EXPECT_EQ(e.code, 282);
    EXPECT_EQ(e.line, 4);
    EXPECT_EQ(m->IsValidClassName("A"), 1);

    // A stream that reports a read error is not taken for a shorter text.
    std::istringstream broken("Classes Phases *");
    broken.setstate(std::ios::badbit);
    try {
        m->StreamIn(broken);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& x) {
        EXPECT_EQ(x._get_nException(), 284);
    }
    EXPECT_EQ(Classes(*m), "");
}

// ---------------------------------------------------------------- hostile input

TEST(ModelTextReader, TenMegabyteTokensAreReadAndLongNamesCut) {
    const std::string longName(10u << 20, 'n');
    const std::string longText(10u << 20, 't');
    // A name cut at its width never ends inside a UTF-8 sequence: 253 ASCII bytes, then a
    // two-byte character that would straddle the limit.
    const std::string utf8Name = std::string(253, 'u') + "\xC3\xA9" + "tail";
    const std::string text = "Classes class " + longName + " { attributes: Comment = \"" + longText +
                             "\"; };\nclass " + utf8Name + " {\n};\nPhases *";

    Ref<Model> m(new Model);
    std::vector<std::string> contexts;
    short result = 0;
    {
        DiagnosticCollector collector([&](const Diagnostic& d) { contexts.push_back(d.context ? d.context : ""); },
                                      DiagnosticCollector::Keep::Nothing);
        result = ReadText(*m, text);
    }
    ASSERT_EQ(result, 1);

    const std::string cut(Model::kCurrentClassWidth, 'n');
    ASSERT_EQ(m->IsValidClassName(cut.c_str()), 1);
    std::string comment;
    Model::MITGetComment(m->GetMetaItem(cut.c_str()), comment);
    EXPECT_EQ(comment.size(), longText.size());
    EXPECT_EQ(m->IsValidClassName(std::string(253, 'u').c_str()), 1);
    // Each cut is noted, while the class section is read.
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0], "Class Section");
}

TEST(ModelTextReader, DeepNestingAndHugeListsEndWithoutExhaustingTheStack) {
    korvane_test::DiagnosticCapture quiet;
    const std::size_t million = 1000000;
    {
        // A million nested braces: the class body ends at the second one.
        std::string text = "Classes class A ";
        text.append(million, '{');
        text.append(million, '}');
        text += ";\nPhases *";
        Ref<Model> m(new Model);
        ReadError e = ReadFailure(*m, text);
        EXPECT_EQ(e.code, 265);
        EXPECT_EQ(e.token, "{");
    }
    {
        // A million bases, one of them never declared.
        std::string text = "Classes\nclass D : extends Nowhere,";
        text.reserve(12 * million);
        for (std::size_t i = 0; i < million; ++i)
            text += " extends B,";
        text += " extends B\n{\n};\nclass B {\n};\nPhases *";
        Ref<Model> m(new Model);
        ReadError e = ReadFailure(*m, text);
        EXPECT_EQ(e.code, 320);
        EXPECT_EQ(e.token, "Nowhere");
    }
    {
        // A long base list that is read.
        const std::size_t n = 100000;
        std::string text = "Classes\nclass D :";
        for (std::size_t i = 0; i < n; ++i)
            text += " extends B,";
        text += " extends B\n{\n};\nclass B {\n};\nPhases *";
        Ref<Model> m(new Model);
        ASSERT_EQ(ReadText(*m, text), 1);
        EXPECT_EQ(m->GetMetaItem("D")->GetVariable("Relation_In_Inheritance")->GetSubvalueCount(), static_cast<long>(n + 1));
        EXPECT_EQ(m->IsAncestor("D", "B", 0), 1);
    }
    {
        // A long parameter list, and a type followed by very many "*".
        const std::size_t n = 200000;
        std::string text = "Classes class A { methods: M(double";
        text.append(n, '*');
        text += " first";
        for (std::size_t i = 0; i < n; ++i)
            text += ", p" + std::to_string(i);
        text += ") type script \"m.pst\"; };\nPhases *";
        Ref<Model> m(new Model);
        ASSERT_EQ(ReadText(*m, text), 1);
        Method got = GetMethod(*m, "A", "M");
        ASSERT_NE(got.spec.plstParameterList, nullptr);
        EXPECT_EQ(got.spec.plstParameterList->Length(), static_cast<long>(n + 1));
        EXPECT_EQ(ParameterAt(got.spec, 0)->_get_nLevelOfIndirection(), 32767);
        EXPECT_STREQ(ParameterAt(got.spec, static_cast<long>(n))->_get_szName(), ("p" + std::to_string(n - 1)).c_str());
    }
}

TEST(ModelTextReader, TypedParametersCountTheirStarsAndBelongToTheModelsList) {
    Ref<Model> m(new Model);
    ASSERT_EQ(ReadText(*m, "Classes class A { methods: M(char** a, var b) type script \"\"; };\nPhases *"), 1);
    Method got = GetMethod(*m, "A", "M");
    ASSERT_NE(got.spec.plstParameterList, nullptr);
    const Parameter* a = ParameterAt(got.spec, 0);
    EXPECT_EQ(a->_get_nDataType(), 1);
    EXPECT_EQ(a->_get_nLevelOfIndirection(), 2);
    // Held by the model's list alone: no reference of the reader is left behind.
    EXPECT_EQ(a->_get_nRefCount(), 1);
}
