// The XML resource's reader: round trips, how elements and attributes are read, single-item
// loads, summary items, load priorities, and every way a load can fail.
#include "TestSupport.h"
#include "XmlResourceTestSupport.h"

#include <korvane/EdgeSpec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korvane;
using namespace xmlres_test;

namespace {

// Wraps one relation in an EdgeSpec with kEdgeByPosition and adds it to the item as a
// pseudo-relation to target. In these tests code 4 gives the relation list read back as "Outlets".
// The written layout shows code 260 as "Inlets", and code 32 with a supplemental text as
// "Reference_Out" with that text as Supplemental.
void Relate(KoItem* it, short code, const char* target, const char* supplemental = nullptr) {
    EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, supplemental);
    it->AddPseudoRelation(target, &edge);
}

// Builds a standalone bound value holding x. Units are assigned only when a units text is given,
// so a null units text leaves a bound that is written as a bare number.
Ref<KoValue> Bound(double x, const char* units) {
    Ref<KoValue> b(new KoValue());
    b->Set(x);
    if (units) b->AssignUnits(units);
    return b;
}

// A case with every kind of value the writer writes and texts that need escaping.
void MakeRichCase(Case& c) {
    // Both the item name and the class hold characters that must be escaped in attributes:
    // ampersand, angle brackets and double quotes.
    KoItem* p = c.AddItem("P&1 <main>", "Pump\"A\"");
    // Two inlet relations, one of whose targets holds an apostrophe, then an outlet and a relation
    // carrying a supplemental text, so that several relation kinds travel through the writer.
    Relate(p, 260, "F1");
    Relate(p, 260, "F'2");
    Relate(p, 4, "Out");
    Relate(p, 32, "V7", "Pipe");
    // One variable for each scalar type: char, short, long and float. The short is negative, so
    // the sign must survive the round trip.
    p->AddVariable("c", nullptr)->Set('x');
    p->AddVariable("n", nullptr)->Set(static_cast<short>(-7));
    p->AddVariable("l", nullptr)->Set(123456789L);
    p->AddVariable("f", nullptr)->Set(0.1f);
    // A double with a tiny value, non-ASCII units, a purpose that needs escaping, and two bounds.
    // One bound has units and the other is a huge negative number without units. The double also
    // carries the cannot-assume-undefined flag.
    KoValue* d = p->AddVariable("T", nullptr);
    d->Set(1e-9);
    d->AssignUnits("°C");
    d->SetPurpose("design & <check>");
    d->_set_pvalLowerBound(Bound(250, "K").get());
    d->_set_pvalUpperBound(Bound(-1.5e300, nullptr).get());
    d->_set_bCannotAssumeUndefinedState(1);
    // A string holding every character that is escaped in attributes, a non-ASCII letter, a tab
    // and a newline. Whitespace inside an attribute value must reach the reader unchanged.
    p->AddVariable("s", nullptr)->Set("a&b<c>\"d\"'e' Ω\ttab\nline");
    // The reader strips one pair of surrounding double quotes from a string, as the elements test
    // below shows. This text and the lone quote in q1 check that strings which really start and
    // end with quotes still come back intact.
    p->AddVariable("q", nullptr)->Set("\"quoted\"");
    p->AddVariable("sUnits", nullptr)->Set("DN 50");   // a string with units keeps them
    p->GetVariable("sUnits")->AssignUnits("mm");
    p->AddVariable("q1", nullptr)->Set("\"");
    p->AddVariable("empty", nullptr)->Set("");
    // A string of 20000 characters with an escaped ampersand at its very end, to check that long
    // attribute values are neither cut nor left unescaped.
    p->AddVariable("long", nullptr)->Set(std::string(20000, 'w') + "&end");
    // Neither Set nor any other value call is made on u, so it stays undefined while still holding
    // units and an upper bound. Both must be written and read back without a value.
    KoValue* u = p->AddVariable("u", nullptr);
    u->AssignUnits("m3/h");
    u->_set_pvalUpperBound(Bound(5, "m3/h").get());
    // A collection of named sub-values. One entry is itself a collection whose sub-value is called
    // Name, which must not be taken for the item's own name.
    KoValue* comp = p->AddVariable("Components", nullptr);
    KoValue* water = comp->AddSubvalue(0.5, "Water");
    water->AssignUnits("mol/mol");
    KoValue* named = comp->AddSubvalue(0.0, "Spec");
    named->AddSubvalue("H2O", "Name");   // a sub-value named Name is data like any other
    named->AddSubvalue(18.0, "M");
    // Lists nested two levels deep, each level with its own selector, so that selectors are kept
    // per collection.
    KoValue* lists = p->AddVariable("Lists", nullptr);
    KoValue* first = lists->AddSubvalue(0L);
    first->AddSubvalue(1L);
    first->AddSubvalue(2L);
    first->_set_nSelector(1);
    KoValue* second = lists->AddSubvalue(0L);
    second->AddSubvalue("z");
    lists->_set_nSelector(0);
    // Two values turned into collections with different second arguments and no entries added,
    // covering lists that are written without any entries.
    p->AddVariable("None", nullptr)->PromoteToCollection(0, -1);
    p->AddVariable("Picked", nullptr)->PromoteToCollection(0, 0);
    KoItem* q = c.AddItem("Q", "Tank");
    q->AddVariable("Level", nullptr)->Set(3.25);
}

// Returns null instead of dereferencing when the item is absent, so that a failed lookup shows up
// as a test failure rather than a crash.
KoValue* VariableOf(Case& c, const char* item, const char* variable) {
    KoItem* it = c.FindByName(item);
    return it ? it->GetVariable(variable) : nullptr;
}

} // namespace

// Write, read into a fresh case, then compare the dumps. Success means result 1 together with an
// empty error text.
TEST(XmlResourceRead, RoundTripKeepsItemsValuesUnitsBoundsAndRelations) {
    Ref<Case> c(new Case());
    MakeRichCase(*c);
    std::string doc = WriteCase(c.get());
    Ref<Case> back(new Case());
    ReadResult r = ReadCase(back.get(), doc);
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(r.error, "");
    // The written document is streamed into the failure message so that a mismatch can be traced
    // to the text the writer produced.
    EXPECT_EQ(DumpCase(*back), DumpCase(*c)) << doc;
    // Written again, the case gives the same document.
    EXPECT_EQ(WriteCase(back.get()), doc);
}

// The same document read twice into one case gives the same case: relation lists are not doubled
// (a relation already there is not added again), lists are merged entry by entry.
TEST(XmlResourceRead, ReadingADocumentTwiceDoublesNothing) {
    // Q gets two outlets on top of the rich case. The test then checks that a second read leaves
    // the list as "S1 S2 " and does not make it "S1 S2 S1 S2 ".
    Ref<Case> c(new Case());
    MakeRichCase(*c);
    KoItem* q = c->FindByName("Q");
    Relate(q, 4, "S1");
    Relate(q, 4, "S2");
    const std::string doc = WriteCase(c.get());
    Ref<Case> back(new Case());
    ASSERT_EQ(ReadCase(back.get(), doc).result, 1);
    const std::string once = DumpCase(*back);
    // JoinTexts puts each entry's text followed by one space, so two entries give "S1 S2 ".
    ASSERT_EQ(JoinTexts(VariableOf(*back, "Q", "Outlets")), "S1 S2 ");
    // The second read goes into the same case, so every item, value and relation read here already
    // exists.
    ASSERT_EQ(ReadCase(back.get(), doc).result, 1);
    EXPECT_EQ(JoinTexts(VariableOf(*back, "Q", "Outlets")), "S1 S2 ");
    EXPECT_EQ(DumpCase(*back), once);
}

// A UTF-16 case document reads as its UTF-8 twin: an empty list written as an empty-element tag
// does not take the values after it in.
TEST(XmlResourceRead, Utf16DocumentsReadAsTheirUtf8Twins) {
    // A is a name-only empty-element tag, B is a typed double, and C is a collection holding one
    // unnamed long. If A's empty tag opened a list, B and C would end up inside it instead of at
    // item level.
    const std::string body = "<Item Name=\"P\" Class=\"X\"><Value Name=\"A\"/><Value Name=\"B\" Type=\"D\" Val=\"1\"/>"
                             "<Value Name=\"C\" Type=\"COLLECTION\"><Value Type=\"L\" Val=\"2\"/></Value></Item>";
    const std::string utf8 = Doc(body);
    Ref<Case> twin(new Case());
    ASSERT_EQ(ReadCase(twin.get(), utf8).result, 1);
    // The dump also shows ClassName and Name variables, which the reader creates from the Item
    // element's Class and Name attributes.
    ASSERT_EQ(DumpCase(*twin), "Item P : X\n  [A] type=-32768\n  [B] type=32 text=<1>\n  [C] type=-32768\n    [] type=8 "
                               "text=<2>\n  [ClassName] type=64 text=<X>\n  [Name] type=64 text=<P>\n");
    // Builds UTF-16LE by hand: the byte order mark FF FE, then each byte followed by a zero byte.
    // This is a correct encoding only for ASCII text, which the document here is.
    std::string utf16 = "\xff\xfe";
    // Cuts the UTF-8 text just after its "?>" and puts a declaration naming UTF-16 in front, so
    // that only the encoding differs between the twins.
    for (char ch : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + utf8.substr(utf8.find("?>") + 2)) {
        utf16 += ch;
        utf16 += '\0';
    }
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(c.get(), utf16);
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(DumpCase(*c), DumpCase(*twin));
}

// A bound written as "number |units|" splits into the number and the text between the first and
// the last bar. So "1e3 |a|b|" reads as 1000 with units "a|b".
TEST(XmlResourceRead, BoundWithUnitsReadsBackAsNumberAndUnits) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(c.get(), Doc("<Item Name=\"P\" Class=\"X\">"
                                         "<Value Name=\"a\" Type=\"D\" Val=\"300\" LowerBound=\"250 |K|\" "
                                         "UpperBound=\"1e3 |a|b|\" />"
                                         "<Value Name=\"b\" Type=\"D\" Val=\"1\" LowerBound=\"low\" UpperBound=\"\" />"
                                         "</Item>"));
    ASSERT_EQ(r.result, 1) << r.error;
    const KoValue* a = c->FindByName("P")->GetVariable("a");
    ASSERT_NE(a->_get_pvalLowerBound(), nullptr);
    EXPECT_EQ(a->_get_pvalLowerBound()->_get_nDataType(), kValDouble);
    EXPECT_EQ(a->_get_pvalLowerBound()->FetchDouble(), 250.0);
    EXPECT_STREQ(a->_get_pvalLowerBound()->_get_szUnits(), "K");
    EXPECT_EQ(a->_get_pvalUpperBound()->FetchDouble(), 1000.0);
    EXPECT_STREQ(a->_get_pvalUpperBound()->_get_szUnits(), "a|b");
    // A bound that is no number keeps its text; an empty one is undefined.
    const KoValue* b = c->FindByName("P")->GetVariable("b");
    EXPECT_STREQ(b->_get_pvalLowerBound()->FetchStringPointer(), "low");
    EXPECT_TRUE(b->_get_pvalUpperBound()->IsUndefined());
}

// Each inline comment in the document describes the construct that follows it. The assertions
// below check what each construct becomes.
TEST(XmlResourceRead, ElementsAndAttributesAsRead) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(
        c.get(),
        Doc("<Item Name=\"P\" Class=\"X\">"
            // No Type after the name: a short integer.
            "<Value Name=\"n\" Val=\"42\" Status=\"1\"/>"
            // A string in double quotes loses them; units on strings are not read.
            "<Value Name=\"s\" Type=\"S\" Val=\"&quot;hi&quot;\" Units=\"m\"/>"
            // Entity references arrive decoded once: &amp;lt; is the text &lt;.
            "<Value Name=\"e\" Type=\"S\" Val=\"a &amp;lt; b\"/>"
            // An undefined value keeps no text, but its units.
            "<Value Name=\"u\" Type=\"Undefined\" Val=\"9\" Units=\"K\"/>"
            // A value with a name only stays open and becomes what its children make it.
            "<Value Name=\"open\"><Value Name=\"x\" Type=\"D\" Val=\"1\"/><Value Type=\"L\" Val=\"2\"/></Value>"
            // The name UnNamed stands for an unnamed entry.
            "<Value Name=\"list\" Type=\"COLLECTION\"><Value Name=\"UnNamed\" Type=\"S\" Val=\"a\"/></Value>"
            // The selector element of the reduced form.
            "<Value Name=\"sel\" Type=\"COLLECTION\"><Value Type=\"S\" Val=\"a\"/><Value Type=\"S\" Val=\"b\"/>"
            "<Selector> 1 </Selector></Value>"
            // An empty collection, with an end tag and as empty-element tags (the reduced form
            // writes a list without entries as <Value Name="x"/>): the values after them stay at
            // item level.
            "<Value Name=\"none\" Type=\"COLLECTION\"></Value>"
            "<Value Name=\"bare\"/><Value Name=\"after\" Type=\"D\" Val=\"4\"/>"
            "<Value Name=\"emptycoll\" Type=\"COLLECTION\"/><Value Name=\"after2\" Type=\"D\" Val=\"6\"/>"
            // Unknown elements and attributes are passed over.
            "<Comment text=\"x\"><Value Name=\"inside\" Type=\"D\" Val=\"5\"/></Comment>"
            "<Value Name=\"k\" Type=\"D\" Val=\"3\" Colour=\"red\"/>"
            // Without a name at item level nothing is opened.
            "<Value Type=\"D\" Val=\"8\"/>"
            "</Item>"));
    // A failing assertion shows the reader's error text.
    ASSERT_EQ(r.result, 1) << r.error;
    KoItem* p = c->FindByName("P");
    ASSERT_NE(p, nullptr);
    // With no Type attribute, "42" is read as a short.
    EXPECT_EQ(p->GetVariable("n")->_get_nDataType(), kValShort);
    EXPECT_EQ(p->GetVariable("n")->FetchShort(), 42);
    EXPECT_STREQ(p->GetVariable("s")->FetchStringPointer(), "hi");
    EXPECT_STREQ(p->GetVariable("s")->_get_szUnits(), "m");   // a string keeps its units
    // The attribute "a &amp;lt; b" is decoded once by the XML parser and not again by the reader.
    EXPECT_STREQ(p->GetVariable("e")->FetchStringPointer(), "a &lt; b");
    EXPECT_TRUE(p->GetVariable("u")->IsUndefined());
    EXPECT_STREQ(p->GetVariable("u")->_get_szUnits(), "K");
    KoValue* open = p->GetVariable("open");
    // The name-only "open" value takes both children. The first child is a named double and the
    // second an unnamed long, whose name reads back as empty.
    ASSERT_EQ(open->GetSubvalueCount(), 2);
    EXPECT_EQ(open->GetSubvalueByName("x")->FetchDouble(), 1.0);
    EXPECT_EQ(open->GetSubvalueByIndex(1)->FetchLong(), 2);
    EXPECT_STREQ(open->GetSubvalueByIndex(1)->_get_szName(), "");
    // The name UnNamed in a document becomes an empty name on the entry.
    EXPECT_STREQ(p->GetVariable("list")->GetSubvalueByIndex(0)->_get_szName(), "");
    // The selector is read from a Selector child element whose text has spaces around the number.
    EXPECT_EQ(p->GetVariable("sel")->_get_nSelector(), 1);
    EXPECT_EQ(JoinTexts(p->GetVariable("sel")), "a b ");
    EXPECT_TRUE(p->GetVariable("none")->IsCollection());
    EXPECT_EQ(p->GetVariable("none")->GetSubvalueCount(), 0);
    // "bare" is a name-only empty-element tag. It exists with no entries, and "after", written
    // right behind it, is an item-level variable and not an entry of it.
    ASSERT_NE(p->GetVariable("bare"), nullptr);
    EXPECT_EQ(p->GetVariable("bare")->GetSubvalueCount(), 0);
    ASSERT_NE(p->GetVariable("after"), nullptr);
    EXPECT_EQ(p->GetVariable("after")->FetchDouble(), 4.0);
    EXPECT_EQ(p->GetVariable("emptycoll")->GetSubvalueCount(), 0);
    ASSERT_NE(p->GetVariable("after2"), nullptr);
    EXPECT_EQ(p->GetVariable("after2")->FetchDouble(), 6.0);
    // The unknown Comment element is skipped, but the Value inside it is still read as a variable
    // of the item.
    EXPECT_EQ(p->GetVariable("inside")->FetchDouble(), 5.0);
    EXPECT_EQ(p->GetVariable("k")->FetchDouble(), 3.0);
}

// The summary item is skipped entirely, along with its relation and its value. So are the Value
// outside any Item and the Item without a Name, leaving P as the only item.
TEST(XmlResourceRead, SummaryItemsAndOtherPurposesArePassedOver) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(c.get(), Doc("<Item Name=\"S\" Class=\"summarizedByStreams\">"
                                         "<Relation RelType=\"Inlets\" Target=\"F1\"/>"
                                         "<Value Name=\"v\" Type=\"D\" Val=\"1\"/></Item>"
                                         "<Value Name=\"stray\" Type=\"D\" Val=\"1\"/>"
                                         "<Item Class=\"Pump\"><Value Name=\"w\" Type=\"D\" Val=\"2\"/></Item>"
                                         "<Item Name=\"P\" Class=\"Pump\"><Value Name=\"v\" Type=\"D\" Val=\"3\"/></Item>"));
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(c->GetItemCount(), 1);
    ASSERT_NE(c->FindByName("P"), nullptr);
    EXPECT_EQ(c->FindByName("P")->GetVariable("v")->FetchDouble(), 3.0);
    EXPECT_EQ(c->FindByName("P")->GetVariable("w"), nullptr);
    // A class counts as a summary only when something follows the prefix "summarizedBy". The
    // prefix alone gives 0.
    EXPECT_EQ(XMLResource::IsSummaryClass("summarizedByProjectReports"), 1);
    EXPECT_EQ(XMLResource::IsSummaryClass("summarizedBy"), 0);

    // A document whose root is not a case document still reads with result 1, but it adds no
    // items.
    Ref<Case> other(new Case());
    r = ReadCase(other.get(), "<Config><Value Name=\"x\" Type=\"D\" Val=\"1\"/></Config>");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(other->GetItemCount(), 0);
}

// ReadCase is given the name "X" and the class "Tank". Every Item element's relations and values
// then go into that one item, and its class is Tank even though the document says Pump.
TEST(XmlResourceRead, SingleItemLoadTakesEverythingIntoOneItem) {
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(c.get(),
                            Doc("<Item Name=\"A\" Class=\"Pump\"><Relation RelType=\"Outlets\" Target=\"F9\"/>"
                                "<Value Name=\"a\" Type=\"D\" Val=\"1\"/>"
                                // A name-only value written as an empty-element tag ends with
                                // its Item element.
                                "<Value Name=\"bare\"/></Item>"
                                "<Item Name=\"B\" Class=\"Pump\"><Value Name=\"b\" Type=\"D\" Val=\"2\"/></Item>"),
                            "X", "Tank");
    ASSERT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(c->GetItemCount(), 1);
    KoItem* x = c->FindByName("X");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->_get_szClassName(), "Tank");
    EXPECT_EQ(x->GetVariable("a")->FetchDouble(), 1.0);
    ASSERT_NE(x->GetVariable("b"), nullptr);
    EXPECT_EQ(x->GetVariable("b")->FetchDouble(), 2.0);
    // The name-only empty tag inside A does not swallow the Item element's end, so B's value is
    // still read into X at item level.
    EXPECT_EQ(x->GetVariable("bare")->GetSubvalueCount(), 0);
    EXPECT_EQ(JoinTexts(x->GetVariable("Outlets")), "F9 ");
}

// The first load always uses priority 65, and then the second document is loaded with each
// priority in turn.
TEST(XmlResourceRead, LowByteOfTheLoadPriorityDecidesWhatAnExistingItemKeeps) {
    const std::string first = Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"v\" Type=\"D\" Val=\"1\"/></Item>");
    const std::string second = Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"v\" Type=\"D\" Val=\"2\"/>"
                                   "<Value Name=\"w\" Type=\"D\" Val=\"3\"/></Item>");
    struct {
        short priority;
        double expected;
    } cases[] = {{0x100 + 64, 1.0}, {66, 2.0}, {65, 2.0}};
    for (const auto& k : cases) {
        Ref<Case> c(new Case());
        ASSERT_EQ(ReadCase(c.get(), first, nullptr, nullptr, 65).result, 1);
        ASSERT_EQ(ReadCase(c.get(), second, nullptr, nullptr, k.priority).result, 1);
        EXPECT_EQ(c->FindByName("P")->GetVariable("v")->FetchDouble(), k.expected) << k.priority;
        // w is absent after the first load, so it is added whatever the priority is.
        EXPECT_EQ(c->FindByName("P")->GetVariable("w")->FetchDouble(), 3.0) << k.priority;
    }
}

TEST(XmlResourceRead, FailuresGiveZeroAndSayWhatAndWhere) {
    // 256 name-only values, each opened inside the previous one and never closed. The depth limit
    // of 255 is reached before the missing end tags matter, so the error is 348 and not a
    // malformed-XML error.
    std::string deep = "<Item Name=\"Deep\" Class=\"X\">";
    for (int i = 0; i < 256; ++i) deep += "<Value Name=\"v\">";
    struct {
        const char* what;
        std::string doc;
        short code;
        const char* error;   // a part of the error text
        int line;
    } cases[] = {
        {"malformed", Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"D\" Val=\"1\"/>\n\n<Item Name=\"Q\">"
                          "</Value></Item>"),
         0, "XML text: line 3, column", 3},
        {"cut short", Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"D\" Val=\"1\"/>").substr(0, 120), 0,
         "XML text: line 1", 1},
        {"empty", "", 0, "XML text: line 1, column 1: no element found", 1},
        {"nested too deep", Doc(deep), 348, "error 348: values nested deeper than 255 levels in item \"Deep\"", 1},
        {"end tag of a typed value",
         Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"D\" Val=\"1\"></Value></Item>"), 0,
         "a </Value> end tag closes no open value; a value that is no collection is written as an empty-element tag "
         "<Value .../> (item \"P\")",
         1},
        // Numbers out of the range of their type, and texts that are no number of it.
        {"double out of range", Doc("<Item Name=\"P\" Class=\"X\">\n<Value Name=\"a\" Type=\"D\" Val=\"1e309\"/></Item>"),
         294, "XML text: line 2, column 1: error 294: \"1e309\": the number is out of the range of a double", 2},
        {"float out of range", Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"F\" Val=\"1e39\"/></Item>"),
         294, "\"1e39\": the number is out of the range of a float", 1},
        {"short out of range", Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"N\" Val=\"40000\"/></Item>"),
         294, "\"40000\": the number is out of the range of a short", 1},
        {"long out of range",
         Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"L\" Val=\"9223372036854775808\"/></Item>"), 294,
         "out of the range of a long", 1},
        {"no number", Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Val=\"abc\"/></Item>"), 294,
         "\"abc\": a number expected for a value of type short", 1},
        {"entity declaration", "<!DOCTYPE d [<!ENTITY x \"y\">]><d/>", 0, "entity", 1},
    };
    for (const auto& k : cases) {
        // Collects the diagnostics written during this case, so that the check below can confirm
        // that the returned error text was also reported there.
        korvane_test::DiagnosticCapture quiet;
        Ref<Case> c(new Case());
        ReadResult r = ReadCase(c.get(), k.doc);
        EXPECT_EQ(r.result, 0) << k.what;
        // XML-level and structural errors carry code 0, while number errors carry code 294 and
        // depth errors 348.
        EXPECT_EQ(r.code, k.code) << k.what;
        EXPECT_NE(r.error.find(k.error), std::string::npos) << k.what << ": " << r.error;
        EXPECT_EQ(r.line, k.line) << k.what << ": " << r.error;
        // The failure is also reported.
        EXPECT_NE(quiet.All().find(r.error), std::string::npos) << k.what;
    }
}

// P is complete, and Q's value b comes before the unclosed <oops> element. Both are kept although
// the load as a whole returns 0.
TEST(XmlResourceRead, ItemsReadBeforeAFailureStay) {
    korvane_test::DiagnosticCapture quiet;
    Ref<Case> c(new Case());
    ReadResult r = ReadCase(c.get(), Doc("<Item Name=\"P\" Class=\"X\"><Value Name=\"a\" Type=\"D\" Val=\"1\"/></Item>"
                                         "<Item Name=\"Q\" Class=\"X\"><Value Name=\"b\" Type=\"D\" Val=\"2\"/><oops></Item>"));
    EXPECT_EQ(r.result, 0);
    ASSERT_NE(c->FindByName("P"), nullptr);
    EXPECT_EQ(c->FindByName("P")->GetVariable("a")->FetchDouble(), 1.0);
    ASSERT_NE(c->FindByName("Q"), nullptr);
    EXPECT_EQ(c->FindByName("Q")->GetVariable("b")->FetchDouble(), 2.0);
    // A later load without error clears the error.
    Ref<XMLResource> res(new XMLResource(c.get()));
    std::string bad = "<x>";
    EXPECT_EQ(res->BuildCaseFromText(bad.data(), bad.size(), nullptr, nullptr), 0);
    EXPECT_NE(std::string(res->_get_strError(nullptr)), "");
    std::string good = Doc("");
    EXPECT_EQ(res->BuildCaseFromText(good.data(), good.size(), nullptr, nullptr), 1);
    EXPECT_EQ(std::string(res->_get_strError(nullptr)), "");
}

TEST(XmlResourceRead, MissingFileOrCaseIsAFailure) {
    korvane_test::DiagnosticCapture quiet;
    korvane_test::TempFolder dir;
    std::string path = dir.Path("absent.xml");
    Ref<Case> c(new Case());
    Ref<XMLResource> r(new XMLResource(c.get()));
    // A path that does not exist fails, and the error names the path followed by ": cannot open
    // the file". A null path fails as well, and neither attempt adds items.
    EXPECT_EQ(r->BuildCaseFromFile(path.c_str(), 0, nullptr, nullptr), 0);
    EXPECT_NE(r->_get_strError().str().find(path + ": cannot open the file"), std::string::npos) << r->_get_strError().str();
    EXPECT_EQ(r->BuildCaseFromFile(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_NE(r->_get_strError().str(), "");
    EXPECT_EQ(c->GetItemCount(), 0);

    // A resource built without a case refuses to build one from text. The error text says "no
    // case".
    Ref<XMLResource> none(new XMLResource());
    std::string doc = Doc("<Item Name=\"P\" Class=\"X\"/>");
    EXPECT_EQ(none->BuildCaseFromText(doc.data(), doc.size(), nullptr, nullptr), 0);
    EXPECT_NE(none->_get_strError().str().find("no case"), std::string::npos);
    // Not read through a stream, not cloned.
    std::istringstream in(doc);
    EXPECT_EQ(none->StreamIn(in), 0);
    EXPECT_EQ(none->Clone(nullptr), nullptr);
    EXPECT_STREQ(none->GetResourceType(), "XML Resource");
    // These are the defaults of a resource with no case: load priority 100 and save-all off.
    EXPECT_EQ(none->_get_nLoadPriority(), 100);
    EXPECT_EQ(none->_get_bSaveAllTypesOfItems(), 0);
}

// Numbers that have no plain digits read back as they were: NaN, infinities, negative zero.
TEST(XmlResourceRead, SpecialNumbersReadBack) {
    Ref<Case> c(new Case());
    KoItem* p = c->AddItem("P1", "Pump");
    const double numbers[] = {std::nan(""), -HUGE_VAL, HUGE_VAL, -0.0};
    for (int i = 0; i < 4; ++i) {
        p->AddVariable(("D" + std::to_string(i)).c_str(), nullptr)->Set(numbers[i]);
        // Each special number is also stored as a float. The cast keeps NaN, both infinities and
        // the sign of zero.
        p->AddVariable(("F" + std::to_string(i)).c_str(), nullptr)->Set(static_cast<float>(numbers[i]));
    }
    std::string doc = WriteCase(c.get());
    Ref<Case> back(new Case());
    ReadResult r = ReadCase(back.get(), doc);
    ASSERT_EQ(r.result, 1) << r.error;
    for (const char* kind : {"D", "F"})
        for (int i = 0; i < 4; ++i) {
            KoItem* it = back->FindByName("P1");
            ASSERT_NE(it, nullptr);
            KoValue* v = it->GetVariable((kind + std::to_string(i)).c_str());
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->_get_nDataType(), kind[0] == 'D' ? kValDouble : kValFloat);
            // A float value is widened by FetchDouble, so the same comparisons hold for both
            // kinds.
            double x = v->FetchDouble(nullptr);
            if (std::isnan(numbers[i])) EXPECT_TRUE(std::isnan(x)) << kind << i << "\n" << doc;
            else {
                EXPECT_EQ(x, numbers[i]) << kind << i << "\n" << doc;
                EXPECT_EQ(std::signbit(x), std::signbit(numbers[i])) << kind << i;
            }
        }
}
