// The case text writer: its layout byte for byte, the typed value texts, quoting, compact mode,
// calls out of order, and the case walk over a case.
#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/EdgeSpec.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "PersistTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using namespace korvane;
using persist_test::DriveExample;
using persist_test::Fixture;

namespace {

// "BEGIN CASE " is 11 characters plus 46 dashes, and "END CASE " is 9 plus 48, so both banner
// lines are 57 characters wide before the newline.
const std::string kBegin = "BEGIN CASE " + std::string(46, '-') + "\n";
const std::string kEnd = "END CASE " + std::string(48, '-') + "\n";

// The line one SetValue writes inside an item's value (two spaces of indentation).
template <class F>
std::string ValueLine(F set) {
    // ValueLine wraps one setter call in a whole case with item "I" of class C and one value "V".
    // The setter therefore writes at depth two, and only the text it adds is returned.
    Ref<CSLSpecifier> w(new CSLSpecifier());
    std::ostringstream out;
    w->BeginCase(&out);
    w->BeginItem("I", "C");
    w->BeginValue("V");
    set(*w);
    w->EndValue();
    w->EndItem();
    w->EndCase();
    const std::string text = out.str();
    // The head and tail are the fixed framing around the value. Comparing at offset 0 checks the
    // prefix without needing the full text to be long enough.
    const std::string head = kBegin + "Item \"I\" Class C\n{\n V \"V\"\n {\n";
    const std::string tail = " }\n}\n\n" + kEnd;
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_GE(text.size(), head.size() + tail.size());
    // Returning early keeps the substr calls below from getting a start past the end, which would
    // throw out_of_range. The caller's comparison then fails and shows the whole text.
    if (text.size() < head.size() + tail.size())
        return text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // For example, with SetValue(1.5) everything between the inner " {" line and the " }" line is
    // "  S D 1.500000\n", and that is what is returned.
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

} // namespace

// The whole output is compared with the fixture, so any change in spacing, quoting or number text
// fails here. Afterwards the indentation must be back at 0 with no diagnostics, which shows
// balanced calls leave the writer at its starting state.
TEST(CaseTextWriter, WritesTheLayoutByteForByte) {
    Ref<CSLSpecifier> w(new CSLSpecifier());
    // A new writer starts in text mode (0). CompactMode below switches it to 1.
    EXPECT_EQ(w->_get_bBinaryMode(), 0);
    korvane_test::DiagnosticCapture diag;
    std::ostringstream out;
    DriveExample(*w, out);
    EXPECT_EQ(out.str(), Fixture("writer_example.txt"));
    EXPECT_EQ(w->_get_nIndentationLevel(), 0);
    EXPECT_TRUE(diag.texts.empty()) << diag.All();
}

// Each row pairs a setter with its exact line: two spaces, the S tag, a type letter and the value
// text. The letters are D for double, F for float, L for long, N for short, C for char, and S or
// the given type name for text.
TEST(CaseTextWriter, TypedValueTexts) {
    struct Row {
        const char* what;
        std::string line;
        void (*set)(CaseSpecifier&);
    };
    const Row cases[] = {
        {"double", "  S D 1.500000\n", [](CaseSpecifier& w) { w.SetValue(1.5); }},
        {"negative double", "  S D -350.250000\n", [](CaseSpecifier& w) { w.SetValue(-350.25); }},
        // Six decimals that would lose the value give way to the shortest text that keeps it.
        {"tiny double", "  S D 1e-09\n", [](CaseSpecifier& w) { w.SetValue(0.000000001); }},
        {"third", "  S D 0.3333333333333333\n", [](CaseSpecifier& w) { w.SetValue(1.0 / 3); }},
        // Six decimals that keep the value stay, however long.
        {"huge double",
         "  S D 1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
         "043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234"
         "970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000\n",
         [](CaseSpecifier& w) { w.SetValue(1e300); }},
        {"infinity", "  S D -inf\n", [](CaseSpecifier& w) { w.SetValue(-std::numeric_limits<double>::infinity()); }},
        {"float", "  S F 0.250000\n", [](CaseSpecifier& w) { w.SetValue(0.25f); }},
        {"tiny float", "  S F 1e-09\n", [](CaseSpecifier& w) { w.SetValue(1e-9f); }},
        {"long", "  S L -70000\n", [](CaseSpecifier& w) { w.SetValue(-70000L); }},
        {"int as long", "  S L 12\n", [](CaseSpecifier& w) { w.SetValue(12); }},
        {"short", "  S N -3\n", [](CaseSpecifier& w) { w.SetValue(static_cast<short>(-3)); }},
        {"char", "  S C x\n", [](CaseSpecifier& w) { w.SetValue('x'); }},
        {"char that is no token alone", "  S C \"\"\"\"\n", [](CaseSpecifier& w) { w.SetValue('"'); }},
        {"zero char", "  S C \"\"\n", [](CaseSpecifier& w) { w.SetValue('\0'); }},
        {"text", "  S S \"F1\"\n", [](CaseSpecifier& w) { w.SetValue("F1"); }},
        {"quote in text", "  S S \"say \"\"hi\"\"\"\n", [](CaseSpecifier& w) { w.SetValue("say \"hi\""); }},
        {"empty text", "  S S \"\"\n", [](CaseSpecifier& w) { w.SetValue(""); }},
        {"units", "  S L 4 Units \"m3/h\"\n", [](CaseSpecifier& w) { w.SetValue(4L, "m3/h"); }},
        {"quote in units", "  S D 2.000000 Units \"in\"\"\"\n", [](CaseSpecifier& w) { w.SetValue(2.0, "in\""); }},
        {"status is not written", "  S N 1\n", [](CaseSpecifier& w) { w.SetValue(static_cast<short>(1), nullptr, 'X'); }},
        {"four arguments", "  S Undefined \"\" Units \"kg\"\n",
         [](CaseSpecifier& w) { w.SetValue("Undefined", "", "kg", 0); }},
        {"four arguments, text as given", "  S TY_LONG 7\n", [](CaseSpecifier& w) { w.SetValue("TY_LONG", "7", nullptr, 'a'); }},
    };
    // ValueLine builds a fresh writer for each row, so no state carries from one row into the
    // next.
    for (const Row& c : cases)
        EXPECT_EQ(ValueLine(c.set), c.line) << c.what;
}

// Item names are always quoted, with embedded quotes doubled. Class names stay bare when they read
// as one token ("Pump-2/b", "Z"). They are quoted when they hold a space, start with a digit or
// contain a quote.
TEST(CaseTextWriter, NamesAreQuotedAndClassNamesWhenNotAWord) {
    Ref<CSLSpecifier> w(new CSLSpecifier());
    std::ostringstream out;
    w->BeginCase(&out);
    const char* items[][2] = {{"P\"1", "Pump-2/b"}, {"Heat 1", "Heat Exchanger"}, {"X", "3Phase"}, {"Y", "a\"b"}};
    for (auto& it : items) {
        w->BeginItem(it[0], it[1]);
        w->EndItem();
    }
    w->BeginItem("Z", "Z");
    w->BeginValue("UnNamed");   // a value really named so stays a name
    // The nested value is indented two spaces, one per open level, and its quotes are doubled
    // inside the quoted name.
    w->BeginValue("a \"b\"");
    w->EndValue();
    w->EndValue();
    w->EndItem();
    w->EndCase();
    // Each item closes with "}" and a blank line. An item with no values is written as an empty
    // brace pair.
    EXPECT_EQ(out.str(), kBegin +
                             "Item \"P\"\"1\" Class Pump-2/b\n{\n}\n\n"
                             "Item \"Heat 1\" Class \"Heat Exchanger\"\n{\n}\n\n"
                             "Item \"X\" Class \"3Phase\"\n{\n}\n\n"
                             "Item \"Y\" Class \"a\"\"b\"\n{\n}\n\n"
                             "Item \"Z\" Class Z\n{\n V \"UnNamed\"\n {\n  V \"a \"\"b\"\"\"\n  {\n  }\n }\n}\n\n" +
                             kEnd);
}

// With binary mode set to 1, the same calls give a compact form. There are no banners and no
// indentation, the item and class sit in angle brackets, unnamed values get a bare UnNamed, and
// the item's closing brace has no newline after it.
TEST(CaseTextWriter, CompactMode) {
    Ref<CSLSpecifier> w(new CSLSpecifier());
    w->_set_bBinaryMode(1);
    std::ostringstream out;
    DriveExample(*w, out);
    EXPECT_EQ(out.str(), "I<P1>C<Pump>{"
                         "V \"Flow\"\n{\nS D 1.500000 Units \"kg/h\"\n}\n"
                         "V \"Inlets\"\n{\nV UnNamed\n{\nS S \"F1\"\n}\nV UnNamed\n{\nS S \"F2\"\n}\nL 0\n}\n"
                         "}");
}

// This first pass is correctly ordered but has no stream. The only diagnostic expected is "posA",
// and all other calls pass silently.
TEST(CaseTextWriter, CallsOutOfOrderAreReportedAndWritingGoesOn) {
    korvane_test::DiagnosticCapture diag;
    Ref<CSLSpecifier> w(new CSLSpecifier());
    // Without a stream nothing is written and nothing breaks.
    w->BeginCase(nullptr);
    w->BeginItem("P1", "Pump");
    w->BeginValue("A");
    w->SetValue(1.0);
    w->EndValue();
    w->EndItem();
    w->EndCase();
    ASSERT_EQ(diag.texts.size(), 1u) << diag.All();
    EXPECT_EQ(diag.texts[0], "Casespec: posA");

    // This second pass misorders calls on purpose: a value outside any item, and a second item
    // opened before the first is closed. Each misplaced call reports the indentation condition it
    // needed, and its text is still written.
    diag.texts.clear();
    std::ostringstream out;
    w->BeginCase(&out);
    w->BeginValue(nullptr);   // outside an item, and unnamed at item level
    w->SetValue(2L);
    w->EndValue();
    w->BeginItem("P1", "Pump");
    w->BeginValue(nullptr);
    w->EndValue();
    w->BeginItem("P2", "Pump");
    w->EndItem();
    w->EndCase();
    EXPECT_EQ(diag.texts, (std::vector<std::string>{
                              "Casespec: nIndentationLevel > 0", "Casespec: nIndentationLevel > 1",
                              "Casespec: nIndentationLevel > 1", "Casespec: nIndentationLevel > 1",
                              "Casespec: nIndentationLevel > 1", "Casespec: nIndentationLevel == 0",
                              "Casespec: nIndentationLevel == 1", "Casespec: nIndentationLevel == 0"}))
        << diag.All();
    // P1 never gets its closing brace because EndItem is never called for it. An unnamed value is
    // written as a bare UnNamed, unlike a value really named "UnNamed", which is quoted.
    EXPECT_EQ(out.str(), kBegin + "V UnNamed\n{\n S L 2\n}\nItem \"P1\" Class Pump\n{\n V UnNamed\n {\n }\n"
                                  "Item \"P2\" Class Pump\n{\n}\n\n" + kEnd);
}

// ---- the case walk

namespace {

// The lines written for the item variables the walk always writes first.
std::string NameLines(const char* name, const char* cls) {
    // These are the Name and ClassName string variables that the walk writes at the head of each
    // item, before the item's own variables.
    return std::string(" V \"Name\"\n {\n  S S \"") + name + "\"\n }\n V \"ClassName\"\n {\n  S S \"" + cls + "\"\n }\n";
}

} // namespace

// P1 holds one variable of each scalar type, units cases, a collection with mixed entries and an
// empty collection. Bare has no variables, to show that only the name lines appear.
TEST(CaseTextWriter, WalkWritesEveryVariableByType) {
    Ref<Case> c(new Case());
    KoItem* p1 = c->AddItem("P1", "Pump");
    p1->AddVariable("Flow", nullptr)->Set(1.5);
    p1->GetVariable("Flow")->AssignUnits("kg/h");
    p1->AddVariable("Head", nullptr)->Set(2.5f);
    p1->AddVariable("Stages", nullptr)->Set(static_cast<short>(3));
    p1->AddVariable("Count", nullptr)->Set(40000L);
    p1->AddVariable("Tag", nullptr)->Set('x');
    // An undefined value that has units is written as type Undefined, then empty quoted text, then
    // its units.
    p1->AddVariable("Spare", nullptr)->AssignUnits("kg");   // undefined, with units
    KoValue* emptyUnits = p1->AddVariable("Blank", nullptr);
    emptyUnits->Set(1L);
    // Units set to an empty string produce no Units part in Blank's line, the same as having no
    // units at all.
    emptyUnits->_set_punstrUnits(Ref<KoString>(new KoString("")).get());
    KoValue* list = p1->AddVariable("Ports", nullptr);
    list->PromoteToCollection();
    list->AddSubvalue("a");
    list->AddSubvalue(2L, "second");
    // A nested empty collection is written as an unnamed value with an empty brace pair and no
    // selector line.
    list->AddSubvalue(Ref<KoValue>(new KoValue()).get())->PromoteToCollection();   // empty, selector -1
    // Selector 1 is written as "L 1" after the entries of Ports.
    list->_set_nSelector(1);
    // A collection with no entries and no selector set is written as just its braces.
    KoValue* empty = p1->AddVariable("None", nullptr);
    empty->PromoteToCollection();
    c->AddItem("Bare", "Feed");

    std::ostringstream out;
    Ref<CSLSpecifier> w(new CSLSpecifier());
    w->WriteCase(&out, c.get());
    EXPECT_EQ(out.str(), kBegin + "Item \"P1\" Class Pump\n{\n" + NameLines("P1", "Pump") +
                             " V \"Flow\"\n {\n  S D 1.500000 Units \"kg/h\"\n }\n"
                             " V \"Head\"\n {\n  S F 2.500000\n }\n"
                             " V \"Stages\"\n {\n  S N 3\n }\n"
                             " V \"Count\"\n {\n  S L 40000\n }\n"
                             " V \"Tag\"\n {\n  S C x\n }\n"
                             " V \"Spare\"\n {\n  S Undefined \"\" Units \"kg\"\n }\n"
                             " V \"Blank\"\n {\n  S L 1\n }\n"
                             " V \"Ports\"\n {\n  V UnNamed\n  {\n   S S \"a\"\n  }\n"
                             "  V \"second\"\n  {\n   S L 2\n  }\n  V UnNamed\n  {\n  }\n  L 1\n }\n"
                             " V \"None\"\n {\n }\n"
                             "}\n\n"
                             "Item \"Bare\" Class Feed\n{\n" + NameLines("Bare", "Feed") + "}\n\n" + kEnd);
}

// Each pseudo relation shows up as a list variable whose name follows its EdgeSpec, "Outlets" or
// "Reference_Out_Pipe". The target name is an unnamed string entry in that list.
TEST(CaseTextWriter, WalkWritesRelationVariablesAsTheirLists) {
    Ref<Case> c(new Case());
    KoItem* p1 = c->AddItem("P1", "Pump");
    EdgeSpec outlet(4, 0, nullptr);
    p1->AddPseudoRelation("F1", &outlet);
    EdgeSpec pipe(32, 0, nullptr, 0, "Pipe");
    p1->AddPseudoRelation("V7", &pipe);
    std::ostringstream out;
    Ref<CSLSpecifier> w(new CSLSpecifier());
    w->WriteCase(&out, c.get());
    EXPECT_EQ(out.str(), kBegin + "Item \"P1\" Class Pump\n{\n" + NameLines("P1", "Pump") +
                             " V \"Outlets\"\n {\n  V UnNamed\n  {\n   S S \"F1\"\n  }\n }\n"
                             " V \"Reference_Out_Pipe\"\n {\n  V UnNamed\n  {\n   S S \"V7\"\n  }\n }\n"
                             "}\n\n" + kEnd);
}

TEST(CaseTextWriter, WalkKeepsToTheItemList) {
    Ref<Case> c(new Case());
    c->AddItem("A", "K");
    c->AddItem("B", "K");
    c->AddItem("C", "K");
    CaseItemList items;
    // Spaces around the commas are accepted. "Nowhere" matches no item and adds nothing, and B is
    // left out because it is not listed.
    items.Parse("C, A,Nowhere");
    std::ostringstream out;
    Ref<CSLSpecifier> w(new CSLSpecifier());
    w->WriteCase(&out, c.get(), &items);
    // In the case's order, not the list's.
    EXPECT_EQ(out.str(), kBegin + "Item \"A\" Class K\n{\n" + NameLines("A", "K") + "}\n\n" +
                             "Item \"C\" Class K\n{\n" + NameLines("C", "K") + "}\n\n" + kEnd);

    // A null case still writes the begin and end banners, with nothing between them.
    std::ostringstream none;
    w->WriteCase(&none, nullptr);
    EXPECT_EQ(none.str(), kBegin + kEnd);
}
