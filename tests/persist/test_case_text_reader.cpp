// The case text reader: the grammar, its errors with their tokens and lines, and hostile input.
#include "PersistTestSupport.h"
#include "TestSupport.h"
#include "persist/internal/casebldr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>

using namespace korvane;
using persist_test::Fixture;
using persist_test::ReadCaseText;
using persist_test::ReadResult;
using persist_test::Texts;
using persist_test::Var;

namespace {

std::string Item(const std::string& body) { return "Item \"P1\" Class Pump\n{\n" + body + "}\n"; }

} // namespace

TEST(CaseTextReader, ReadsTheWrittenLayout) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), Fixture("plant_case.txt"));
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(c->GetItemCount(), 2);

    KoItem* p1 = c->FindByName("P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_STREQ(p1->_get_szClassName(), "Pump");
    // No priority was given, so the item takes the default of 64.
    EXPECT_EQ(p1->_get_nLoadPriority(), 64);
    EXPECT_STREQ(c->FindByName("F1")->_get_szClassName(), "Feed");

    KoValue* flow = p1->GetVariable("Flow");
    EXPECT_EQ(flow->_get_nDataType(), kValDouble);
    EXPECT_DOUBLE_EQ(flow->GetAsDouble(), 1.5);
    EXPECT_STREQ(flow->_get_szUnits(), "kg/h");

    KoValue* inlets = p1->GetVariable("Inlets");
    // The relation list reads back as entries holding texts, with selector 0 and the relation
    // encoder flag set to 1.
    EXPECT_EQ(Texts(inlets), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_EQ(inlets->_get_nSelector(), 0);
    EXPECT_EQ(inlets->_get_bRelationEncoder(), 1);

    // "Name" and "Type" come back inside "Translation_Data"; the item's own name stays.
    EXPECT_STREQ(p1->GetVariable("Name")->FetchStringPointer(), "P1");
    EXPECT_STREQ(p1->GetVariable("Translation_Data")->GetSubvalueByName("Name_CSL")->FetchStringPointer(), "P1");
    KoValue* design = p1->GetVariable("Design");
    // "Type" inside "Design" is moved out of the list into the entry "Translation_Data.Type_CSL".
    EXPECT_EQ(design->GetSubvalueByName("Type"), nullptr);
    EXPECT_STREQ(design->GetSubvalue("Translation_Data.Type_CSL")->FetchStringPointer(), "centrifugal");
    EXPECT_EQ(design->GetSubvalueByName("Head")->_get_nDataType(), kValFloat);
    EXPECT_STREQ(design->GetSubvalueByName("Head")->_get_szUnits(), "m");
    EXPECT_EQ(design->GetSubvalueByName("Stages")->_get_nDataType(), kValShort);
    EXPECT_EQ(design->GetSubvalueByName("Stages")->GetAsShort(), 3);
    EXPECT_EQ(design->GetSubvalueByName("Tag")->GetAsChar(), 'x');

    EXPECT_EQ(p1->GetVariable("Spare")->IsUndefined(), 1);
    EXPECT_EQ(p1->GetVariable("Empty")->IsCollection(), 1);
    EXPECT_EQ(p1->GetVariable("Empty")->GetSubvalueCount(), 0);

    KoValue* comp = Var(*c, "F1", "Composition");
    ASSERT_EQ(comp->GetSubvalueCount(), 2);
    // "[1].x" reaches entry 1 of the list and then its entry x.
    EXPECT_DOUBLE_EQ(comp->GetSubvalue("[1].x")->GetAsDouble(), -0.75);
    EXPECT_EQ(comp->_get_nSelector(), 1);
}

TEST(CaseTextReader, ReadsTheLineStatements) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), Fixture("line_statements.txt"));
    ASSERT_EQ(r.result, 1) << r.error;
    KoItem* m = c->FindByName("Mixer1");
    ASSERT_NE(m, nullptr);

    KoValue* temps = m->GetVariable("Temperatures");
    ASSERT_EQ(temps->GetSubvalueCount(), 2);
    EXPECT_STREQ(temps->GetSubvalueByIndex(0)->_get_szName(), "Tin");
    EXPECT_DOUBLE_EQ(temps->GetSubvalueByIndex(0)->GetAsDouble(), 300.5);
    EXPECT_STREQ(temps->GetSubvalueByIndex(0)->_get_szUnits(), "K");
    EXPECT_STREQ(temps->GetSubvalueByIndex(1)->_get_szName(), "Tout");
    // Tout was written as "< EMPTY >", so its value reads as 0.0.
    EXPECT_DOUBLE_EQ(temps->GetSubvalueByIndex(1)->GetAsDouble(), 0.0);   // < EMPTY >

    KoValue* counts = m->GetVariable("Counts");
    EXPECT_EQ(Texts(counts), (std::vector<std::string>{"12", "-3"}));
    EXPECT_EQ(counts->GetSubvalueByIndex(0)->_get_nDataType(), kValLong);

    EXPECT_EQ(Texts(m->GetVariable("Outlets")), std::vector<std::string>{"S1"});
    EXPECT_EQ(Texts(m->GetVariable("Inlets")), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_STREQ(m->GetVariable("Comment")->FetchStringPointer(), "mixes two feeds");
    EXPECT_STREQ(m->GetVariable("Comment")->_get_szUnits(), "-");
    // The relation statement is read and dropped.
    EXPECT_EQ(m->ValCount(), 7);   // Name, ClassName, Temperatures, Counts, Outlets, Inlets, Comment
}

TEST(CaseTextReader, HeaderAndEnd) {
    struct Row {
        const char* text;
        long items;
    };
    // Every row reads successfully. Text before the first item is passed over, and anything after
    // an END line is not read.
    const Row rows[] = {
        {"Item A Class B { }", 1},                                   // no BEGIN line
        {"BEGIN anything at all\nVersion 3\nItem A Class B { }", 1},
        {"Item A Class B { }\nEND CASE ---\nItem C Class D { }", 1},  // nothing after the items is read
        {"\xEF\xBB\xBF" "BEGIN CASE\nItem A Class B { }", 1},       // a byte order mark is skipped
        {"Item A Class \"My Class\" begin end", 1},
        {"END", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Ref<Case> c(new Case());
        ReadResult r = ReadCaseText(c.get(), row.text);
        EXPECT_EQ(r.result, 1) << r.error;
        EXPECT_EQ(c->GetItemCount(), row.items);
    }
    Ref<Case> c(new Case());
    ASSERT_EQ(ReadCaseText(c.get(), "Item A Class \"My Class\" { }\nItem B Class \"\" { }").result, 1);
    EXPECT_STREQ(c->FindByName("A")->_get_szClassName(), "My Class");
    // An empty class name becomes "UnknownClass".
    EXPECT_STREQ(c->FindByName("B")->_get_szClassName(), "UnknownClass");
}

// Each row gives the expected code, line and part of the message. The loop also checks that the
// message starts with "error <code>", quotes the token when there is one, and contains "line N".
TEST(CaseTextReader, ErrorsSayWhatWasExpectedAndWhere) {
    struct Row {
        std::string text;
        short code;
        const char* token;   // null: no token
        int line;
        const char* says;    // a part of the error text
    };
    const Row rows[] = {
        {"", 214, nullptr, 1, "but the text has ended"},
        {"Item \"P1\" Class Pump\n{\n V \"Flow\"\n {\n  S D 1\n", 214, nullptr, 5, "value block \"Flow\" (opened on line 3)"},
        {"Item \"P1\" Type Pump\n{\n}\n", 250, "Type", 1, "\"Class\" expected after the name of item \"P1\""},
        {Item(" Variable X\n AddFloat < FULL >\n"), 250, "FULL", 4, "\"EMPTY\" expected"},
        {"Item \"P1\" Class 5\n{\n}\n", 272, "5", 1, "to open the block of item \"P1\""},
        {Item(" V \"Flow\" S D 1\n"), 272, "S", 3, "to open the value block \"Flow\""},
        {Item(" Remark\n"), 273, "Remark", 3, "a statement"},
        {Item(" V \"}\" { }\n \"}\"\n"), 273, "}", 4, "a statement"},
        {Item(" Variable X\n AddFloat\n"), 293, "}", 5, "Floating point number expected after \"AddFloat\" on line 4"},
        {Item(" Variable X\n AddLong\n"), 293, "}", 5, "Long integer expected"},
        {Item(" Variable X\n AddLong - x\n"), 293, "x", 4, "Long integer expected after \"-\""},
        {Item(" Variable X\n AddFloat abc\n"), 293, "abc", 4, "Floating point number expected"},
        {Item(" Units\n"), 293, "}", 4, "Unit string expected after \"Units\" on line 3"},
        {Item(" V \"A\" {\n  S D 1 Units\n }\n"), 293, "}", 5, "Unit string expected"},
        {Item(" V \"A\" {\n  L x\n }\n"), 293, "x", 4, "selector number"},
        {Item(" Variable\n"), 293, nullptr, 3, "a variable name expected"},
        {Item(" AddOutlet\n"), 293, nullptr, 3, "an item name expected"},
        {Item(" V UnNamed\n {\n }\n"), 303, "UnNamed", 3, "unnamed value"},
        // Numbers out of the range of their type, and texts that are no number of it.
        {Item(" V \"A\" {\n  S D 1e309\n }\n"), 294, "1e309", 4, "out of the range of a double"},
        {Item(" V \"A\" {\n  S F 1e39 Units \"kg\"\n }\n"), 294, "1e39", 4, "out of the range of a float"},
        {Item(" V \"A\" {\n  S N 40000\n }\n"), 294, "40000", 4, "out of the range of a short"},
        {Item(" V \"A\" {\n  S L 9223372036854775808\n }\n"), 294, "9223372036854775808", 4,
         "out of the range of a long"},
        {Item(" V \"A\" {\n  S D abc\n }\n"), 294, "abc", 4, "a number expected for a value of type double"},
        {Item(" Variable X\n AddFloat 1e309\n"), 294, "1e309", 4, "out of the range of a double"},
        {Item(" Variable X\n AddLong 9223372036854775808\n"), 294, "9223372036854775808", 4, "out of the range of a long"},
        {"Item \"P1\" Class Pump\n{\n V \"A\" {\n  S S \"open", 280, nullptr, 4, "unterminated"},
        {"Item \"P1\" Class Pump\n{\n V \"A\" {\n  S S \"a\"\n", 214, nullptr, 4, "but the text has ended"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Ref<Case> c(new Case());
        ReadResult r = ReadCaseText(c.get(), row.text);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.code, row.code) << r.error;
        EXPECT_EQ(r.line, row.line) << r.error;
        EXPECT_NE(r.error.find(row.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.rfind("error " + std::to_string(row.code), 0), 0u) << r.error;
        if (row.token) {
            EXPECT_NE(r.error.find(std::string("\"") + row.token + "\""), std::string::npos) << r.error;
        }
        EXPECT_NE(r.error.find("line " + std::to_string(row.line)), std::string::npos) << r.error;
    }
}

TEST(CaseTextReader, ABadUnitsStatementGivesUpTheItemAndFails) {
    // Either bad Units statement gives up the whole item P1 and stops the read. Item A, finished
    // earlier, stays, and item C after P1 is never reached.
    for (const char* bad : {" Variable X\n Units 5\n", " Variable X\n Units ( kg\n"}) {
        SCOPED_TRACE(bad);
        Ref<Case> c(new Case());
        std::string text = "Item \"A\" Class Pump\n{\n}\n" + Item(bad) + "Item \"C\" Class Pump\n{\n}\n";
        ReadResult r = ReadCaseText(c.get(), text);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.code, 293);
        EXPECT_NE(r.error.find("item \"P1\" was not read"), std::string::npos) << r.error;
        EXPECT_NE(c->FindByName("A"), nullptr);   // finished before
        EXPECT_EQ(c->FindByName("P1"), nullptr);  // given up, through the case
        EXPECT_EQ(c->FindByName("C"), nullptr);   // not read
        EXPECT_EQ(c->GetItemCount(), 1);
    }
    // "%" in parentheses is accepted and sets no units.
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), Item(" Variable X\n Units ( % )\n AddFloat 1\n"));
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_STREQ(Var(*c, "P1", "X")->GetSubvalueByIndex(0)->_get_szUnits(), "");
}

TEST(CaseTextReader, ValueStatements) {
    Ref<Case> c(new Case());
    // Words inside a block that are no statement are skipped. Inside quotes, a doubled quote
    // stands for one quote character.
    ReadResult r = ReadCaseText(c.get(), Item(" V \"A\" {\n"
                                              "  note: words that are no statement are passed over\n"
                                              "  V \"u1\" { S Undefined \"\" }\n"
                                              "  V \"u2\" { S Undefined\n   Units \"m\" }\n"
                                              "  V \"ninf\" { S D -inf }\n"
                                              "  V \"nan\" { S D nan }\n"
                                              "  V \"neg\" { S D -2.5e3 }\n"
                                              "  V \"q\" { S S \"say \"\"hi\"\"\" }\n"
                                              "  V \"UnNamed\" { S L 4 }\n"
                                              "  L 2\n"
                                              " }\n"));
    ASSERT_EQ(r.result, 1) << r.error;
    KoValue* a = Var(*c, "P1", "A");
    EXPECT_EQ(a->GetSubvalueByName("u1")->IsUndefined(), 1);
    EXPECT_EQ(a->GetSubvalueByName("u2")->IsUndefined(), 1);
    EXPECT_STREQ(a->GetSubvalueByName("u2")->_get_szUnits(), "m");
    double ninf = a->GetSubvalueByName("ninf")->GetAsDouble();
    EXPECT_TRUE(std::isinf(ninf) && ninf < 0) << ninf;
    EXPECT_TRUE(std::isnan(a->GetSubvalueByName("nan")->GetAsDouble()));
    EXPECT_DOUBLE_EQ(a->GetSubvalueByName("neg")->GetAsDouble(), -2500.0);
    EXPECT_STREQ(a->GetSubvalueByName("q")->FetchStringPointer(), "say \"hi\"");
    // The quoted text "UnNamed" is a name; only the word stands for an unnamed entry.
    EXPECT_EQ(a->GetSubvalueByName("UnNamed")->GetAsLong(), 4);
    EXPECT_EQ(a->_get_nSelector(), 2);
    // The seven entries are u1, u2, ninf, nan, neg, q and UnNamed. "L 2" sets the selector and
    // adds no entry.
    EXPECT_EQ(a->GetSubvalueCount(), 7);
}

TEST(CaseTextReader, NumbersAtTheLimitsOfTheirTypes) {
    // Each number sits at the edge of its type and must read without the range error 294: the most
    // negative short and long, float and double maxima, the smallest subnormal double, and an
    // empty text read as a double 0.0.
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), Item(" V \"A\" {\n"
                                              "  V \"n\" { S N -32768 }\n"
                                              "  V \"l\" { S L -9223372036854775808 }\n"
                                              "  V \"f\" { S F 3.4e38 }\n"
                                              "  V \"d\" { S D 1e308 }\n"
                                              "  V \"tiny\" { S D 4.9e-324 }\n"
                                              "  V \"empty\" { S D \"\" }\n"
                                              " }\n"
                                              " Variable X\n AddLong -9223372036854775808\n AddFloat -1.7e308\n"));
    ASSERT_EQ(r.result, 1) << r.error;
    KoValue* a = Var(*c, "P1", "A");
    EXPECT_EQ(a->GetSubvalueByName("n")->FetchShort(), -32768);
    EXPECT_EQ(a->GetSubvalueByName("l")->FetchLong(), LONG_MIN);
    EXPECT_EQ(a->GetSubvalueByName("f")->FetchFloat(), 3.4e38f);
    EXPECT_EQ(a->GetSubvalueByName("d")->FetchDouble(), 1e308);
    EXPECT_EQ(a->GetSubvalueByName("tiny")->FetchDouble(), 4.9e-324);
    EXPECT_EQ(a->GetSubvalueByName("empty")->FetchDouble(), 0.0);
    // AddFloat stores a double whose text form is "-1.7e+308", with an explicit exponent sign.
    EXPECT_EQ(Texts(Var(*c, "P1", "X")), (std::vector<std::string>{"-9223372036854775808", "-1.7e+308"}));
}

TEST(CaseTextReader, LoadPriorityLayersTexts) {
    const std::string text = Fixture("plant_case.txt");
    Ref<Case> c(new Case());
    ASSERT_EQ(ReadCaseText(c.get(), text).result, 1);
    // The same text again, same priority: merged, nothing doubled.
    ASSERT_EQ(ReadCaseText(c.get(), text).result, 1);
    // Reading the same text twice at the same priority does not double the relation targets, the
    // list entries or the translation entry.
    EXPECT_EQ(Texts(Var(*c, "P1", "Inlets")), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_EQ(Var(*c, "F1", "Composition")->GetSubvalueCount(), 2);
    EXPECT_EQ(Texts(Var(*c, "P1", "Translation_Data")), std::vector<std::string>{"P1"});

    // A lower priority keeps what is there and adds what is missing.
    ReadResult r = ReadCaseText(c.get(), Item(" V \"Flow\" { S D 9 }\n V \"Extra\" { S D 2 }\n"), 10);
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_DOUBLE_EQ(Var(*c, "P1", "Flow")->GetAsDouble(), 1.5);
    EXPECT_DOUBLE_EQ(Var(*c, "P1", "Extra")->GetAsDouble(), 2.0);
    // A higher one replaces.
    r = ReadCaseText(c.get(), Item(" V \"Flow\" { S D 9 }\n"), 100);
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_DOUBLE_EQ(Var(*c, "P1", "Flow")->GetAsDouble(), 9.0);
    EXPECT_STREQ(Var(*c, "P1", "Flow")->_get_szUnits(), "");
}

// Cuts the fixture at every length. Reads that fail must fail with one of the expected codes and
// name a line. Some cuts still read successfully and are skipped.
TEST(CaseTextReader, EveryCutOfAFileFailsCleanly) {
    const std::string text = Fixture("plant_case.txt");
    // For example, a cut right after the minus of "-0.75" leaves a sign with no number.
    const std::set<short> expected{214, 250, 280, 294};   // 294: a number cut after its sign
    for (std::size_t n = 0; n < text.size(); ++n) {
        Ref<Case> c(new Case());
        ReadResult r = ReadCaseText(c.get(), text.substr(0, n));
        if (r.result) continue;   // cut between items, or inside the header of the next item
        ASSERT_TRUE(expected.count(r.code)) << n << ": " << r.error;
        ASSERT_NE(r.error.find("line"), std::string::npos) << r.error;
    }
}

TEST(CaseTextReader, HostileInput) {
    struct Row {
        std::string text;
        short code;
    };
    // 100000 nested blocks must stop with the nesting error rather than exhaust the stack, whether
    // the nested blocks are named or unnamed.
    std::string deep = "Item \"P1\" Class Pump\n{\n";
    for (int i = 0; i < 100000; ++i) deep += "V \"n\" {\n";
    std::string deepUnnamed = "Item \"P1\" Class Pump\n{\nV \"L\" {\n";
    for (int i = 0; i < 100000; ++i) deepUnnamed += "V UnNamed {\n";
    // A NUL byte inside quotes gives 282, and a quoted text one byte over 16 MiB gives 283.
    std::string nul = Item(" V \"A\" { S S \"a") + std::string(1, '\0') + "b\" }\n";
    // 200000 unknown words inside one block are passed over, and the read succeeds with code 0.
    std::string skipped = "Item \"P1\" Class Pump\n{\nV \"A\" {\n";
    for (int i = 0; i < 200000; ++i) skipped += "junk ";
    skipped += "}\n}\n";
    std::string huge = Item(" V \"A\" { S S \"" + std::string((16u << 20) + 1, 'x') + "\" }\n");
    const Row rows[] = {
        {deep, kErrNestingTooDeep},
        {deepUnnamed, kErrNestingTooDeep},
        {nul, 282},
        {huge, 283},
        {skipped, 0},
    };
    for (const Row& row : rows) {
        Ref<Case> c(new Case());
        ReadResult r = ReadCaseText(c.get(), row.text);
        EXPECT_EQ(r.result, row.code == 0 ? 1 : 0) << r.error;
        EXPECT_EQ(r.code, row.code) << r.error.substr(0, 300);
    }
    // A huge name is shown cut in the error text.
    Ref<Case> named(new Case());
    // The error for a 1 MiB name stays under 500 characters, with the name cut and marked by
    // "...".
    ReadResult longName = ReadCaseText(named.get(), "Item \"" + std::string(1 << 20, 'n') + "\" Type Pump { }");
    EXPECT_EQ(longName.code, 250);
    EXPECT_LT(longName.error.size(), 500u) << longName.error.substr(0, 600);
    EXPECT_NE(longName.error.find("nnn...\""), std::string::npos);

    // The item stays as far as it was built: 255 levels deep.
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), deep);
    EXPECT_EQ(r.line, 258);
    KoValue* v = Var(*c, "P1", "n");
    int depth = 0;
    while (v && v->GetSubvalueByName("n")) {
        v = v->GetSubvalueByName("n");
        ++depth;
    }
    // The top "n" plus 254 nested ones makes the 255 levels the comment names.
    EXPECT_EQ(depth, 254);
}

TEST(CaseTextReader, LongListsAreReadInOnePass) {
    const int n = 50000;
    std::string text = "Item \"U1\" Class Unit\n{\n V \"Inlets\"\n {\n";
    // Entry i holds "S" plus i % (n-1). The last entry, i = n-1, gives "S0" again and repeats the
    // first.
    for (int i = 0; i < n; ++i) text += "  V UnNamed\n  {\n   S S \"S" + std::to_string(i % (n - 1)) + "\"\n  }\n";
    text += " }\n V \"Plain\" {\n";
    for (int i = 0; i < n; ++i) text += "  V UnNamed { S L " + std::to_string(i) + " }\n";
    text += " }\n}\n";
    Ref<Case> c(new Case());
    ReadResult r = ReadCaseText(c.get(), text);
    ASSERT_EQ(r.result, 1) << r.error;
    // The last entry repeats the first and is dropped.
    EXPECT_EQ(Var(*c, "U1", "Inlets")->GetSubvalueCount(), n - 1);
    // "Plain" is no relation list and holds distinct longs, so all n entries stay.
    EXPECT_EQ(Var(*c, "U1", "Plain")->GetSubvalueCount(), n);
}

TEST(CaseTextReader, StreamAndMapFilePath) {
    korvane_test::DiagnosticCapture diag;
    Ref<Case> c(new Case());
    Ref<CSLParser> p(new CSLParser(c.get()));
    // A null stream is refused with a diagnostic. Reporting then fails at once with 214, because
    // there is no text at all.
    EXPECT_EQ(p->SetStream(nullptr), 0);
    EXPECT_NE(diag.All().find("Parsecsl: pisA"), std::string::npos) << diag.All();
    EXPECT_EQ(p->CSLReport(), 0);   // no input: the text has ended at once
    EXPECT_EQ(p->_get_nErrorCode(), 214);

    // A parser can be run again on a new stream; the error text of the last run is cleared.
    std::istringstream in("Item A Class B { }");
    p->SetStream(&in);
    // The same parser reads a new stream, and the error text left by the first run is cleared.
    EXPECT_EQ(p->CSLReport(), 1);
    EXPECT_STREQ(p->_get_strError(nullptr), "");
    EXPECT_NE(c->FindByName("A"), nullptr);

    KoString path("C:\\maps\\sim.map");
    // The map file path is a static setting, stored and returned unchanged.
    CSLParser::_set_strTorvekMapFilePath(path);
    EXPECT_STREQ(CSLParser::_get_strTorvekMapFilePath().GetBuffer(), "C:\\maps\\sim.map");
}

// A read that stops inside a variable's block leaves the variable opened so far in the item: an
// empty block as an undefined value, a block cut after its setting with that setting.
TEST(CaseTextReader, AReadCutInsideAVariableLeavesWhatWasOpened) {
    // The head closes block a and leaves block x open. Each row adds some lines and then the text
    // ends, so every read fails.
    const std::string head = "Item \"A\" Class C\n{\n V \"a\"\n {\n  S D 1\n }\n V \"x\"\n {\n";
    struct Row {
        std::string rest;
        short type;   // of x
        double x;
    };
    const Row rows[] = {
        {"", kValUndefined, 0},
        {"  S D 2\n", kValDouble, 2},
        {"  S D 2 Units \"m\"\n", kValDouble, 2},
        {"  S S \"t\"\n  S D 3\n", kValDouble, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rest);
        Ref<Case> c(new Case());
        ReadResult read = ReadCaseText(c.get(), head + r.rest);
        EXPECT_EQ(read.result, 0);
        KoItem* a = c->FindByName("A");
        ASSERT_NE(a, nullptr);
        EXPECT_DOUBLE_EQ(a->GetVariable("a")->GetAsDouble(), 1);
        ASSERT_EQ(a->HasVariable("x"), 1);
        EXPECT_EQ(a->GetVariable("x")->_get_nDataType(), r.type);
        if (r.type == kValDouble) {
            EXPECT_DOUBLE_EQ(a->GetVariable("x")->GetAsDouble(), r.x);
        }
    }
}
