// The simulator data map: reading its text (layout, duplicates, cut texts, syntax and tokeniser
// errors, files) and finding the class of an operation type.
#include "datamap/internal/tvkmap.h"

#include <korvane/Exception.h>
#include "persist/internal/Parsecsl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using korvane_test::DiagnosticCapture;
using korvane_test::TempFolder;

namespace {

short Read(TorvekDataMap& map, const std::string& text) {
    std::istringstream in(text);
    return map.StreamIn(in);
}

std::vector<std::string> Texts(CrList& list) {
    std::vector<std::string> out;
    for (long i = 0; i < list.Length(); ++i) out.push_back(static_cast<KoString*>(list.RetrieveIDX(i))->str());
    return out;
}

using Strings = std::vector<std::string>;

std::string ClassOf(TorvekDataMap& map, const char* opType) {
    KoString type(opType);
    char buf[Torvek2KorvaneObjectMapping::kClassNameWidth + 1];
    return map.GetClassnameMapping(&type, buf) ? std::string(buf) : std::string("<none>");
}

} // namespace

TEST(SimulatorMap, ReadsTheFixtureThroughTheHostsMapPath) {
    // Hosts keep the simulator map's path with the case text reader and read it from there.
    KoString path(std::string(KORVANE_TEST_DATA) + "/datamap/simulator_map.txt");
    CSLParser::_set_strTorvekMapFilePath(path);
    Ref<TorvekDataMap> map(new TorvekDataMap);
    EXPECT_STREQ(map->GetResourceType(), "TorvekMappings");
    ASSERT_EQ(map->ReadMapFile(CSLParser::_get_strTorvekMapFilePath().GetBuffer()), 1) << map->_get_strError(nullptr);
    EXPECT_EQ(map->_get_nErrorCode(), 0);

    // Read order; words before the first section are skipped.
    std::string keys;
    map->_get_pdctTorvek2KorvaneMappings()->StringKeyList(keys);
    EXPECT_EQ(keys, "PUMP-1\r\nHEATX\r\nMIXER\r\n");

    Torvek2KorvaneObjectMapping* pump = map->RetrieveMapping("PUMP-1");
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->_get_nRefCount(), 1);   // the dictionary's reference only
    EXPECT_EQ(pump->_get_strTorvekOpType().str(), "PUMP-1");
    EXPECT_EQ(pump->_get_strTorvekOpMoniker().str(), "[FLOWSHEET]:P-100");
    EXPECT_STREQ(pump->_get_szClassName(nullptr), "KoPump");
    EXPECT_EQ(Texts(pump->_get_crlstValueNames()), (Strings{"Feed", "Product", "Head", "Stage2.Efficiency"}));
    // A word may hold [ ] : - . and / (comment markers only where a token could start).
    EXPECT_EQ(Texts(pump->_get_crlstPreMonikers()),
              (Strings{"[FLOWSHEET]:P-100.FEED", "[FLOWSHEET]:P-100.PRODUCT", "[FLOWSHEET]:PUMP.HEAD/VALUE",
                       "[FLOWSHEET]:P-100.EFF"}));
    EXPECT_EQ(Texts(pump->_get_crlstConnectionTags()), (Strings{"Feed", "Product"}));

    Torvek2KorvaneObjectMapping* heatx = map->RetrieveMapping("HEATX");
    ASSERT_NE(heatx, nullptr);
    EXPECT_EQ(Texts(heatx->_get_crlstConnectionTags()), (Strings{"TubeIn"}));
    // A section without variable lines is a mapping without values.
    Torvek2KorvaneObjectMapping* mixer = map->RetrieveMapping("MIXER");
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->_get_crlstValueNames().Length(), 0);

    struct Seen { std::vector<std::string> classes; } seen;
    map->ForEach([](void* value, void* arg, void*) {
        static_cast<Seen*>(arg)->classes.push_back(static_cast<Torvek2KorvaneObjectMapping*>(value)->_get_szClassName(nullptr));
    }, &seen);
    EXPECT_EQ(seen.classes, (Strings{"KoPump", "KoHeatExchanger", "KoMixer"}));
}

TEST(SimulatorMap, EmptyAndCommentOnlyTexts) {
    Ref<TorvekDataMap> map(new TorvekDataMap);
    EXPECT_EQ(Read(*map, ""), 0);
    EXPECT_STREQ(map->_get_strError(nullptr), "the simulator map text is empty");

    EXPECT_EQ(Read(*map, "// nothing mapped yet\n/* MapSet \"A\" \"a\" \"A\" */\n  \n"), 1);
    EXPECT_EQ(map->_get_pdctTorvek2KorvaneMappings()->Length(), 0);
    EXPECT_STREQ(map->_get_strError(nullptr), "");
}

TEST(SimulatorMap, SecondSectionWithAKnownTypeIsNotStored) {
    DiagnosticCapture diag;
    Ref<TorvekDataMap> map(new TorvekDataMap);
    ASSERT_EQ(Read(*map, "MapSet \"PUMP\" \"P-1\" \"KoPump\"\n  \"Feed\" \"P-1.F\" 1\n"
                         "MapSet \"PUMP\" \"P-2\" \"KoOtherPump\"\n  \"Head\" \"P-2.H\" 0\n"
                         "MapSet \"VALVE\" \"V-1\" \"KoValve\"\n  \"Opening\" \"V-1.O\" 0\n"),
              1);
    EXPECT_EQ(ClassOf(*map, "PUMP"), "KoPump");
    EXPECT_EQ(map->_get_pdctTorvek2KorvaneMappings()->Length(), 2);
    Torvek2KorvaneObjectMapping* pump = map->RetrieveMapping("PUMP");
    EXPECT_EQ(pump->_get_nRefCount(), 1);
    EXPECT_EQ(Texts(pump->_get_crlstValueNames()), (Strings{"Feed"}));
    // The section after the refused one is read as usual.
    EXPECT_EQ(ClassOf(*map, "VALVE"), "KoValve");
    EXPECT_NE(diag.All().find("Duplicate operation type"), std::string::npos) << diag.All();
    EXPECT_NE(diag.All().find("PUMP (line 3)"), std::string::npos) << diag.All();

    // A later read adds to the map; a type it holds already keeps its first mapping.
    ASSERT_EQ(Read(*map, "MapSet \"PUMP\" \"P-3\" \"KoThirdPump\"\nMapSet \"MIXER\" \"M-1\" \"KoMixer\"\n"), 1);
    EXPECT_EQ(ClassOf(*map, "PUMP"), "KoPump");
    EXPECT_EQ(ClassOf(*map, "MIXER"), "KoMixer");
}

TEST(SimulatorMap, TextCutShortReturnsZeroAndKeepsWhatWasRead) {
    const std::string before = "MapSet \"PUMP\" \"P-1\" \"KoPump\"\n  \"Feed\" \"P-1.F\" 1\n";
    struct Case {
        const char* rest;
        const char* expected;   // start of the error text after the code
        int line;
    } cases[] = {
        {"  \"Head\"", "the simulator moniker prefix of the value Head expected", 3},
        {"  \"Head\" \"P-1.H\"", "the connection flag (a number) of the value Head expected", 3},
        {"MapSet \"VALVE\"", "the operation moniker of the MapSet VALVE expected", 3},
        {"MapSet \"VALVE\" \"V-1\"  // class to come", "the class name of the MapSet VALVE expected", 3},
        {"MapSet", "the operation type of the MapSet of line 3 expected", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        Ref<TorvekDataMap> map(new TorvekDataMap);
        EXPECT_EQ(Read(*map, before + c.rest), 0);
        EXPECT_EQ(map->_get_nErrorCode(), kTvkTextEnded);
        EXPECT_EQ(map->_get_nErrorLine(), c.line);
        const std::string error = map->_get_strError(nullptr);
        EXPECT_EQ(error.rfind(std::string("error 215: ") + c.expected, 0), 0u) << error;
        EXPECT_NE(error.find("has ended"), std::string::npos) << error;
        // The lines read before stay; a cut header stores nothing.
        Torvek2KorvaneObjectMapping* pump = map->RetrieveMapping("PUMP");
        ASSERT_NE(pump, nullptr);
        EXPECT_EQ(Texts(pump->_get_crlstValueNames()), (Strings{"Feed"}));
        EXPECT_EQ(map->RetrieveMapping("VALVE"), nullptr);
    }
}

TEST(SimulatorMap, SyntaxErrorsCarryCodeTokenAndLine) {
    struct Case {
        const char* text;
        short code;
        const char* token;
        int line;
        const char* what;
    } cases[] = {
        // Header fields must be names.
        {"MapSet 42 \"P-1\" \"KoPump\"", kTvkNameExpected, "42", 1, "the operation type of the MapSet of line 1"},
        {"MapSet \"PUMP\" ; \"KoPump\"", kTvkNameExpected, ";", 1, "the operation moniker of the MapSet PUMP"},
        {"MapSet \"PUMP\" \"P-1\"\nMapSet \"VALVE\" \"V-1\" \"KoValve\"", kTvkNameExpected, "MapSet", 2,
         "the class name of the MapSet PUMP"},
        // A variable line cut short by the next section.
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\"\n\"Feed\"\nMapSet \"VALVE\" \"V-1\" \"KoValve\"", kTvkNameExpected,
         "MapSet", 3, "the simulator moniker prefix of the value Feed"},
        // Digits do not continue a word: Stage2 reads as Stage and 2.
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\"\nStage2 \"P-1.S\" 0", kTvkNameExpected, "2", 2,
         "the simulator moniker prefix of the value Stage"},
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\"\n= \"P-1.S\" 0", kTvkNameExpected, "=", 2,
         "the value name of a variable line"},
        // The connection flag must be a number: a letter is not read as its character code.
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\"\n\"Feed\" \"P-1.F\" N", kTvkConnectionExpected, "N", 2,
         "the connection flag (a number) of the value Feed"},
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\"\n\"Feed\" \"P-1.F\"\n\"Head\" \"P-1.H\" 0", kTvkConnectionExpected, "Head", 3,
         "the connection flag (a number) of the value Feed"},
        // Tokeniser errors pass through with their own codes.
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\n", 280, nullptr, 1, nullptr},
        {"MapSet \"PUMP\" \"P-1\" \"KoPump\" /* unfinished", 281, nullptr, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<TorvekDataMap> map(new TorvekDataMap);
        try {
            Read(*map, c.text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), c.code) << e.what();
            EXPECT_EQ(e._get_nLine(), c.line) << e.what();
            if (c.token) {
                EXPECT_EQ(e._get_strToken(), c.token);
                EXPECT_EQ(e._get_strText(), std::string(c.what) + " expected (line " + std::to_string(c.line) + ")");
            }
            // The map keeps the error until the next read.
            EXPECT_EQ(map->_get_nErrorCode(), c.code);
            EXPECT_EQ(map->_get_nErrorLine(), c.line);
            EXPECT_STREQ(map->_get_strError(nullptr), e.what());
        }
    }
}

TEST(SimulatorMap, ErrorKeepsEarlierMappingsAndTheNextReadClearsIt) {
    Ref<TorvekDataMap> map(new TorvekDataMap);
    EXPECT_THROW(Read(*map, "MapSet \"PUMP\" \"P-1\" \"KoPump\"\n\"Feed\" \"P-1.F\" 1\n\"Head\" 7 0\n"), Exception);
    Torvek2KorvaneObjectMapping* pump = map->RetrieveMapping("PUMP");
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(Texts(pump->_get_crlstValueNames()), (Strings{"Feed"}));
    EXPECT_EQ(Texts(pump->_get_crlstPreMonikers()), (Strings{"P-1.F"}));

    EXPECT_EQ(Read(*map, "MapSet \"VALVE\" \"V-1\" \"KoValve\"\n"), 1);
    EXPECT_EQ(map->_get_nErrorCode(), 0);
    EXPECT_STREQ(map->_get_strError(nullptr), "");
}

TEST(SimulatorMap, HostileInputFailsClearly) {
    TempFolder tmp;
    struct Case {
        const char* name;
        std::string bytes;
        short code;
    } cases[] = {
        {"nul.map", std::string("MapSet \"PUMP\" \"P-1") + '\0' + "\" \"KoPump\"\n", 282},
        {"huge.map", "MapSet \"PUMP\" \"" + std::string(Scanner::kDefaultMaxTokenLength + 1, 'x') + "\" \"KoPump\"\n", 283},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticCapture diag;
        Ref<TorvekDataMap> map(new TorvekDataMap);
        EXPECT_EQ(map->ReadMapFile(tmp.Write(c.name, c.bytes).c_str()), 0);
        EXPECT_EQ(map->_get_nErrorCode(), c.code);
        EXPECT_EQ(map->_get_pdctTorvek2KorvaneMappings()->Length(), 0);
        // The error is reported, with its (cut) token, not the whole huge text.
        EXPECT_NE(diag.All().find("error " + std::to_string(c.code)), std::string::npos) << diag.All().substr(0, 500);
        EXPECT_LT(diag.All().size(), 4096u);
    }

    DiagnosticCapture diag;
    Ref<TorvekDataMap> map(new TorvekDataMap);
    const std::string missing = tmp.Path("absent.map");
    EXPECT_EQ(map->ReadMapFile(missing.c_str()), 0);
    EXPECT_EQ(map->_get_nErrorCode(), 0);
    EXPECT_NE(std::string(map->_get_strError(nullptr)).find(missing), std::string::npos) << map->_get_strError(nullptr);
    EXPECT_EQ(map->ReadMapFile(nullptr), 0);
    EXPECT_EQ(map->ReadMapFile(""), 0);
    EXPECT_STREQ(map->_get_strError(nullptr), "no simulator map file given");
}

TEST(SimulatorMap, ClassnameMappingMatchesTheTypeExactly) {
    DiagnosticCapture diag;
    Ref<TorvekDataMap> map(new TorvekDataMap);
    const std::string longClass(100, 'C');
    ASSERT_EQ(Read(*map, "MapSet \"Pump\" \"P-1\" \"KoPump\"\nMapSet \"Long\" \"L-1\" \"" + longClass + "\"\n"), 1);

    EXPECT_EQ(ClassOf(*map, "Pump"), "KoPump");
    // Buffers get at most 63 characters; the string form the whole name.
    EXPECT_EQ(ClassOf(*map, "Long"), longClass.substr(0, Torvek2KorvaneObjectMapping::kClassNameWidth));
    KoString longType("Long");
    std::string whole;
    EXPECT_EQ(map->GetClassnameMapping(&longType, whole), 1);
    EXPECT_EQ(whole, longClass);

    // No match: the buffer is emptied, two comments say which type, and 0 comes back.
    diag.texts.clear();
    KoString lower("pump");
    char buf[64] = "stale";
    EXPECT_EQ(map->GetClassnameMapping(&lower, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(diag.texts, (Strings{"tvkmap: Unable to map: ", "tvkmap: pump"}));
    EXPECT_EQ(map->GetClassnameMapping(&lower, nullptr), 0);

    // The match is on the mapping's own type: one whose type the host changed is found by it.
    map->RetrieveMapping("Pump")->_get_strTorvekOpType() = "Centrifugal";
    EXPECT_EQ(ClassOf(*map, "Centrifugal"), "KoPump");
    EXPECT_EQ(ClassOf(*map, "Pump"), "<none>");

    diag.texts.clear();
    EXPECT_EQ(map->GetClassnameMapping(static_cast<KoString*>(nullptr), buf), 0);
    ASSERT_EQ(diag.texts.size(), 1u);
    EXPECT_NE(diag.texts[0].find("pstrOpType"), std::string::npos);
}
