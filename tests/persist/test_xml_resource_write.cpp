// The XML resource's writer: the case document's layout, escaping, which items are written, the
// model document and saving to files.
#include "TestSupport.h"
#include "XmlResourceTestSupport.h"

#include <korvane/EdgeSpec.h>
#include <korvane/FileObject.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace korvane;
using namespace xmlres_test;

namespace {

// The same helper as in the reader tests: one pseudo-relation, placed by position, with an
// optional supplemental text.
void Relate(KoItem* it, short code, const char* target, const char* supplemental = nullptr) {
    EdgeSpec edge(code, kEdgeByPosition, nullptr, 0, supplemental);
    it->AddPseudoRelation(target, &edge);
}

// P1 of class Pump: two relations, a double with units, purpose and bounds, a list with a
// selector holding two unnamed strings and a named long, an undefined value that cannot be
// assumed undefined.
void MakePump(Case& c) {
    // The layout test below shows how each relation is written. Code 260 becomes RelType "Inlets",
    // and code 32 with "Pipe" becomes "Reference_Out" with Supplemental "Pipe".
    KoItem* it = c.AddItem("P1", "Pump");
    Relate(it, 260, "F1");
    Relate(it, 32, "V7", "Pipe");
    KoValue* flow = it->AddVariable("Flow", nullptr);
    flow->Set(1.5);
    flow->AssignUnits("kg/h");
    flow->SetPurpose("design");
    // The lower bound has units and the upper bound does not. They are written as "0 |kg/h|" and
    // as the bare "250".
    Ref<KoValue> lower(new KoValue()), upper(new KoValue());
    lower->Set(0.0);
    lower->AssignUnits("kg/h");
    upper->Set(250.0);
    flow->_set_pvalLowerBound(lower.get());
    flow->_set_pvalUpperBound(upper.get());
    KoValue* ports = it->AddVariable("Ports", nullptr);
    ports->AddSubvalue("A");
    ports->AddSubvalue("B");
    ports->AddSubvalue(3L, "Main");
    // The selector of a collection is written as a Selector attribute on its Value element.
    ports->_set_nSelector(0);
    // Note is given no value, only the flag, so it is written with Type "Undefined" and
    // CannotAssumeUndefinedState="1".
    KoValue* note = it->AddVariable("Note", nullptr);
    note->_set_bCannotAssumeUndefinedState(1);
}

} // namespace

// The whole document is compared byte for byte. The XML declaration and the Document start tag
// share one line, and each nesting level indents by three spaces. Value tags end with " />", and
// Relation tags end with "/>" without a space.
TEST(XmlResourceWrite, CaseDocumentLayout) {
    Ref<Case> c(new Case());
    MakePump(*c);
    EXPECT_EQ(WriteCase(c.get()),
              "<?xml version = \"1.0\"?><Document version = \"1.0\">\n"
              "<DocName>Case</DocName>\n"
              "<Flowsheet>\n"
              "<FshtName>Main</FshtName>\n"
              "<Item Name=\"P1\" Class=\"Pump\">\n"
              "   <Relation RelType=\"Inlets\" Target=\"F1\"/>\n"
              "   <Relation RelType=\"Reference_Out\" Target=\"V7\" Supplemental=\"Pipe\"/>\n"
              "   <Value Name=\"Flow\" Type=\"D\" Val=\"1.5\" Units=\"kg/h\" Purpose=\"design\" "
              "LowerBound=\"0 |kg/h|\" UpperBound=\"250\" />\n"
              "   <Value Name=\"Ports\" Type=\"COLLECTION\" Selector=\"0\">\n"
              "      <Value Type=\"S\" Val=\"A\" />\n"
              "      <Value Type=\"S\" Val=\"B\" />\n"
              "      <Value Name=\"Main\" Type=\"L\" Val=\"3\" />\n"
              "   </Value>\n"
              "   <Value Name=\"Note\" Type=\"Undefined\" CannotAssumeUndefinedState=\"1\" />\n"
              "</Item>\n"
              "</Flowsheet>\n"
              "</Document>\n");
}

TEST(XmlResourceWrite, TypeLettersAndWhatIsLeftOut) {
    Ref<Case> c(new Case());
    KoItem* it = c->AddItem("T", "Tank");
    it->AddVariable("c", nullptr)->Set('x');
    it->AddVariable("n", nullptr)->Set(static_cast<short>(7));
    it->AddVariable("f", nullptr)->Set(0.25f);
    it->AddVariable("l", nullptr)->Set(-12L);
    // Summary relations are made again by the case; they are not written.
    Relate(it, 8, "S1");
    // Entries that stand for no target are not written.
    Relate(it, 4, "<empty>");
    std::string doc = WriteCase(c.get());
    EXPECT_NE(doc.find("<Value Name=\"c\" Type=\"C\" Val=\"x\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Value Name=\"n\" Type=\"N\" Val=\"7\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Value Name=\"f\" Type=\"F\" Val=\"0.25\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Value Name=\"l\" Type=\"L\" Val=\"-12\" />"), std::string::npos) << doc;
    // The item's name and class travel in the Item element, not as the variables Name and
    // ClassName; relation lists travel as Relation elements only.
    EXPECT_EQ(doc.find("\"ClassName\""), std::string::npos) << doc;
    EXPECT_EQ(doc.find("Name=\"Name\""), std::string::npos) << doc;
    EXPECT_EQ(doc.find("<Relation"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("Summary"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("Outlets"), std::string::npos) << doc;
}

TEST(XmlResourceWrite, NumbersAreWrittenInTheirTextForm) {
    // Every number, its bounds included, is written as the value's own text form gives it
    // (GetAsString), which the readers take back to the same number: the writer forms these
    // texts itself, so it is held to that form over numbers of every kind.
    Ref<Case> c(new Case());
    KoItem* it = c->AddItem("N", "Numbers");
    // The doubles cover signed zero, subnormals, the largest finite double, a power of two beyond
    // 2^53, infinity, and values that need 17 significant digits.
    const double doubles[] = {0.0, -0.0, 1e-9, 1e20, 100000, 100, 0.1, 1.0 / 3.0, -2.5e-300, 4.9e-324,
                              1.7976931348623157e308, std::ldexp(1.0, 60), 123456789012345680.0,
                              std::numeric_limits<double>::infinity(), 5e-324 * 3, 0.30000000000000004};
    const float floats[] = {0.0f, 0.1f, 1e-9f, 3.4028235e38f, 1.4e-45f, 16777216.0f, -1.0f / 3.0f,
                            -std::numeric_limits<float>::infinity()};
    std::string expected;
    int n = 0;
    // Appends the line the writer is expected to produce for v, in the attribute order Name, Type,
    // Val, then LowerBound, with each text taken from GetAsString. n numbers the variables across
    // both loops, so the floats continue from v16.
    auto add = [&](KoValue* v, bool bounded) {
        std::string text = v->GetAsString(kValFormatText);
        expected += "   <Value Name=\"v" + std::to_string(n) + "\" Type=\"" + (v->_get_nDataType() == kValFloat ? "F" : "D") +
                    "\" Val=\"" + text + "\" ";
        if (bounded) {
            Ref<KoValue> lower(new KoValue());
            // A lower bound of a seventh of the value gives a second number with many digits. For
            // infinity it is infinity again, and for -0.0 it is -0.0.
            lower->Set(v->FetchDouble() / 7);
            v->_set_pvalLowerBound(lower.get());
            expected += "LowerBound=\"" + lower->GetAsString(kValFormatText) + "\" ";
        }
        expected += "/>\n";
        ++n;
    };
    for (double x : doubles) {
        KoValue* v = it->AddVariable(("v" + std::to_string(n)).c_str(), nullptr);
        v->Set(x);
        add(v, n % 2 == 0);
    }
    for (float x : floats) {
        KoValue* v = it->AddVariable(("v" + std::to_string(n)).c_str(), nullptr);
        v->Set(x);
        add(v, false);
    }
    std::string doc = WriteCase(c.get());
    // The expected lines must appear together and in order between the Item start tag and its end
    // tag.
    EXPECT_NE(doc.find("<Item Name=\"N\" Class=\"Numbers\">\n" + expected + "</Item>\n"), std::string::npos)
        << doc << "\nexpected:\n" << expected;
}

// Every attribute the writer produces is filled with characters that need escaping: the name, the
// class, the relation target, the value, the units, the purpose and the units inside a bound.
TEST(XmlResourceWrite, EveryAttributeIsEscaped) {
    Ref<Case> c(new Case());
    KoItem* it = c->AddItem("P&1", "Pump<x>");
    Relate(it, 4, "F\"1'");
    KoValue* v = it->AddVariable("a<b", nullptr);
    v->Set("say \"hi\" & <go>");
    v->AssignUnits("m'3");
    v->SetPurpose("x>y");
    Ref<KoValue> lower(new KoValue());
    lower->Set(1.0);
    lower->AssignUnits("<u>");
    v->_set_pvalLowerBound(lower.get());
    std::string doc = WriteCase(c.get());
    // None of the unescaped texts may appear anywhere in the document. The matches below show that
    // &, <, >, " and ' become &amp;, &lt;, &gt;, &quot; and &apos;.
    for (const char* raw : {"P&1", "<x>", "F\"1'", "a<b", "\"hi\"", "& <go>", "m'3", "x>y", "|<u>|"})
        EXPECT_EQ(doc.find(raw), std::string::npos) << raw << "\n" << doc;
    EXPECT_NE(doc.find("<Item Name=\"P&amp;1\" Class=\"Pump&lt;x&gt;\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Target=\"F&quot;1&apos;\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("Val=\"say &quot;hi&quot; &amp; &lt;go&gt;\""), std::string::npos) << doc;
    // Units inside a bound are escaped between the bars as well.
    EXPECT_NE(doc.find("LowerBound=\"1 |&lt;u&gt;|\""), std::string::npos) << doc;
}

TEST(XmlResourceWrite, WhichItemsAreWritten) {
    struct Case_ {
        const char* itemList;
        short saveAll;
        const char* expected;   // names of the items written, in order
    } cases[] = {
        {"", 0, "P1 P2 P3 "},
        {"", 1, "P1 P2 Tmp P3 "},
        {"P1,P3", 0, "P1 P3 "},
        {" \"P3\" , P1", 0, "P1 P3 "},
        {"Tmp,P2", 0, "P2 "},
        {"Tmp,P2", 1, "P2 Tmp "},
    };
    for (const auto& k : cases) {
        Ref<Case> c(new Case());
        c->AddItem("P1", "Pump");
        c->AddItem("P2", "Pump");
        c->AddItem("Tmp", "Pump")->_set_bIsTemporary(1);
        c->AddItem("P3", "Pump");
        Ref<XMLResource> r(new XMLResource(c.get()));
        r->_set_szItemList(k.itemList);
        r->_set_bSaveAllTypesOfItems(k.saveAll);
        // The flag set through _set_bSaveAllTypesOfItems reads back through _get_bSaveAlItems.
        EXPECT_EQ(r->_get_bSaveAlItems(), k.saveAll);
        std::string doc = WriteCase(*r);
        std::string names;
        // Collects the Name attribute of each Item element in document order. The offset 12 is the
        // length of the text `<Item Name="`.
        for (std::size_t at = doc.find("<Item Name=\""); at != std::string::npos; at = doc.find("<Item Name=\"", at + 1)) {
            std::size_t start = at + 12;
            names += doc.substr(start, doc.find('"', start) - start) + " ";
        }
        EXPECT_EQ(names, k.expected) << "list \"" << k.itemList << "\", save all " << k.saveAll;
    }
}

TEST(XmlResourceWrite, NothingToWriteIsAFailure) {
    std::ostringstream out;
    Ref<XMLResource> none(new XMLResource());
    // Without a case, both the case and the model output fail. With a case that has no model, the
    // model output fails too, and none of these calls writes anything to the stream.
    EXPECT_EQ(none->StreamOut(out), 0);
    EXPECT_EQ(none->StreamOutModel(out), 0);
    Ref<Case> c(new Case());
    Ref<XMLResource> r(new XMLResource(c.get()));
    EXPECT_EQ(r->StreamOutModel(out), 0);   // the case has no model
    EXPECT_EQ(out.str(), "");

    korvane_test::TempFolder dir;
    EXPECT_EQ(none->SaveCaseToFile(dir.Path("none.xml").c_str(), 0), 0);
    EXPECT_EQ(r->SaveModelToFile(dir.Path("model.xml").c_str(), 0), 0);
    // A failed save creates no file.
    EXPECT_TRUE(dir.Entries().empty());

    std::ostringstream broken;
    // A stream in the bad state makes StreamOut return 0 even though the case can be written.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(r->StreamOut(broken), 0);
}

TEST(XmlResourceWrite, ModelDocument) {
    Ref<Model> m(new Model());
    m->AddClass("Base");
    m->AddClass("Pump");
    m->CreateInheritanceRelation("Base", "Pump");
    m->AddClassComment("Pump", "moves <liquid>");
    // Pump is marked temporary, yet it still appears in the model document below.
    m->GetMetaItem("Pump")->_set_bIsTemporary(1);
    Ref<Case> c(new Case());
    c->_set_pmdlThis(m.get());
    c->AddItem("P1", "Pump");
    Ref<XMLResource> r(new XMLResource(c.get()));
    r->_set_szItemList("P1");   // applies to cases only

    std::ostringstream out;
    ASSERT_EQ(r->StreamOutModel(out), 1);
    std::string doc = out.str();
    // rfind with a start position of 0 only finds a match at the beginning, so this checks that
    // the document starts with this prefix. Inheritance is written on both meta-items, as
    // Relation_Out on the base class and Relation_In on the derived one.
    EXPECT_EQ(doc.rfind("<?xml version = \"1.0\"?><Document version = \"1.0\">\n<DocName>Korvane Model</DocName>\n"
                        "<Flowsheet>\n<FshtName>Main</FshtName>\n<Item Name=\"Base\" Class=\"MetaItem\">\n"
                        "   <Relation RelType=\"Relation_Out\" Target=\"Pump\" Supplemental=\"Inheritance\"/>\n"
                        "</Item>\n<Item Name=\"Pump\" Class=\"MetaItem\">\n"
                        "   <Relation RelType=\"Relation_In\" Target=\"Base\" Supplemental=\"Inheritance\"/>\n",
                        0),
              0u)
        << doc;
    EXPECT_NE(doc.find("<Value Name=\"Comment\" Type=\"S\" Val=\"moves &lt;liquid&gt;\" />"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("P1"), std::string::npos) << doc;

    // The model document reads as a case of the same items and relations.
    Ref<Case> back(new Case());
    ASSERT_EQ(ReadCase(back.get(), doc).result, 1);
    ASSERT_NE(back->FindByName("Pump"), nullptr);
    // Read as a case, each relation becomes a variable named from its RelType and Supplemental
    // joined by an underscore.
    EXPECT_EQ(JoinTexts(back->FindByName("Pump")->GetVariable("Relation_In_Inheritance")), "Base ");
    EXPECT_EQ(JoinTexts(back->FindByName("Base")->GetVariable("Relation_Out_Inheritance")), "Pump ");
    EXPECT_STREQ(back->FindByName("Pump")->GetVariable("Comment")->FetchStringPointer(), "moves <liquid>");
}

TEST(XmlResourceWrite, SavedFilesReadBackPlainAndCompressed) {
    korvane_test::TempFolder dir;
    Ref<Case> c(new Case());
    MakePump(*c);
    Ref<XMLResource> r(new XMLResource(c.get()));
    for (short flag : {0, 1}) {
        std::string path = dir.Path(flag ? "case.xml.gz" : "case.xml");
        // Flag 0 saves plain text equal to the streamed document. Flag 1 saves a file that starts
        // with the gzip magic bytes 1F 8B.
        ASSERT_EQ(r->SaveCaseToFile(path.c_str(), flag), 1);
        std::string bytes = korvane_test::TempFolder::Read(path);
        if (flag)
            EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
        else
            EXPECT_EQ(bytes, WriteCase(*r));
        Ref<Case> back(new Case());
        Ref<XMLResource> reader(new XMLResource(back.get()));
        // The reader must be given the same compression flag the file was saved with.
        ASSERT_EQ(reader->BuildCaseFromFile(path.c_str(), flag, nullptr, nullptr), 1) << reader->_get_strError().str();
        EXPECT_EQ(DumpCase(*back), DumpCase(*c));
    }
    // A folder that does not exist: nothing written, failure reported.
    korvane_test::DiagnosticCapture quiet;
    // The folder does not exist, so the save returns 0.
    EXPECT_EQ(r->SaveCaseToFile(dir.Path("missing/case.xml").c_str(), 0), 0);
}

TEST(XmlResourceWrite, SavedFileIsTheStreamedDocumentAtAnySize) {
    // The file is written as the document is made, block by block: plain, it is the document
    // byte for byte; compressed, it is the same gzip bytes as the whole document compressed at
    // once. A failed save keeps the former file.
    korvane_test::TempFolder dir;
    Ref<Case> c(new Case());
    // 2000 items, each with a double and an escaped string, give a document the assertion below
    // holds to more than 200000 bytes, large enough to be written over many blocks.
    for (int i = 0; i < 2000; ++i) {
        KoItem* it = c->AddItem(("P" + std::to_string(i)).c_str(), "Pump");
        it->AddVariable("Flow", nullptr)->Set(i / 3.0);
        it->AddVariable("Tag", nullptr)->Set(("unit <" + std::to_string(i) + ">").c_str());
    }
    Ref<XMLResource> r(new XMLResource(c.get()));
    const std::string doc = WriteCase(*r);
    ASSERT_GT(doc.size(), 200000u);
    std::string plain = dir.Path("case.xml"), packed = dir.Path("case.xml.gz"), whole = dir.Path("whole.xml.gz");
    ASSERT_EQ(r->SaveCaseToFile(plain.c_str(), 0), 1);
    ASSERT_EQ(r->SaveCaseToFile(packed.c_str(), 1), 1);
    // Compresses the whole document in one call. The block-by-block save must produce exactly
    // these gzip bytes.
    ASSERT_EQ(FileObject::WriteBuffer(whole.c_str(), doc.data(), 1, static_cast<long>(doc.size())), 1);
    EXPECT_TRUE(korvane_test::TempFolder::Read(plain) == doc);
    EXPECT_TRUE(korvane_test::TempFolder::Read(packed) == korvane_test::TempFolder::Read(whole));

    Ref<XMLResource> none(new XMLResource());
    // This save fails for lack of a case, and the file saved before it stays byte for byte the
    // same.
    EXPECT_EQ(none->SaveCaseToFile(plain.c_str(), 0), 0);
    EXPECT_TRUE(korvane_test::TempFolder::Read(plain) == doc);
    // Only the three saved files are in the folder, so the failed save left nothing behind.
    EXPECT_EQ(dir.Entries().size(), 3u) << "no temporary files left behind";
}
