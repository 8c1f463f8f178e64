// XML map files: reading (elements, attributes, directions, cuts, duplicates, failures), writing
// byte for byte with escaping, round trips, and references between map files.
#include <korvane/MapRes.h>

#include <korvane/FileObject.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

// Builds a path under the test data folder's datamap directory.
std::string Fixture(const char* name) {
    return std::string(KORVANE_TEST_DATA) + "/datamap/" + name;
}

// Wraps a body in an XML declaration and a Document root element.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<Document>" + body + "</Document>\n";
}

// The Ref holds the new mapping until the set has taken its own reference; once the Ref is gone
// the set is the only holder, so the returned pointer is valid as long as the set keeps the
// mapping.
VariableMapping* AddMapping(MapSet* set, const char* korName) {
    Ref<VariableMapping> m(new VariableMapping);
    VariableMapping::SetField(m->szKorvaneName, korName);
    set->AddDataMapping(m.get());
    return m.get();
}

// Same pattern for sets: the map's reference keeps the returned set alive after the local Ref is
// gone.
MapSet* AddSet(Korvane2ExternalDataMap& map, const char* name) {
    Ref<MapSet> set(new MapSet);
    map.StoreMapSet(name, set.get());
    return set.get();
}

// True when any captured diagnostic text contains part as a substring.
bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The exact text every written map file begins with, compared byte for byte below; its declaration
// has spaces around the equals sign, unlike the one Doc writes.
const char* const kHeader = "<?xml version = \"1.0\"?><Document version = \"1.0\">\n<DocName>Solenne XML</DocName>";

} // namespace

// ============================================================================ reading

TEST(MapFileXmlRead, FixtureFillsClassMappingsSetsAttributesAndMappings) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    // The second argument is 0 for a plain file; the direct read of a compressed file at the end
    // of this file passes 1.
    ASSERT_EQ(map->BuildMapFromFile(Fixture("plant_map.xml").c_str(), 0), 1);

    // A class mapping needs both names.
    EXPECT_STREQ(map->RetrieveItemMapping("Pump"), "KoPump");
    // One entry in the class-mapping dictionary.
    EXPECT_EQ(map->_get_crdItemMappings().Length(), 1);

    // The named sets only; the set without a name started nothing.
    EXPECT_EQ(map->_get_crdDataMappings().Length(), 2);
    MapSet* set = map->RetrieveMapSet("Pump::Size.Input");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->_get_szPreProcessFunction(), "PrepareSizing");
    EXPECT_STREQ(set->_get_szPostProcessFunction(), "FinishSizing");
    EXPECT_EQ(set->_get_cObjectType(), 1);
    // Other attributes are stored, decoded once; one without a name is not.
    EXPECT_STREQ(set->FetchAttribute("Vendor"), "Acme & Sons");
    EXPECT_EQ(set->_get_pdctAttributes()->Length(), 1);

    // The lower-case "mapping" is not a Mapping; the nameless set's mapping joined this set.
    ASSERT_EQ(set->GetMappingCount(), 3);
    VariableMapping* t = set->GetMapping(0);
    EXPECT_STREQ(t->szKorvaneName, "Feed.Temperature");
    EXPECT_STREQ(t->szInternalName, "TFeed");
    EXPECT_STREQ(t->szExternalName, "TIN");
    EXPECT_STREQ(t->szUnits, "K");
    EXPECT_STREQ(t->szExternalUnits, "C");
    EXPECT_STREQ(t->szDataType, "TY_REAL");
    EXPECT_STREQ(t->szPurpose, "design");
    EXPECT_STREQ(t->szUpperBound, "600");
    EXPECT_STREQ(t->szLowerBound, "200");
    EXPECT_STREQ(t->szHardValue, "300");
    EXPECT_STREQ(t->szDefaultValue, "350");
    EXPECT_STREQ(t->szSpecialType, "probe");
    // The first mapping reads as direction 1 and Flow, just below, as 0.
    EXPECT_EQ(t->cDirection, 1);
    EXPECT_STREQ(set->GetMapping(1)->szKorvaneName, "Flow");
    EXPECT_EQ(set->GetMapping(1)->cDirection, 0);
    EXPECT_STREQ(set->GetMapping(2)->szKorvaneName, "Head");

    // The key dictionaries were rebuilt at the end of the sets.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("TFeed"), t);
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("H"), set->GetMapping(2));

    // An empty MapSet element still creates a set, with no mappings.
    MapSet* empty = map->RetrieveMapSet("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetMappingCount(), 0);
}

// What the cases show: Dir "In" or a text starting with 1, such as "1x", gives 1; "Out", "InOut",
// lower-case "in" and an empty Dir give 0; and a mapping with no Dir keeps 1, the direction a new
// mapping starts with.
TEST(MapFileXmlRead, DirectionAndObjectTypeTexts) {
    struct Case {
        const char* attribute;  // the Dir attribute as written, or "" for none
        char direction;
    } const cases[] = {
        {" Dir=\"In\"", 1},    {" Dir=\"1\"", 1},   {" Dir=\"1x\"", 1}, {" Dir=\"Out\"", 0},
        {" Dir=\"InOut\"", 0}, {" Dir=\"in\"", 0},  {" Dir=\"\"", 0},   {"", 1},
    };
    std::string body = "<MapSet Name=\"S\">";
    // One mapping named v per case, in case order, so mapping i carries case i's Dir attribute.
    for (const Case& c : cases) body += std::string("<Mapping KorName=\"v\"") + c.attribute + "/>";
    // Object types: set S gets "0x", T an empty text and U "true"; the checks below expect 0, 0
    // and 1.
    body += "<Attribute Name=\"ObjectType\" Value=\"0x\"/></MapSet>";
    body += "<MapSet Name=\"T\"><Attribute Name=\"ObjectType\" Value=\"\"/></MapSet>";
    body += "<MapSet Name=\"U\"><Attribute Name=\"ObjectType\" Value=\"true\"/></MapSet>";
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    ASSERT_EQ(map->BuildMapFromFile(tmp.Write("d.xml", Doc(body)).c_str(), 0), 1);

    MapSet* set = map->RetrieveMapSet("S");
    // The count equals the number of cases, so no mapping was dropped for an unusual Dir.
    ASSERT_EQ(set->GetMappingCount(), static_cast<long>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(set->GetMapping(static_cast<short>(i))->cDirection, cases[i].direction) << cases[i].attribute;
    EXPECT_EQ(set->_get_cObjectType(), 0);
    EXPECT_EQ(map->RetrieveMapSet("T")->_get_cObjectType(), 0);
    EXPECT_EQ(map->RetrieveMapSet("U")->_get_cObjectType(), 1);
}

TEST(MapFileXmlRead, LongTextsAreCutToTheirFields) {
    // Each text is longer than its field: 70 against 63-character set names, attribute names,
    // attribute values and function names, 300 against the 254-character item-variable name, and
    // 100 against 63 for units and 29 for the data type.
    const std::string n70(70, 'n'), v70(70, 'v'), k300(300, 'k'), u100(100, 'u');
    std::string body = "<MapSet Name=\"" + n70 + "\"><Attribute Name=\"" + n70 + "\" Value=\"" + v70 +
                       "\"/><Attribute Name=\"Preproc\" Value=\"" + v70 + "\"/><Mapping KorName=\"" + k300 +
                       "\" Unit=\"" + u100 + "\" DataType=\"" + u100 + "\"/></MapSet>";
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    ASSERT_EQ(map->BuildMapFromFile(tmp.Write("d.xml", Doc(body)).c_str(), 0), 1);
    // The set is found only under the first 63 characters of its name.
    MapSet* set = map->RetrieveMapSet(n70.substr(0, 63).c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->FetchAttribute(n70.substr(0, 63).c_str()), v70.substr(0, 63).c_str());
    EXPECT_STREQ(set->_get_szPreProcessFunction(), v70.substr(0, 63).c_str());
    VariableMapping* m = set->GetMapping(0);
    EXPECT_EQ(std::string(m->szKorvaneName), k300.substr(0, 254));
    EXPECT_EQ(std::string(m->szUnits), u100.substr(0, 63));
    EXPECT_EQ(std::string(m->szDataType), u100.substr(0, 29));
}

TEST(MapFileXmlRead, ASetReadAgainReplacesTheOlderOneAfterTwoComments) {
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    ASSERT_EQ(map->BuildMapFromFile(
                  tmp.Write("a.xml", Doc("<MapSet Name=\"Feed\"><Mapping KorName=\"old\"/></MapSet>"
                                         "<MapSet Name=\"Keep\"/>")).c_str(), 0), 1);
    // Keeps the first Feed alive so it can still be inspected after the second read replaces it in
    // the map.
    Ref<MapSet> older(map->RetrieveMapSet("Feed"));

    DiagnosticCapture diags;
    // A second read adds to the map; the set of the same name replaces the older one.
    ASSERT_EQ(map->BuildMapFromFile(
                  tmp.Write("b.xml", Doc("<MapSet Name=\"Feed\"><Mapping KorName=\"new\"/></MapSet>")).c_str(), 0), 1);
    // Exactly two diagnostics: the duplicate warning, then the set's name on its own.
    ASSERT_EQ(diags.texts.size(), 2u);
    EXPECT_EQ(diags.texts[0], "MapRes: Warning: Duplicate MapSet in Korvane2ExternalDataMap");
    EXPECT_EQ(diags.texts[1], "MapRes: Feed");
    MapSet* now = map->RetrieveMapSet("Feed");
    EXPECT_NE(now, older.get());
    EXPECT_STREQ(now->GetMapping(0)->szKorvaneName, "new");
    EXPECT_EQ(now->GetMappingCount(), 1);
    EXPECT_EQ(older->_get_nRefCount(), 1);   // only the test holds the replaced set now
    EXPECT_NE(map->RetrieveMapSet("Keep"), nullptr);
}

TEST(MapFileXmlRead, BrokenOrMissingFilesFailAndKeepWhatWasRead) {
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    // Cut off after the first set: the read fails, the set stays.
    std::string cut = tmp.Write("cut.xml", "<Document><MapSet Name=\"A\"><Mapping KorName=\"x\"/></MapSet><MapSet Name=\"B\"");
    // The cut-off file returns 0, yet set A and its mapping, read before the cut, stay in the map,
    // and a diagnostic names the file.
    EXPECT_EQ(map->BuildMapFromFile(cut.c_str(), 0), 0);
    ASSERT_NE(map->RetrieveMapSet("A"), nullptr);
    EXPECT_EQ(map->RetrieveMapSet("A")->GetMappingCount(), 1);
    EXPECT_TRUE(Contains(diags.texts, "cut.xml")) << diags.All();

    // Markup that is not XML, an entity declaration, a missing file, no path at all.
    std::string bad = tmp.Write("bad.xml", "<Document><MapSet Name=\"C\" <Mapping/></Document>");
    std::string entity = tmp.Write("entity.xml", "<!DOCTYPE d [<!ENTITY e \"x\">]><Document><MapSet Name=\"&e;\"/></Document>");
    // Each of these returns 0: malformed markup, a document that declares an entity, a missing
    // file, a null path and an empty path.
    EXPECT_EQ(map->BuildMapFromFile(bad.c_str(), 0), 0);
    EXPECT_EQ(map->BuildMapFromFile(entity.c_str(), 0), 0);
    EXPECT_EQ(map->BuildMapFromFile(tmp.Path("absent.xml").c_str(), 0), 0);
    EXPECT_EQ(map->BuildMapFromFile(nullptr, 0), 0);
    EXPECT_EQ(map->BuildMapFromFile("", 0), 0);
    // One set, A: B from the cut file, C from the malformed file and the entity file's set were
    // never stored.
    EXPECT_EQ(map->_get_crdDataMappings().Length(), 1);
}

// ============================================================================ writing

TEST(MapFileXmlWrite, WritesTheDocumentByteForByte) {
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    map->AddItemMapping("Pump", "KoPump");
    AddMapping(AddSet(*map, "Feed"), "x.y");
    // SaveMapToFile returns nothing, so the file is read back and compared as a whole.
    map->SaveMapToFile(tmp.Path("m.xml").c_str());
    // The class mapping is written KorvaneName first, though AddItemMapping took the external name
    // first; a mapping with only an item-variable name gets Dir="In" from its starting direction,
    // and mapping elements are tab-indented inside their set.
    EXPECT_EQ(TempFolder::Read(tmp.Path("m.xml")),
              std::string(kHeader) +
                  "\n\n<ClassMapping KorvaneName=\"KoPump\" ExternalName=\"Pump\"/>"
                  "\n\n<MapSet Name=\"Feed\">\n\t<Mapping KorName=\"x.y\" Dir=\"In\"/>\n</MapSet></Document>\n");

    // An empty map, and a set without mappings.
    Ref<Korvane2ExternalDataMap> empty(new Korvane2ExternalDataMap);
    // MapFileText gives the same text SaveMapToFile writes, without writing a file; an empty map
    // is just the header and the closing tag.
    EXPECT_EQ(empty->MapFileText(), std::string(kHeader) + "</Document>\n");
    AddSet(*empty, "Bare");
    // A set with no mappings is written as a single self-closing element.
    EXPECT_EQ(empty->MapFileText(), std::string(kHeader) + "\n\n<MapSet Name=\"Bare\"/></Document>\n");
}

TEST(MapFileXmlWrite, WritesMappingAttributesInOrderAndLeavesTheRestOut) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    MapSet* set = AddSet(*map, "S");
    set->_set_szPreProcessFunction("Pre");
    set->AddAttribute("Vendor", "Acme");
    VariableMapping* m = AddMapping(set, "K");
    // The fields are set in the reverse of the written order, so the expected text shows the
    // writer's own fixed order, KorName through DefaultVal and then Dir; internal name, special
    // type, the pre-process function and the Vendor attribute do not appear at all.
    VariableMapping::SetField(m->szInternalName, "I");
    VariableMapping::SetField(m->szSpecialType, "sp");
    VariableMapping::SetField(m->szDefaultValue, "dv");
    VariableMapping::SetField(m->szHardValue, "hv");
    VariableMapping::SetField(m->szLowerBound, "lb");
    VariableMapping::SetField(m->szUpperBound, "ub");
    VariableMapping::SetField(m->szPurpose, "pu");
    VariableMapping::SetField(m->szDataType, "dt");
    VariableMapping::SetField(m->szExternalUnits, "eu");
    VariableMapping::SetField(m->szUnits, "u");
    VariableMapping::SetField(m->szExternalName, "E");
    // Direction 2 is written as InOut.
    m->cDirection = 2;
    // A mapping with only a name and direction 0 is written with just KorName and Dir="Out"; empty
    // fields are left out.
    AddMapping(set, "Out")->cDirection = 0;
    EXPECT_EQ(map->MapFileText(),
              std::string(kHeader) +
                  "\n\n<MapSet Name=\"S\">"
                  "\n\t<Mapping KorName=\"K\" ExtName=\"E\" Unit=\"u\" ExtUnit=\"eu\" DataType=\"dt\" Purpose=\"pu\""
                  " UpperBound=\"ub\" LowerBound=\"lb\" HardVal=\"hv\" DefaultVal=\"dv\" Dir=\"InOut\"/>"
                  "\n\t<Mapping KorName=\"Out\" Dir=\"Out\"/>"
                  "\n</MapSet></Document>\n");
}

TEST(MapFileXmlWrite, EscapesMarkupSoThatEveryTextReadsBackUnchanged) {
    // Holds all five markup characters plus tab, newline and carriage return.
    const std::string tricky = "a&b<c>d\"e'f\tg\nh\ri";
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    map->AddItemMapping(tricky.c_str(), ("Ko" + tricky).c_str());
    MapSet* set = AddSet(*map, tricky.c_str());
    VariableMapping* m = AddMapping(set, tricky.c_str());
    VariableMapping::SetField(m->szUnits, "<&>");
    VariableMapping::SetField(m->szPurpose, "say \"hi\"");

    std::string text = map->MapFileText();
    // Each markup character gets its named entity, and tab, newline and carriage return become
    // numeric references, so XML's attribute-value normalisation cannot turn them into spaces on
    // the way back.
    EXPECT_NE(text.find("Name=\"a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i\""), std::string::npos) << text;
    EXPECT_NE(text.find("Unit=\"&lt;&amp;&gt;\""), std::string::npos);
    // A raw double quote never appears inside the written attribute value.
    EXPECT_EQ(text.find("say \"hi"), std::string::npos);

    TempFolder tmp;
    map->SaveMapToFile(tmp.Path("e.xml").c_str());
    Ref<Korvane2ExternalDataMap> back(new Korvane2ExternalDataMap);
    // Read back into a fresh map, every text, including the class mapping's two names, equals the
    // original exactly.
    ASSERT_EQ(back->BuildMapFromFile(tmp.Path("e.xml").c_str(), 0), 1);
    EXPECT_STREQ(back->RetrieveItemMapping(tricky.c_str()), ("Ko" + tricky).c_str());
    MapSet* read = back->RetrieveMapSet(tricky.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->GetMapping(0)->szKorvaneName), tricky);
    EXPECT_STREQ(read->GetMapping(0)->szUnits, "<&>");
    EXPECT_STREQ(read->GetMapping(0)->szPurpose, "say \"hi\"");
}

// Texts XML cannot carry (a Latin-1 degree sign that is no UTF-8, a control character, U+FFFE and
// U+FFFF, in attributes and in a set's name) still give a readable document, and read back as the
// same bytes.
TEST(MapFileXmlWrite, TextsXmlCannotHoldReadBackAsTheSameBytes) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    const char* set = "S\xef\xbf\xbf";
    VariableMapping* m = AddMapping(AddSet(*map, set), "x\xef\xbf\xbe");
    VariableMapping::SetField(m->szUnits, "\xb0" "C");
    // The literal percent sign is part of the original text, so reading back has to keep it apart
    // from the percent form used in .bytes attributes.
    VariableMapping::SetField(m->szPurpose, "a\x01" "b 100%");
    VariableMapping::SetField(m->szExternalUnits, "\xc2\xb5m");
    map->AddItemMapping("P\xfc", "K\xe4");
    TempFolder tmp;
    map->SaveMapToFile(tmp.Path("u.xml").c_str());
    const std::string doc = TempFolder::Read(tmp.Path("u.xml"));
    // A byte that is not UTF-8 is written as a readable character in Unit, and the original bytes
    // follow in Unit.bytes in percent form, for example "%B0C".
    EXPECT_NE(doc.find("Unit=\"\xc2\xb0" "C\" Unit.bytes=\"%B0C\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("ExtUnit=\"\xc2\xb5m\" Purpose"), std::string::npos) << doc;   // UTF-8 needs no bytes
    Ref<Korvane2ExternalDataMap> back(new Korvane2ExternalDataMap);
    // On reading, the .bytes form wins, so each field, the set's name and the class mapping come
    // back as the very same bytes.
    ASSERT_EQ(back->BuildMapFromFile(tmp.Path("u.xml").c_str(), 0), 1) << doc;
    ASSERT_NE(back->RetrieveMapSet(set), nullptr) << doc;
    VariableMapping* r = back->RetrieveMapSet(set)->GetMapping(0);
    EXPECT_STREQ(r->szKorvaneName, "x\xef\xbf\xbe");
    EXPECT_STREQ(r->szUnits, "\xb0" "C");
    EXPECT_STREQ(r->szPurpose, "a\x01" "b 100%");
    EXPECT_STREQ(r->szExternalUnits, "\xc2\xb5m");
    ASSERT_NE(back->RetrieveItemMapping("P\xfc"), nullptr);
    EXPECT_STREQ(back->RetrieveItemMapping("P\xfc"), "K\xe4");
}

TEST(MapFileXmlWrite, RoundTripKeepsWhatIsWrittenAndDropsTheRest) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    ASSERT_EQ(map->BuildMapFromFile(Fixture("plant_map.xml").c_str(), 0), 1);
    TempFolder tmp;
    // The saved file is read into a separate map, so whatever is found in back came through the
    // file.
    map->SaveMapToFile(tmp.Path("rt.xml").c_str());
    Ref<Korvane2ExternalDataMap> back(new Korvane2ExternalDataMap);
    ASSERT_EQ(back->BuildMapFromFile(tmp.Path("rt.xml").c_str(), 0), 1);
    // Written again, the text is the same: nothing else was lost on the way.
    EXPECT_EQ(back->MapFileText(), map->MapFileText());

    MapSet* set = back->RetrieveMapSet("Pump::Size.Input");
    ASSERT_NE(set, nullptr);
    VariableMapping* t = set->GetMapping(0);
    EXPECT_STREQ(t->szExternalName, "TIN");
    EXPECT_STREQ(t->szDefaultValue, "350");
    // Not written: internal name, special type, the set's attributes and functions.
    EXPECT_STREQ(t->szInternalName, "");
    EXPECT_STREQ(t->szSpecialType, "");
    EXPECT_STREQ(set->_get_szPreProcessFunction(), "");
    EXPECT_EQ(set->_get_cObjectType(), 0);
    EXPECT_EQ(set->_get_pdctAttributes()->Length(), 0);
    // The internal key falls back to the item-variable name.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("Feed.Temperature"), t);
    EXPECT_STREQ(back->RetrieveItemMapping("Pump"), "KoPump");
}

TEST(MapFileXmlWrite, AFileThatCannotBeWrittenGetsNothingAndAnOldFileStays) {
    TempFolder tmp;
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    AddSet(*map, "S");
    DiagnosticCapture diags;
    // A path inside folders that do not exist: nothing is created, not even the folders.
    map->SaveMapToFile(tmp.Path("no/such/folder/m.xml").c_str());
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("no")));
    std::filesystem::create_directory(tmp.Path("folder.xml"));
    // The target is a directory, and it is still a directory afterwards.
    map->SaveMapToFile(tmp.Path("folder.xml").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(tmp.Path("folder.xml")));
    map->SaveMapToFile(nullptr);
    map->SaveMapToFile("");
    // Only folder.xml is in the temporary folder, so none of the failed saves left a partial or
    // temporary file behind.
    EXPECT_EQ(tmp.Entries().size(), 1u);
}

// ============================================================================ references

TEST(MapFileReferences, HrefsResolveAgainstTheRunningProgramsFolder) {
    // The expected paths below are the folder text with the reference appended, as in module +
    // "sub\\a.xml", so it is not empty and ends with a separator.
    const std::string module = ModuleDirectory();
    ASSERT_FALSE(module.empty());
    struct Case {
        const char* href;
        std::string path;
    } const cases[] = {
        {"C:\\maps\\a.xml", "C:\\maps\\a.xml"},   // a drive letter: as it stands
        {"\\maps\\a.xml", "\\maps\\a.xml"},       // from the root: no drive on this system
        {"/srv/maps/a.xml", "/srv/maps/a.xml"},
        {"sub\\a.xml", module + "sub\\a.xml"},
        {"../a.xml", module + "../a.xml"},
        {"", ""},
    };
    // A drive letter, a leading backslash or a leading slash is returned unchanged; anything else
    // is appended to the program's folder without normalising, so "../a.xml" stays in the result;
    // empty and null give "".
    for (const Case& c : cases) EXPECT_EQ(Korvane2ExternalDataMap::ResolveMapSetReference(c.href), c.path) << c.href;
    EXPECT_EQ(Korvane2ExternalDataMap::ResolveMapSetReference(nullptr), "");

    // A relative reference is read from the program's folder, not from the referencing file's.
    TempFolder tmp;
    tmp.Write("pumps.xml", Doc("<MapSet Name=\"Pumps\"/>"));
    // The temporary folder as seen from the program's folder, so the first reference reaches
    // pumps.xml through the program's folder.
    std::string fromModule = std::filesystem::relative(tmp.Dir(), module).string();
    std::string top = tmp.Write("top.xml", Doc("<MapSetReference href=\"" + fromModule + "/pumps.xml\"/>"
                                               "<MapSetReference href=\"pumps.xml\"/>"));
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    // The second reference names pumps.xml in the program's folder, where there is none.
    EXPECT_EQ(map->BuildMapFromFile(top.c_str(), 0), 0);
    EXPECT_NE(map->RetrieveMapSet("Pumps"), nullptr);
    EXPECT_TRUE(Contains(diags.texts, module + "pumps.xml")) << diags.All();
}

TEST(MapFileReferences, MappingsAfterAReferenceGoToTheSetCurrentThen) {
    TempFolder tmp;
    // starts.xml begins a set of its own, while none.xml holds only a class mapping and begins
    // none.
    tmp.Write("starts.xml", Doc("<MapSet Name=\"Inner\"><Mapping KorName=\"in.1\"/></MapSet>"));
    tmp.Write("none.xml", Doc("<ClassMapping KorvaneName=\"KoPump\" ExternalName=\"Pump\"/>"));
    std::string top = tmp.Write(
        "top.xml", Doc("<MapSet Name=\"A\"><Mapping KorName=\"a.1\" ExtName=\"A1\"/>"
                       "<MapSetReference href=\"" + tmp.Path("starts.xml") + "\"/>"
                       "<Mapping KorName=\"after.starts\"/></MapSet>"
                       "<MapSet Name=\"B\"><MapSetReference href=\"" + tmp.Path("none.xml") + "\"/>"
                       "<Mapping KorName=\"after.none\"/></MapSet>"));
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    // After a reference, mappings go to whatever set was current when it ended: after starts.xml
    // that is Inner, so "after.starts" is Inner's second mapping and A keeps one; after none.xml,
    // B is still current.
    ASSERT_EQ(map->BuildMapFromFile(top.c_str(), 0), 1);

    MapSet* a = map->RetrieveMapSet("A");
    MapSet* inner = map->RetrieveMapSet("Inner");
    MapSet* b = map->RetrieveMapSet("B");
    ASSERT_TRUE(a && inner && b);
    ASSERT_EQ(a->GetMappingCount(), 1);
    ASSERT_EQ(inner->GetMappingCount(), 2);
    EXPECT_STREQ(inner->GetMapping(1)->szKorvaneName, "after.starts");
    ASSERT_EQ(b->GetMappingCount(), 1);
    EXPECT_STREQ(b->GetMapping(0)->szKorvaneName, "after.none");
    EXPECT_STREQ(map->RetrieveItemMapping("Pump"), "KoPump");
    // Every set that got mappings has valid keys after the read, also A, whose end tag came while
    // another set was current.
    EXPECT_EQ(a->GetMappingKeyedOnExternalName("A1"), a->GetMapping(0));
    EXPECT_EQ(inner->GetMappingKeyedOnInternalName("after.starts"), inner->GetMapping(1));
}

TEST(MapFileReferences, SelfReferencesAndCyclesReadEveryFileOnce) {
    TempFolder tmp;
    // A file that references itself, also under another spelling of its path.
    std::string self = tmp.Path("self.xml");
    tmp.Write("self.xml", Doc("<MapSet Name=\"Self\"><Mapping KorName=\"s\"/>"
                              "<MapSetReference href=\"" + self + "\"/>"
                              "<MapSetReference href=\"" + tmp.Path(".") + "/self.xml\"/></MapSet>"));
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    {
        DiagnosticCapture diags;
        // The file is read once: Self has one mapping, a diagnostic says "already read" and there
        // is no Duplicate warning, so the file's sets were not stored a second time.
        EXPECT_EQ(map->BuildMapFromFile(self.c_str(), 0), 1);
        EXPECT_EQ(map->RetrieveMapSet("Self")->GetMappingCount(), 1);
        EXPECT_TRUE(Contains(diags.texts, "already read")) << diags.All();
        EXPECT_FALSE(Contains(diags.texts, "Duplicate")) << diags.All();
    }

    // A -> B -> A, and A -> C -> B: each file once.
    tmp.Write("a.xml", Doc("<MapSet Name=\"A\"/><MapSetReference href=\"" + tmp.Path("b.xml") + "\"/>"
                           "<MapSetReference href=\"" + tmp.Path("c.xml") + "\"/>"));
    tmp.Write("b.xml", Doc("<MapSet Name=\"B\"><Mapping KorName=\"b\"/></MapSet>"
                           "<MapSetReference href=\"" + tmp.Path("a.xml") + "\"/>"));
    tmp.Write("c.xml", Doc("<MapSet Name=\"C\"/><MapSetReference href=\"" + tmp.Path("b.xml") + "\"/>"));
    Ref<Korvane2ExternalDataMap> cyc(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    EXPECT_EQ(cyc->BuildMapFromFile(tmp.Path("a.xml").c_str(), 0), 1);
    // Three sets, A, B and C, each once, though B is reached both from A and from C.
    EXPECT_EQ(cyc->_get_crdDataMappings().Length(), 3);
    EXPECT_EQ(cyc->RetrieveMapSet("B")->GetMappingCount(), 1);
    EXPECT_FALSE(Contains(diags.texts, "Duplicate")) << diags.All();

    // A new read starts afresh: the same file can be read again.
    EXPECT_EQ(cyc->BuildMapFromFile(tmp.Path("b.xml").c_str(), 0), 1);
}

TEST(MapFileReferences, AChainDeeperThanTheBoundStopsThereAndFails) {
    const int bound = Korvane2ExternalDataMap::kMaxReferenceDepth;
    TempFolder tmp;
    // Files f0 .. f(bound + 3), each with its set, each referencing the next.
    for (int i = 0; i <= bound + 3; ++i) {
        // File i holds set Si and references file i+1; the last file, bound + 3, is given only its
        // set, so the chain ends there.
        std::string body = "<MapSet Name=\"S" + std::to_string(i) + "\"/>";
        body += "<MapSetReference href=\"" + tmp.Path("f" + std::to_string(i + 1) + ".xml") + "\"/>";
        if (i == bound + 3) body = "<MapSet Name=\"S" + std::to_string(i) + "\"/>";
        tmp.Write("f" + std::to_string(i) + ".xml", Doc(body));
    }
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    // From f0, files f0 to f(bound) are read, bound + 1 sets; f(bound + 1) would be one level too
    // deep, so it is not read, the call returns 0 and a diagnostic mentions the levels.
    EXPECT_EQ(map->BuildMapFromFile(tmp.Path("f0.xml").c_str(), 0), 0);
    // The start file and `bound` levels of references are read; the next is not.
    EXPECT_EQ(map->_get_crdDataMappings().Length(), bound + 1);
    EXPECT_NE(map->RetrieveMapSet(("S" + std::to_string(bound)).c_str()), nullptr);
    EXPECT_EQ(map->RetrieveMapSet(("S" + std::to_string(bound + 1)).c_str()), nullptr);
    EXPECT_TRUE(Contains(diags.texts, "levels of references")) << diags.All();

    // A chain exactly as deep as the bound is read whole.
    Ref<Korvane2ExternalDataMap> fits(new Korvane2ExternalDataMap);
    // From f3 the chain runs to f(bound + 3), which references nothing: bound + 1 files, exactly
    // bound levels of references, so it is read whole and returns 1.
    EXPECT_EQ(fits->BuildMapFromFile(tmp.Path("f3.xml").c_str(), 0), 1);
    EXPECT_EQ(fits->_get_crdDataMappings().Length(), bound + 1);
}

TEST(MapFileReferences, CompressedReferencesAndReferencesThatFail) {
    TempFolder tmp;
    const std::string packed = Doc("<MapSet Name=\"Packed\"><Mapping KorName=\"p\"/></MapSet>");
    // A named pipe: opening it for reading with no writer would block, which the reference below
    // must not do.
    ASSERT_EQ(::mkfifo(tmp.Path("pipe.xml").c_str(), 0600), 0);
    // The packed file is written with a last argument of 1, the same flag BuildMapFromFile gets
    // when it reads that file directly below.
    ASSERT_EQ(FileObject::WriteBuffer(tmp.Path("packed.xml.gz").c_str(), packed.c_str(), 1), 1);
    std::string top = tmp.Write(
        "top.xml", Doc("<MapSetReference href=\"" + tmp.Path("packed.xml.gz") + "\" COMPRESSED=\"True\"/>"
                       "<MapSetReference href=\"" + tmp.Path("missing.xml") + "\"/>"
                       "<MapSetReference href=\"" + tmp.Path("pipe.xml") + "\"/>"   // a FIFO: never waited on"
                       "<MapSetReference href=\"\"/><MapSetReference/>"
                       "<MapSet Name=\"After\"/>"));
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    // The missing file fails the read as a whole; everything else was read.
    EXPECT_EQ(map->BuildMapFromFile(top.c_str(), 0), 0);
    ASSERT_NE(map->RetrieveMapSet("Packed"), nullptr);
    EXPECT_EQ(map->RetrieveMapSet("Packed")->GetMappingCount(), 1);
    EXPECT_NE(map->RetrieveMapSet("After"), nullptr);
    EXPECT_TRUE(Contains(diags.texts, "missing.xml")) << diags.All();
    EXPECT_TRUE(Contains(diags.texts, "pipe.xml: cannot open the file: it is not a regular file")) << diags.All();

    // A compressed file read directly.
    Ref<Korvane2ExternalDataMap> direct(new Korvane2ExternalDataMap);
    // Read directly, the packed file needs the second argument 1; as a reference,
    // COMPRESSED="True" plays that part.
    EXPECT_EQ(direct->BuildMapFromFile(tmp.Path("packed.xml.gz").c_str(), 1), 1);
    EXPECT_NE(direct->RetrieveMapSet("Packed"), nullptr);
}
