// The reduced case XML writer: its layout byte for byte, escaping read back through the XML
// reader, open tags of collections, selectors, relations and calls out of order.
#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "PersistTestSupport.h"
#include "TestSupport.h"
#include "text/internal/XMLReader.h"
#include <korvane/XMLres.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;
using persist_test::DriveExample;
using persist_test::Fixture;

namespace {

// Every expected XML output is framed by this head and tail. The head's Document, DocName,
// Flowsheet and FshtName elements are the first four that Parse reports.
const std::string kHead =
    "<?xml version = \"1.0\"?><Document version = \"1.0\">\n<DocName>Case</DocName>\n<Flowsheet>\n<FshtName>Main</FshtName>\n";
const std::string kTail = "</Flowsheet>\n</Document>\n";

// Every element as the XML reader hands it over: its name and attributes, in document order.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
};

// Only a start-element callback is given, so Parse collects names and attributes but no text
// content. The vector goes through the context pointer, and a failed read shows the reader's error
// along with the text.
std::vector<Element> Parse(const std::string& text) {
    std::vector<Element> out;
    Ref<XMLReader> reader(new XMLReader());
    short ok = reader->ReadXMLText(
        text.data(), text.size(),
        [](const char* name, const char** attributes, void* context) {
            Element e{name, {}};
            // Attributes arrive as a flat array of name and value pairs ending in null, hence the
            // step of two. The null check covers an element with no attribute array.
            for (const char** a = attributes; a && *a; a += 2)
                e.attributes[a[0]] = a[1];
            static_cast<std::vector<Element>*>(context)->push_back(e);
        },
        nullptr, nullptr, &out);
    EXPECT_EQ(ok, 1) << reader->_get_strError(nullptr) << "\n" << text;
    return out;
}

} // namespace

// Besides the byte-for-byte layout, a balanced run must leave no indentation, no open values and
// no half-finished start tag. The 12 elements include the four from the head.
TEST(CaseXmlWriter, WritesTheLayoutByteForByte) {
    korvane_test::DiagnosticCapture diag;
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    DriveExample(*w, out);
    EXPECT_EQ(out.str(), Fixture("writer_example.xml"));
    EXPECT_EQ(w->_get_nIndentationLevel(), 0);
    EXPECT_EQ(w->GetOpenValueCount(), 0u);
    EXPECT_FALSE(w->_get_bOpenTag());
    EXPECT_TRUE(diag.texts.empty()) << diag.All();
    EXPECT_EQ(Parse(out.str()).size(), 12u);
}

// Scalars are self-closing with Type and Val, followed by Status when one is passed and then
// Units. The start tag stays open until the next call shows whether it holds children. A value
// with none becomes a bare self-closing tag, and one with children or a selector gets
// Type="COLLECTION" and a closing tag.
TEST(CaseXmlWriter, ValueAttributesAndCollections) {
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    w->BeginCase(&out);
    w->BeginItem("I", "C");
    w->BeginValue("Tiny");
    w->SetValue(0.000000001);   // kept as the shortest text that reads back
    w->EndValue();
    w->BeginValue("F");
    w->SetValue(0.25f, nullptr, 'x');   // the typed forms pass no status
    w->EndValue();
    w->BeginValue("Odd");
    w->SetValue("Undefined", "", "kg", 'M');
    w->EndValue();
    w->BeginValue("Empty");   // a list without entries
    w->EndValue();
    w->BeginValue("Chosen");   // a selector with no entries completes the start tag first
    w->SetSelector(3);
    w->EndValue();
    w->BeginValue("Nest");
    w->BeginValue("Inner");
    // A null name is written as Name="UnNamed".
    w->BeginValue(nullptr);
    w->SetValue(static_cast<short>(7));
    w->EndValue();
    w->EndValue();
    w->BeginValue("C");
    w->SetValue('q');
    w->EndValue();
    w->BeginValue("L");
    w->SetValue(-5L, "m");
    w->EndValue();
    w->EndValue();
    w->EndItem();
    w->EndCase();
    EXPECT_EQ(out.str(), kHead +
                             "<Item Name=\"I\" Class=\"C\">\n"
                             " <Value Name=\"Tiny\" Type=\"D\" Val=\"1e-09\" />\n"
                             " <Value Name=\"F\" Type=\"F\" Val=\"0.250000\" />\n"
                             " <Value Name=\"Odd\" Type=\"Undefined\" Val=\"\" Status=\"M\" Units=\"kg\"/>\n"
                             " <Value Name=\"Empty\"/>\n"
                             " <Value Name=\"Chosen\" Type=\"COLLECTION\">\n"
                             "  <Selector>3</Selector>\n"
                             " </Value>\n"
                             " <Value Name=\"Nest\" Type=\"COLLECTION\">\n"
                             "  <Value Name=\"Inner\" Type=\"COLLECTION\">\n"
                             "   <Value Name=\"UnNamed\" Type=\"N\" Val=\"7\" />\n"
                             "  </Value>\n"
                             "  <Value Name=\"C\" Type=\"C\" Val=\"q\" />\n"
                             "  <Value Name=\"L\" Type=\"L\" Val=\"-5\" Units=\"m\"/>\n"
                             " </Value>\n"
                             "</Item>\n" + kTail);
    // 16 = 4 head elements + Item + 11 Value and Selector elements.
    EXPECT_EQ(Parse(out.str()).size(), 16u);
}

// The odd string holds every character that is escaped here, plus newline, tab and carriage
// return. These are written as character references, so the reader's attribute-value normalization
// does not turn them into spaces.
TEST(CaseXmlWriter, EveryAttributeIsEscapedAndReadsBack) {
    const std::string odd = "a&b <c> \"d\" 'e'\nf\tg\r";
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    w->BeginCase(&out);
    w->BeginItem(odd.c_str(), odd.c_str());
    w->SpecifyRelation(odd.c_str(), odd.c_str(), odd.c_str());
    w->BeginValue(odd.c_str());
    w->SetValue(odd.c_str(), odd.c_str(), '&');
    w->EndValue();
    w->EndItem();
    w->EndCase();
    EXPECT_NE(out.str().find("Name=\"a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;&#10;f&#9;g&#13;\""), std::string::npos)
        << out.str();

    std::vector<Element> elements = Parse(out.str());
    // The 7 elements are the 4 from the head plus Item, Relation and Value.
    ASSERT_EQ(elements.size(), 7u);
    EXPECT_EQ(elements[4].name, "Item");
    EXPECT_EQ(elements[4].attributes["Name"], odd);
    EXPECT_EQ(elements[4].attributes["Class"], odd);
    EXPECT_EQ(elements[5].name, "Relation");
    EXPECT_EQ(elements[5].attributes["RelType"], odd);
    EXPECT_EQ(elements[5].attributes["Target"], odd);
    EXPECT_EQ(elements[5].attributes["Supplemental"], odd);
    EXPECT_EQ(elements[6].name, "Value");
    EXPECT_EQ(elements[6].attributes["Name"], odd);
    EXPECT_EQ(elements[6].attributes["Type"], "S");
    EXPECT_EQ(elements[6].attributes["Val"], odd);
    EXPECT_EQ(elements[6].attributes["Units"], odd);
    EXPECT_EQ(elements[6].attributes.count("Status"), 0u);   // typed forms pass status 0
}

// AppendEscaped is static and can be checked without a writer. The rows cover text passed as is,
// bytes re-encoded and a control character dropped.
TEST(CaseXmlWriter, EscapingKeepsTheDocumentReadable) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"plain", "plain"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},      // UTF-8 passes unchanged
        {"caf\xe9", "caf\xc3\xa9"},                       // a stray Latin-1 byte becomes its character
        {"bell\x07" "end", "bellend"},                    // XML cannot carry it
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},     // an encoded surrogate is no UTF-8
    };
    for (const Row& r : rows) {
        std::string escaped;
        XMLSpecifier::AppendEscaped(escaped, r.in.c_str());
        EXPECT_EQ(escaped, r.out) << r.in;
    }
}

// 1100 nested values show that open-value tracking and indentation have no limit near a thousand.
// Only the innermost value holds the scalar and self-closes, so 1099 closing tags are expected.
TEST(CaseXmlWriter, DeepNestingBeyondAThousandLevels) {
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    const int depth = 1100;
    w->BeginCase(&out);
    w->BeginItem("I", "C");
    for (int i = 0; i < depth; ++i)
        w->BeginValue("v");
    w->SetValue(1L);
    for (int i = 0; i < depth; ++i)
        w->EndValue();
    w->EndItem();
    w->EndCase();
    const std::string text = out.str();
    EXPECT_EQ(w->GetOpenValueCount(), 0u);
    std::size_t closes = 0;
    for (std::size_t p = text.find("</Value>"); p != std::string::npos; p = text.find("</Value>", p + 1))
        ++closes;
    EXPECT_EQ(closes, static_cast<std::size_t>(depth - 1));
    // Indentation is one space per level, and the item is at zero, so the innermost value sits at
    // 1100 spaces.
    EXPECT_NE(text.find(std::string(depth, ' ') + "<Value Name=\"v\" Type=\"L\" Val=\"1\" />\n"), std::string::npos);
    const std::string end = " </Value>\n</Item>\n" + kTail;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

// EndValue with no open value reports the diagnostic and throws logic_error. It leaves the
// indentation at 1, so EndItem and EndCase still produce a well-formed document.
TEST(CaseXmlWriter, EndValueWithNothingOpenThrows) {
    korvane_test::DiagnosticCapture diag;
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    w->BeginCase(&out);
    w->BeginItem("I", "C");
    EXPECT_THROW(w->EndValue(), std::logic_error);
    EXPECT_EQ(w->_get_nIndentationLevel(), 1);
    EXPECT_EQ(diag.texts, (std::vector<std::string>{"Casespec: nIndentationLevel > 1"}));
    // The writer is still usable.
    w->EndItem();
    w->EndCase();
    EXPECT_EQ(out.str(), kHead + "<Item Name=\"I\" Class=\"C\">\n</Item>\n" + kTail);
}

// w is left mid-item with a value open. Another writer runs meanwhile, showing the two share no
// state. Then BeginCase on w must reset its indentation and open values for the fixture to match.
TEST(CaseXmlWriter, StateStartsAfreshWithEachCase) {
    // A run given up half-way leaves nothing behind for the next one.
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream first;
    w->BeginCase(&first);
    w->BeginItem("I", "C");
    w->BeginValue("Open");
    Ref<XMLSpecifier> other(new XMLSpecifier());
    std::ostringstream second;
    DriveExample(*other, second);
    EXPECT_EQ(second.str(), Fixture("writer_example.xml"));
    std::ostringstream again;
    DriveExample(*w, again);
    EXPECT_EQ(again.str(), Fixture("writer_example.xml"));
}

// Expected element order: 4 head elements, then Item, the Name and ClassName values, Flow, the
// Ports collection and its two entries, the Selector, and Spare. AddSubvalue alone is enough for
// Ports to be written as a collection.
TEST(CaseXmlWriter, WalkOverACaseReadsBack) {
    Ref<Case> c(new Case());
    KoItem* p1 = c->AddItem("P<1>", "Pump & Co");
    p1->AddVariable("Flow", nullptr)->Set(1.5);
    p1->GetVariable("Flow")->AssignUnits("kg/h");
    KoValue* list = p1->AddVariable("Ports", nullptr);
    list->AddSubvalue("x\"y");
    list->AddSubvalue(3L);
    // Selector 0 is still written as a Selector element.
    list->_set_nSelector(0);
    // Spare is added and never set, so it is written with Type "Undefined" and an empty Val.
    p1->AddVariable("Spare", nullptr);
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    w->WriteCase(&out, c.get());
    std::vector<Element> e = Parse(out.str());
    ASSERT_EQ(e.size(), 13u) << out.str();
    EXPECT_EQ(e[4].attributes["Name"], "P<1>");
    EXPECT_EQ(e[4].attributes["Class"], "Pump & Co");
    EXPECT_EQ(e[5].attributes["Name"], "Name");
    EXPECT_EQ(e[5].attributes["Val"], "P<1>");
    EXPECT_EQ(e[6].attributes["Val"], "Pump & Co");
    EXPECT_EQ(e[7].attributes["Val"], "1.500000");
    EXPECT_EQ(e[7].attributes["Units"], "kg/h");
    EXPECT_EQ(e[8].attributes["Type"], "COLLECTION");
    EXPECT_EQ(e[9].attributes["Val"], "x\"y");
    EXPECT_EQ(e[10].attributes["Type"], "L");
    EXPECT_EQ(e[11].name, "Selector");
    EXPECT_EQ(e[12].attributes["Name"], "Spare");
    EXPECT_EQ(e[12].attributes["Type"], "Undefined");
    EXPECT_EQ(e[12].attributes["Val"], "");
}

// The case reader drops one pair of enclosing quotes from a string's text: what the writer
// writes reads back unchanged all the same.
TEST(CaseXmlWriter, StringsInQuotesReadBackThroughTheCaseReader) {
    // The texts cover quotes at both ends, a lone quote, an unmatched leading quote and quotes in
    // the middle. After the round trip through BuildCaseFromText, GetAsString must return each one
    // exactly.
    Ref<Case> c(new Case());
    KoItem* q = c->AddItem("Q", "Pump");
    const char* texts[] = {"\"quoted\"", "\"", "\"open", "plain \"mid\""};
    for (int i = 0; i < 4; ++i)
        q->AddVariable(("S" + std::to_string(i)).c_str(), nullptr)->Set(texts[i]);
    Ref<XMLSpecifier> w(new XMLSpecifier());
    std::ostringstream out;
    w->WriteCase(&out, c.get());
    Ref<Case> copy(new Case());
    Ref<XMLResource> r(new XMLResource(copy.get()));
    std::string text = out.str();
    ASSERT_EQ(r->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr), 1) << r->_get_strError(nullptr);
    for (int i = 0; i < 4; ++i) {
        KoValue* v = persist_test::Var(*copy, "Q", ("S" + std::to_string(i)).c_str());
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->GetAsString(), texts[i]) << text;
    }
}
