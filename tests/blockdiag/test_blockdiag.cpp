// Block diagrams: reading the text form, blocks and their outlets, diagram lookups, errors with
// their tokens and lines, and input that must fail cleanly.
#include <korvane/Exception.h>
#include "TestSupport.h"
#include <korvane/blockdiag.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Builds the path by plain concatenation onto KORVANE_TEST_DATA plus "/blockdiag/", so `name` is a
// file name relative to that folder, such as "flow.bd".
std::string Fixture(const char* name) { return korvane_test::TempFolder::Read(std::string(KORVANE_TEST_DATA) + "/blockdiag/" + name); }

// Reads `text` into `bd`; returns the exception thrown, if any.
struct ReadOutcome {
    // Kept apart from `code` so that a thrown exception whose code happens to be 0 is still told
    // apart from a read that returned normally.
    bool threw = false;
    short code = 0;
    std::string token;
    int line = 0;
    std::string text;
};

// Feeds `text` through a fresh istringstream. The EXPECT that StreamIn returns 1 only runs when no
// exception was thrown. Only the library's Exception is caught and copied; any other exception
// leaves this helper and fails the calling test.
ReadOutcome Read(BlockDiagram& bd, const std::string& text) {
    ReadOutcome r;
    std::istringstream in(text);
    try {
        EXPECT_EQ(bd.StreamIn(in), 1);
    } catch (const Exception& e) {
        r.threw = true;
        r.code = e._get_nException();
        r.token = e._get_strToken();
        r.line = e._get_nLine();
        r.text = e._get_strText();
    }
    return r;
}

const char* const kTypes =
    "BlockType Calc { Type Script; Specification \"calc\"; };\n"
    "BlockType Size { Type Method; Specification \"size\"; };\n";

// The names of the blocks reached through each outlet, in order.
std::vector<std::string> Downstream(const KorBlock* b) {
    std::vector<std::string> out;
    // Walks outlets by index from 0 up to the path count, pairing each outlet name with its block
    // name. An outlet declared without a name reports itself as "Unnamed", as the fixture checks
    // below show.
    for (long i = 0; i < b->CountOfDownstreamPaths(); ++i)
        out.push_back(std::string(b->GetOutletName(i)) + "->" + b->GetDownstreamBlockNameAt(i));
    return out;
}

} // namespace

TEST(BlockDiagram, ReadsTheFixture) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    ReadOutcome r = Read(*bd, Fixture("flow.bd"));
    // Stops here if the read failed, so no lookup runs on a half-read resource; the code and text
    // show where it failed.
    ASSERT_FALSE(r.threw) << r.code << " " << r.text;

    // Block types: codes from the kind words, specifications, meta-block names.
    struct Row {
        const char* name;
        short code;
        const char* spec;
    } rows[] = {
        {"Calc", 0, "calc.scr"},  {"Size", 1, "SizePump"}, {"Sheet", 2, "sheet \"A\".xls"}, {"Corba", 3, "corba"},
        {"Com", 4, "com"},        {"Java", 5, "java"},     {"Dll", 6, "dll"},               {"Sub", 10, "Check"},
        {"SubFile", 11, "..\\sub\\check.bd"},              {"Odd", 0, "odd"},
    };
    // Ten rows, so the dictionary must hold exactly these ten types and no others.
    EXPECT_EQ(bd->_get_dctBlockTypes().Length(), static_cast<long>(std::size(rows)));   // "42" passed over
    for (const Row& row : rows) {
        KorBlock* meta = bd->GetBlockType(row.name);
        ASSERT_NE(meta, nullptr) << row.name;
        EXPECT_EQ(meta->_get_nBlockType(), row.code) << row.name;
        EXPECT_STREQ(meta->_get_szSpecification(), row.spec) << row.name;
        // Each type is kept as a meta block whose name is the type name after the "[Meta-Block] "
        // prefix.
        EXPECT_EQ(std::string(meta->_get_szBlockName()), std::string("[Meta-Block] ") + row.name);
    }

    // Main: start block named before it was declared; blocks copy their type's code and text.
    EXPECT_EQ(bd->_get_nDiagramType(nullptr), kDiagramCase);
    // The empty name, null and "Main" all select the same main diagram, so all three must return
    // the same start block.
    KorBlock* feed = bd->GetStartBlock("");
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(bd->GetStartBlock(nullptr), feed);
    EXPECT_EQ(bd->GetStartBlock("Main"), feed);
    EXPECT_STREQ(feed->_get_szBlockName(), "Feed");
    EXPECT_STREQ(feed->_get_szSpecification(), "calc.scr");
    // The block points back at the description it was declared in. Outlet targets are looked up by
    // name in that diagram, which is why a detached block reaches nothing (see
    // KorBlock.OutletsAndFields).
    EXPECT_EQ(feed->_get_pbddescWithin(), &bd->_get_bddescMain());

    EXPECT_EQ(Downstream(feed), (std::vector<std::string>{"Unnamed->Decide"}));
    KorBlock* decide = feed->GetDownstreamBlock(nullptr);
    ASSERT_NE(decide, nullptr);
    // The single unnamed outlet is found both by a null name and by the name "Unnamed".
    EXPECT_EQ(feed->GetDownstreamBlock("Unnamed"), decide);
    EXPECT_EQ(decide->_get_nBlockType(), kBlockWorksheet);
    EXPECT_EQ(Downstream(decide), (std::vector<std::string>{"yes->Pump", "no->Done"}));
    KorBlock* pump = decide->GetDownstreamBlock("yes");
    KorBlock* done = decide->GetDownstreamBlock("no");
    ASSERT_TRUE(pump && done);
    EXPECT_EQ(pump->GetDownstreamBlock(nullptr), done);   // a quoted name is a name
    EXPECT_EQ(done->CountOfDownstreamPaths(), 0);          // Outlets { }
    EXPECT_EQ(done->_get_nBlockType(), kBlockScript);       // unknown kind word
    // An outlet name the block lacks gives null rather than an exception.
    EXPECT_EQ(decide->GetDownstreamBlock("maybe"), nullptr);

    // Check: any type word but Case is 1; the last Start wins; paths may form a cycle.
    EXPECT_EQ(bd->_get_nDiagramType("Check"), kDiagramOther);
    KorBlock* a = bd->GetStartBlock("Check");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->_get_szBlockName(), "A");
    KorBlock* b = a->GetDownstreamBlock("loop");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetDownstreamBlock("back"), a);
    EXPECT_EQ(b->GetDownstreamBlock("out"), nullptr);   // names no block of the diagram
    // FindBlock searches only its own diagram; Feed belongs to Main.
    EXPECT_EQ(bd->GetDiagram("Check")->FindBlock("Feed"), nullptr);

    // An unknown diagram name yields a null start block and type 0 rather than an error.
    EXPECT_EQ(bd->GetStartBlock("Nope"), nullptr);
    EXPECT_EQ(bd->_get_nDiagramType("Nope"), 0);
}

TEST(BlockDiagram, StartBlockResolution) {
    struct Row {
        const char* what;
        const char* entries;
        const char* start;   // expected start block name, or null
    } rows[] = {
        {"start after its block", "Block S Type Calc Outlets { }; Start S;", "S"},
        {"start names no block", "Block T Type Calc Outlets { }; Start S;", nullptr},
        {"no start entry", "Block S Type Calc Outlets { };", nullptr},
        {"last start wins", "Start S; Block S Type Calc Outlets { }; Block T Type Calc Outlets { }; Start T;", "T"},
        {"quoted name", "Block \"S 1\" Type Calc Outlets { }; Start \"S 1\";", "S 1"},
    };
    for (const Row& row : rows) {
        Ref<BlockDiagram> bd(new BlockDiagram);
        // The parts are joined without a newline, so each row reads as one line; a failure message
        // names the row.
        ReadOutcome r = Read(*bd, std::string(kTypes) + "BlockDiagram D { Type Case; " + row.entries + " };");
        ASSERT_FALSE(r.threw) << row.what << ": " << r.text;
        KorBlock* s = bd->GetStartBlock("D");
        if (!row.start) {
            EXPECT_EQ(s, nullptr) << row.what;
        } else {
            ASSERT_NE(s, nullptr) << row.what;
            EXPECT_STREQ(s->_get_szBlockName(), row.start) << row.what;
        }
    }
}

// Unlike a named diagram, which is refused when given twice (1501 in Errors), a second Main adds
// to the one main description. Its Type and Start replace the first ones: Flow gives kDiagramOther
// and the start becomes B.
TEST(BlockDiagram, MainGivenTwiceAddsToOneDiagram) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    ReadOutcome r = Read(*bd, std::string(kTypes) +
                                  "BlockDiagram Main { Type Case; Block A Type Calc Outlets { B }; Start A; };\n"
                                  "BlockDiagram Main { Type Flow; Block B Type Size Outlets { }; Start B; };\n");
    ASSERT_FALSE(r.threw) << r.text;
    // The main description is never entered in the dictionary of named diagrams, so this stays 0.
    EXPECT_EQ(bd->_get_dctDiagrams().Length(), 0);
    EXPECT_EQ(bd->_get_bddescMain().dctBlocks.Length(), 2);
    EXPECT_EQ(bd->_get_nDiagramType(""), kDiagramOther);
    ASSERT_NE(bd->GetStartBlock(""), nullptr);
    EXPECT_STREQ(bd->GetStartBlock("")->_get_szBlockName(), "B");
    // A's outlet reaches B, declared by the second Main.
    EXPECT_EQ(bd->_get_bddescMain().FindBlock("A")->GetDownstreamBlock(nullptr), bd->GetStartBlock(""));
}

TEST(BlockDiagram, ReadingStopsAtTheFirstTokenOutsideASection) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    // A block type after the diagrams, and anything else, ends the reading without error.
    ReadOutcome r = Read(*bd, std::string(kTypes) +
                                  "BlockDiagram D { Type Case; };\n"
                                  "BlockType Late { Type Script; Specification \"x\"; };\n"
                                  "BlockDiagram E { Type Case; };\n");
    ASSERT_FALSE(r.threw) << r.text;
    // Reading ends at the late BlockType without an error, so neither it nor the later diagram E
    // is stored, while D, read before it, stays.
    EXPECT_EQ(bd->GetBlockType("Late"), nullptr);
    EXPECT_EQ(bd->GetDiagram("E"), nullptr);
    EXPECT_NE(bd->GetDiagram("D"), nullptr);

    Ref<BlockDiagram> empty(new BlockDiagram);
    // Empty text, a lone comment and unknown words all return normally without storing anything.
    EXPECT_FALSE(Read(*empty, "").threw);
    EXPECT_FALSE(Read(*empty, "// nothing but a comment\n").threw);
    EXPECT_FALSE(Read(*empty, "garbage { ;").threw);
    EXPECT_EQ(empty->_get_dctBlockTypes().Length(), 0);
}

TEST(BlockDiagram, Errors) {
    struct Row {
        const char* what;
        const char* text;   // read after the two block types Calc and Size (line 3 on)
        short code;
        const char* token;  // "" when the text has ended
        int line;
    } rows[] = {
        {"second diagram D", "BlockDiagram D { Type Case; };\nBlockDiagram D { Type Case; };", 1501, "D", 4},
        {"block declared twice", "BlockDiagram D { Type Case;\nBlock A Type Calc Outlets { };\nBlock A Type Size Outlets { }; };", 1501, "A", 5},
        {"outlet used twice", "BlockDiagram D { Type Case;\nBlock A Type Calc Outlets { {x, B}, {x, C} }; };", 1501, "x", 4},
        {"two unnamed outlets", "BlockDiagram D { Type Case;\nBlock A Type Calc Outlets { B, C }; };", 1501, "C", 4},
        {"block type declared twice", "BlockType Calc { Type Method; Specification \"again\"; };", 1501, "Calc", 3},
        {"undeclared block type", "BlockDiagram D { Type Case;\nBlock A Type Pipe Outlets { }; };", 302, "Pipe", 4},
        {"other entry keyword", "BlockDiagram D { Type Case;\nBlock A Kind Calc Outlets { }; };", 250, "Kind", 4},
        {"Outlets missing", "BlockDiagram D { Type Case; Block A Type Calc { }; };", 250, "{", 3},
        {"Type missing in diagram", "BlockDiagram D { Case; };", 250, "Case", 3},
        {"Specification missing", "BlockType X { Type Script; \"s\"; };", 250, "s", 3},
        {"diagram name missing", "BlockDiagram { Type Case; };", 261, "{", 3},
        {"block name is a number", "BlockDiagram D { Type Case; Block 7 Type Calc Outlets { }; };", 261, "7", 3},
        {"outlet block name missing", "BlockDiagram D { Type Case; Block A Type Calc Outlets { {yes, } }; };", 261, "}", 3},
        {"trailing comma", "BlockDiagram D { Type Case; Block A Type Calc Outlets { B, }; };", 261, "}", 3},
        {"semicolon after type", "BlockDiagram D { Type Case Block A Type Calc Outlets { }; };", 264, "Block", 3},
        {"semicolon after block", "BlockDiagram D { Type Case;\nBlock A Type Calc Outlets { }\n};", 264, "}", 5},
        {"comma between outlets", "BlockDiagram D { Type Case; Block A Type Calc Outlets { B C }; };", 268, "C", 3},
        {"comma inside a pair", "BlockDiagram D { Type Case; Block A Type Calc Outlets { {yes B} }; };", 268, "B", 3},
        {"leading comma", "BlockDiagram D { Type Case; Block A Type Calc Outlets { , B }; };", 265, ",", 3},
        {"closing brace of a pair", "BlockDiagram D { Type Case; Block A Type Calc Outlets { {yes, B; }; };", 265, ";", 3},
        {"closing brace of a diagram", "BlockDiagram D { Type Case; Block A Type Calc Outlets { }; ;", 265, ";", 3},
        {"opening brace of a diagram", "BlockDiagram D Type Case; };", 269, "Type", 3},
        {"opening brace of outlets", "BlockDiagram D { Type Case; Block A Type Calc Outlets B; };", 269, "B", 3},
        {"text ends in a diagram", "BlockDiagram D { Type Case;\nBlock A Type Calc Outlets {", 265, "", 4},
        {"text ends after the name", "BlockDiagram D", 269, "", 3},
        {"text ends in a block type", "BlockType X { Type", 261, "", 3},
        {"unterminated literal", "BlockDiagram \"D { Type Case; };", 280, "\"D { Type Case; };", 3},
    };
    // A fresh resource for each row, so declarations from an earlier row cannot themselves cause a
    // 1501.
    for (const Row& row : rows) {
        Ref<BlockDiagram> bd(new BlockDiagram);
        ReadOutcome r = Read(*bd, std::string(kTypes) + row.text);
        ASSERT_TRUE(r.threw) << row.what;
        EXPECT_EQ(r.code, row.code) << row.what << ": " << r.text;
        // For an unterminated literal (280) only the code, line and text are compared; the token
        // is not.
        if (r.code != 280) {
            EXPECT_EQ(r.token, row.token) << row.what;
        }
        EXPECT_EQ(r.line, row.line) << row.what;
        // An empty expected token marks input that ran out, and the message must then say so.
        if (!*row.token) {
            EXPECT_NE(r.text.find("the text has ended"), std::string::npos) << row.what;
        }
        EXPECT_FALSE(r.text.empty()) << row.what;
    }
}

TEST(BlockDiagram, WhatWasReadBeforeAnErrorStays) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    // Reading stops at the undeclared type Nope (302), so the third line, which would repeat D, is
    // never reached.
    ReadOutcome r = Read(*bd, std::string(kTypes) +
                                  "BlockDiagram D { Type Flow; Block A Type Calc Outlets { B }; Start A; };\n"
                                  "BlockDiagram E { Type Case; Block X Type Calc Outlets { }; Block Y Type Nope Outlets { }; };\n"
                                  "BlockDiagram D { Type Case; };\n");
    ASSERT_TRUE(r.threw);
    EXPECT_EQ(r.code, 302);
    ASSERT_NE(bd->GetStartBlock("D"), nullptr);
    // D keeps the Flow type it was read with, which is kDiagramOther.
    EXPECT_EQ(bd->_get_nDiagramType("D"), kDiagramOther);
    // E was being read: its blocks before the fault stay, the faulty one is dropped.
    ASSERT_NE(bd->GetDiagram("E"), nullptr);
    EXPECT_NE(bd->GetDiagram("E")->FindBlock("X"), nullptr);
    EXPECT_EQ(bd->GetDiagram("E")->FindBlock("Y"), nullptr);

    // The same resource reads on: a second diagram D is refused as the first one was kept.
    r = Read(*bd, "BlockDiagram D { Type Case; };");
    ASSERT_TRUE(r.threw);
    EXPECT_EQ(r.code, 1501);
    EXPECT_EQ(bd->_get_nDiagramType("D"), kDiagramOther);
}

// Calls the entry parser directly, with no diagram being read. Both BDEntry and OutletSpec must
// refuse with 211 instead of touching a missing description.
TEST(BlockDiagram, EntryWithoutADiagramIs211) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    std::istringstream in("Start S;");
    // The scanner is given the stream by hand because BDEntry is called without StreamIn.
    bd->_get_scanner().SetInputStream(&in);
    try {
        bd->BDEntry();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 211);
        // The token reported is the first word read, "Start".
        EXPECT_EQ(e._get_strToken(), "Start");
    }
    try {
        bd->OutletSpec();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 211);
    }
    // Clears the scanner's pointer before `in`, a local, is destroyed at the end of the test.
    bd->_get_scanner().SetInputStream(nullptr);
}

// Cuts the valid fixture at every third length. Each cut must either read (return 1) or throw
// Exception with a positive code; any other exception or a crash fails the test.
TEST(BlockDiagram, EveryCutOfTheFixtureReadsOrFailsCleanly) {
    // Every prefix of a valid text either reads or throws the library exception: no crash, no
    // leak (sanitizers watch), no other exception.
    const std::string text = Fixture("flow.bd");
    // n takes 0, 3, 6, … up to the largest multiple of 3 not above the size. The full text is
    // therefore read only when its length is a multiple of 3: a 100-character file stops at 99.
    for (std::size_t n = 0; n <= text.size(); n += 3) {
        Ref<BlockDiagram> bd(new BlockDiagram);
        std::istringstream in(text.substr(0, n));
        try {
            EXPECT_EQ(bd->StreamIn(in), 1);
        } catch (const Exception& e) {
            EXPECT_GT(e._get_nException(), 0) << n;
        }
    }
}

TEST(BlockDiagram, TheStreamIsNotKeptAfterReading) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    {
        auto in = std::make_unique<std::istringstream>(std::string(kTypes) + "BlockDiagram D { Type Case; };");
        EXPECT_EQ(bd->StreamIn(*in), 1);
    }
    // The stream died with its block, so this call must find nothing to read and must not use the
    // freed stream; D read earlier stays.
    bd->BlockDiagramDescription();   // the stream is gone: there is simply nothing to read
    EXPECT_NE(bd->GetDiagram("D"), nullptr);
    {
        auto in = std::make_unique<std::istringstream>("BlockDiagram D {");
        // A failed read must also drop the stream, since BlockDiagramList runs after the stream is
        // destroyed.
        EXPECT_THROW(bd->StreamIn(*in), Exception);
    }
    bd->BlockDiagramList();
}

TEST(BlockDiagram, ResourceOperations) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    EXPECT_STREQ(bd->GetResourceType(), "BlockDiagram");
    // Cloning is not supported here and yields null.
    EXPECT_EQ(bd->Clone(nullptr), nullptr);
    std::ostringstream out;
    // Writing out produces no text yet still reports success with 1.
    EXPECT_EQ(bd->StreamOut(out), 1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(bd->GetStartBlock(""), nullptr);
    // Sets the type of the main diagram, read back through the empty name.
    bd->_set_nDiagramType(1);
    EXPECT_EQ(bd->_get_nDiagramType(""), 1);

    // Adding a type returns 1 when the name is new and 0 when it is taken. The first entry is
    // kept, so the specification stays "spec" and the kind stays the one from "KorJavaTask".
    EXPECT_EQ(bd->AddBlockType("T", "KorJavaTask", "spec"), 1);
    EXPECT_EQ(bd->AddBlockType("T", "Method", "other"), 0);
    EXPECT_EQ(bd->GetBlockType("T")->_get_nBlockType(), kBlockJavaTask);
    EXPECT_STREQ(bd->GetBlockType("T")->_get_szSpecification(), "spec");
    EXPECT_EQ(BlockDiagram::BlockTypeCodeOf("method"), 0);   // compared exactly
    // A null kind word maps to code 0, as an unknown word does.
    EXPECT_EQ(BlockDiagram::BlockTypeCodeOf(nullptr), 0);
}

// A block made outside any diagram: zero type, empty texts, no owning description and no outlets.
TEST(KorBlock, OutletsAndFields) {
    KorBlock b;
    EXPECT_EQ(b._get_nBlockType(), 0);
    EXPECT_STREQ(b._get_szBlockName(), "");
    EXPECT_STREQ(b._get_szSpecification(), "");
    EXPECT_EQ(b._get_pbddescWithin(), nullptr);
    EXPECT_EQ(b.CountOfDownstreamPaths(), 0);

    const std::string longText(300, 'x');
    b._set_szBlockName(longText.c_str());
    b._set_szSpecification(longText.c_str());
    // Both texts are cut to 254 characters, so 300 characters come back as 254.
    EXPECT_EQ(std::string(b._get_szBlockName()), std::string(254, 'x'));
    EXPECT_EQ(std::string(b._get_szSpecification()), std::string(254, 'x'));

    // A null outlet name makes the unnamed outlet.
    EXPECT_EQ(b.AddDownstreamBlock("B", nullptr), 1);
    // "Unnamed" is the same outlet as the null name, so this second unnamed path is refused with
    // 0.
    EXPECT_EQ(b.AddDownstreamBlock("C", "Unnamed"), 0);   // the first path stays
    EXPECT_EQ(b.AddDownstreamBlock("C", "no"), 1);
    // A null block name adds no path, so the count stays at two.
    EXPECT_EQ(b.AddDownstreamBlock(nullptr, "x"), 0);
    EXPECT_EQ(b.CountOfDownstreamPaths(), 2);
    // A null outlet name looks up the unnamed outlet's block.
    EXPECT_STREQ(b.GetDownstreamBlockName(nullptr), "B");
    EXPECT_STREQ(b.GetDownstreamBlockNameAt(1), "C");
    // Indexes outside 0 to count − 1, here 2 and -1, give null rather than failing.
    EXPECT_EQ(b.GetDownstreamBlockNameAt(2), nullptr);
    EXPECT_EQ(b.GetOutletName(2), nullptr);
    EXPECT_EQ(b.GetOutletName(-1), nullptr);
    // No diagram: nothing is reached, whatever the outlets say.
    EXPECT_EQ(b.GetDownstreamBlock(nullptr), nullptr);
    EXPECT_EQ(b.GetDownstreamBlock("no"), nullptr);
}

// A, B and C form cycles (A→B→A, A→C→A, B→C). Lone points into the cycle but nothing points to
// Lone, so a walk from A never reaches it.
TEST(KorBlock, WalksEndOnCycles) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    ReadOutcome r = Read(*bd, std::string(kTypes) +
                                  "BlockDiagram Main { Type Case; Start A;\n"
                                  "Block A Type Calc Outlets { {x, B}, {y, C} };\n"
                                  "Block B Type Calc Outlets { {x, C}, {y, A} };\n"
                                  "Block C Type Calc Outlets { A };\n"
                                  "Block Lone Type Calc Outlets { C }; };");
    ASSERT_FALSE(r.threw) << r.text;

    std::vector<std::string> seen;
    auto collect = [](KorBlock* blk, void* arg) -> short {
        static_cast<std::vector<std::string>*>(arg)->push_back(blk->_get_szBlockName());
        return 1;
    };
    // Each reachable block is visited once despite the cycles, and the return value is the number
    // of callback calls: 3 for A, B and C.
    EXPECT_EQ(KorBlock::ForEachReachable(bd->GetStartBlock(""), collect, &seen), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));

    auto stopAtB = [](KorBlock* blk, void* arg) -> short {
        ++*static_cast<int*>(arg);
        return std::string(blk->_get_szBlockName()) == "B" ? 0 : 1;
    };
    int calls = 0;
    // A callback returning 0 ends the walk. Here it stops at B, the second call, and the count
    // includes that stopping call, giving 2.
    EXPECT_EQ(KorBlock::ForEachReachable(bd->GetStartBlock(""), stopAtB, &calls), 2);
    EXPECT_EQ(calls, 2);
    // A null start visits nothing and returns 0.
    EXPECT_EQ(KorBlock::ForEachReachable(nullptr, collect, &seen), 0);
}

// The 300-character name is cut to 254 wherever it appears: in Start, in the block's name and in
// its outlet. The cut names still match, so the start block's outlet leads back to itself.
TEST(BlockDiagram, LongNamesAreCutButStillFound) {
    const std::string name(300, 'n');
    Ref<BlockDiagram> bd(new BlockDiagram);
    korvane_test::DiagnosticCapture capture;
    ReadOutcome r = Read(*bd, std::string(kTypes) + "BlockDiagram Main { Type Case; Start " + name + "; Block " + name +
                                  " Type Calc Outlets { " + name + " }; };");
    ASSERT_FALSE(r.threw) << r.text;
    KorBlock* s = bd->GetStartBlock("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->_get_szBlockName()), name.substr(0, 254));
    EXPECT_EQ(s->GetDownstreamBlock(nullptr), s);
    // DiagnosticCapture records the warning issued when the name is cut.
    EXPECT_NE(capture.All().find("block name longer than 254 characters cut"), std::string::npos);
}
