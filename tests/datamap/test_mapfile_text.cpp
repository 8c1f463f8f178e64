// The line-oriented text form of data maps: the grammar, its error codes, and the global instance
// read through the resource manager.
#include <korvane/MapRes.h>

#include <korvane/Exception.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

std::string Fixture(const char* name) {
    return std::string(KORVANE_TEST_DATA) + "/datamap/" + name;
}

short Read(Korvane2ExternalDataMap& map, const std::string& text) {
    std::istringstream in(text);
    return map.StreamIn(in);
}

// Leaves no global instance behind, whatever the test did.
struct GlobalInstanceReset {
    ~GlobalInstanceReset() { Korvane2ExternalDataMap::SetGlobalInstance(nullptr); }
};

} // namespace

TEST(MapFileText, GlobalInstanceReadsTheFixture) {
    GlobalInstanceReset reset;
    const std::string path = Fixture("plant_map.txt");
    ASSERT_EQ(Korvane2ExternalDataMap::LoadGlobalInstance(path.c_str()), 1);
    EXPECT_EQ(std::string(Korvane2ExternalDataMap::_get_szGlobalInstance()), path);
    Korvane2ExternalDataMap* map = Korvane2ExternalDataMap::GetGlobalInstance();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->_get_nRefCount(), 1);

    EXPECT_STREQ(map->RetrieveItemMapping("Pump"), "KoPump");
    EXPECT_STREQ(map->RetrieveItemMapping("Valve-2"), "KoValve");

    MapSet* pump = map->RetrieveMapSet("Pump::Size.Input");
    ASSERT_NE(pump, nullptr);
    EXPECT_STREQ(pump->_get_szPreProcessFunction(), "PrepareSizing");
    EXPECT_STREQ(pump->_get_szPostProcessFunction(), "FinishSizing");
    EXPECT_EQ(pump->_get_cObjectType(), 3);
    ASSERT_EQ(pump->GetMappingCount(), 3);
    VariableMapping* t = pump->GetMapping(0);
    EXPECT_STREQ(t->szKorvaneName, "Feed.Temperature");
    EXPECT_STREQ(t->szExternalName, "TIN");
    EXPECT_STREQ(t->szUnits, "K");
    EXPECT_STREQ(t->szExternalUnits, "C");
    EXPECT_EQ(t->cDirection, 1);
    EXPECT_STREQ(t->szDataType, "TY_REAL");
    EXPECT_STREQ(t->szInternalName, "");
    // Without a data type the next token starts the next line.
    EXPECT_STREQ(pump->GetMapping(1)->szUnits, "kg/s");
    EXPECT_EQ(pump->GetMapping(1)->cDirection, 0);
    EXPECT_STREQ(pump->GetMapping(1)->szDataType, "");
    EXPECT_STREQ(pump->GetMapping(2)->szDataType, "TY_LENGTH");
    // The text reader leaves the key dictionaries to the caller.
    EXPECT_EQ(pump->GetMappingKeyedOnExternalName("TIN"), nullptr);

    // Words may begin with [ and < and go on with ], >, colon, slash and hyphen.
    MapSet* valve = map->RetrieveMapSet("Valve::Open-Output");
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(valve->_get_cObjectType(), 0);
    ASSERT_EQ(valve->GetMappingCount(), 1);
    EXPECT_STREQ(valve->GetMapping(0)->szKorvaneName, "<Opening>");
    EXPECT_STREQ(valve->GetMapping(0)->szExternalName, "[OPEN]");
}

TEST(MapFileText, SyntaxErrorsGiveTheirCodeAndToken) {
    struct Case {
        const char* text;
        short code;
        const char* token;  // null: the exception carries no token
        int line;
    } const cases[] = {
        // A section that begins with anything but the two keywords.
        {"Feed \"x\"", 250, "Feed", 1},
        {"\"MapSet\" S", 250, "MapSet", 1},
        // A direction other than 0 or 1, and an object type that is no number.
        {"MapSet S\n\"a\" \"b\" \"u\" \"v\" 2\n", 250, "2", 2},
        {"MapSet S\n\"a\" \"b\" \"u\" \"v\" In\n", 250, "In", 2},
        {"MapSet S\nObjectType big\n", 250, "big", 2},
        // A set without a name, which no map file could carry.
        {"MapSet \"\"\n\"a\" \"b\" \"u\" \"v\" 1\n", 250, "", 1},
        // A field that is not on its line.
        {"MapSet S\n\"a\" \"b\"\n\"u\" \"v\" 1\n", 293, "u", 3},
        {"MapSet\nS\n\"a\" \"b\" \"u\" \"v\" 1", 293, "S", 2},
        {"ItemMapping Pump\n\"KoPump\"", 293, "KoPump", 2},
        {"MapSet S\nPreProc\nFn\n", 293, "Fn", 3},
        {"MapSet S\n\"a\" \"b\" \"u\" \"v\" 1\nTY_REAL\n", 293, "TY_REAL", 3},
        // The text ends where a token is required.
        {"MapSet Feed", 215, nullptr, 0},
        {"MapSet S\n\"a\" \"b\" \"u\"", 215, nullptr, 0},
        {"MapSet S\nPostProc", 215, nullptr, 0},
        {"MapSet S\nObjectType   // nothing follows", 215, nullptr, 0},
        {"ItemMapping", 215, nullptr, 0},
        // The tokeniser's own errors pass through.
        {"MapSet S\n\"a \n", 280, "\"a ...", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
        try {
            Read(*map, c.text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), c.code) << e.what();
            if (c.code == 280) continue;   // the tokeniser's token text is its own
            EXPECT_EQ(e.HasToken(), c.token != nullptr) << e.what();
            if (c.token) {
                EXPECT_EQ(e._get_strToken(), c.token);
                EXPECT_EQ(e._get_nLine(), c.line);
            }
        }
    }
}

TEST(MapFileText, WhatWasReadBeforeAnErrorStaysAndDuplicatesReplace) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    DiagnosticCapture diags;
    const char* text =
        "MapSet Feed\n\"old\" \"o\" \"\" \"\" 1\n"
        "MapSet Feed\n\"a\" \"A\" \"K\" \"C\" 0\n"
        "ItemMapping Pump \"KoPump\"\n"
        "MapSet Broken\n\"b\" \"B\" \"K\" \"C\" 7\n";
    EXPECT_THROW(Read(*map, text), Exception);
    ASSERT_EQ(diags.texts.size(), 2u);
    EXPECT_EQ(diags.texts[0], "MapRes: Warning: Duplicate MapSet in Korvane2ExternalDataMap");
    EXPECT_EQ(diags.texts[1], "MapRes: Feed");
    MapSet* feed = map->RetrieveMapSet("Feed");
    ASSERT_NE(feed, nullptr);
    ASSERT_EQ(feed->GetMappingCount(), 1);
    EXPECT_STREQ(feed->GetMapping(0)->szKorvaneName, "a");
    EXPECT_STREQ(map->RetrieveItemMapping("Pump"), "KoPump");
    // The set whose line failed is stored, without the failed mapping.
    ASSERT_NE(map->RetrieveMapSet("Broken"), nullptr);
    EXPECT_EQ(map->RetrieveMapSet("Broken")->GetMappingCount(), 0);
}

TEST(MapFileText, EmptyTextsAndEmptySets) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    EXPECT_EQ(Read(*map, ""), 0);
    EXPECT_EQ(Read(*map, "  // only a comment\n/* and another */\n"), 1);
    EXPECT_EQ(map->_get_crdDataMappings().Length(), 0);
    // A set directly followed by the next section is empty.
    EXPECT_EQ(Read(*map, "MapSet A\nMapSet B\nObjectType 1\n"), 1);
    EXPECT_EQ(map->RetrieveMapSet("A")->GetMappingCount(), 0);
    EXPECT_EQ(map->RetrieveMapSet("B")->_get_cObjectType(), 1);
}

TEST(MapFileText, GlobalInstanceThatFailsStaysGlobalAndKeepsTheOldPath) {
    GlobalInstanceReset reset;
    ASSERT_EQ(Korvane2ExternalDataMap::LoadGlobalInstance(Fixture("plant_map.txt").c_str()), 1);
    const std::string before = Korvane2ExternalDataMap::_get_szGlobalInstance();

    TempFolder tmp;
    std::string bad = tmp.Write("bad.map", "MapSet Good\n\"g\" \"G\" \"\" \"\" 1\nMapSet Bad\n\"b\" \"B\"\n\"K\" \"C\" 1\n");
    DiagnosticCapture diags;
    EXPECT_EQ(Korvane2ExternalDataMap::LoadGlobalInstance(bad.c_str()), 0);
    EXPECT_EQ(Korvane2ExternalDataMap::_get_szGlobalInstance(), before);
    Korvane2ExternalDataMap* now = Korvane2ExternalDataMap::GetGlobalInstance();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->RetrieveMapSet("Pump::Size.Input"), nullptr);   // a new instance, not the old one
    EXPECT_NE(now->RetrieveMapSet("Good"), nullptr);
    EXPECT_NE(diags.All().find("error 293"), std::string::npos) << diags.All();
}

// A set name longer than 63 characters is held as its first 63, as the XML map reader holds it,
// so the map saved as an XML map file reads back under the same name.
TEST(MapFileText, LongSetNamesAreHeldAsTheXmlReaderHoldsThem) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    const std::string name(70, 'S');
    ASSERT_EQ(Read(*map, "MapSet " + name + "\n\"Feed.T\" \"TIN\" \"K\" \"C\" 1\n"), 1);
    EXPECT_EQ(map->RetrieveMapSet(name.c_str()), nullptr);
    MapSet* set = map->RetrieveMapSet(name.substr(0, 63).c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetMappingCount(), 1);
}
