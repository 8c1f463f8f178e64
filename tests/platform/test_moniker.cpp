// Paths: reading and writing the text form, malformed texts, following a path from a case, an
// item and a value.
#include <korvane/Exception.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include "MonikerTestNodes.h"
#include <korvane/Navigable.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::testnodes;

namespace {

// A compact text of the steps for comparisons: "name" for a by-name step, "#n" for a position.
std::string StepsText(const Moniker& m) {
    std::string out;
    bool first = true;
    for (const EdgeSpec& s : m.Steps()) {
        if (!first) out += '|';
        first = false;
        if (s.IsByName()) out += s._get_szName();
        else out += "#" + std::to_string(s._get_nDX());
    }
    return out;
}

struct ScanCase {
    const char* text;
    const char* steps;      // StepsText after scanning
    short indirect;
    const char* written;    // BuildMonikerString
};

} // namespace

TEST(Moniker, ScanAndWriteBackTable) {
    const ScanCase cases[] = {
        {"P1:Flow", "P1|Flow", 0, "P1:Flow"},
        {"Feed.T", "|Feed|T", 0, "Feed.T"},
        {"Comp[2].x", "|Comp|#2|x", 0, "Comp[2].x"},
        {"P1(Pump):Flow", "P1(Pump)|Flow", 0, "P1(Pump):Flow"},
        {"$Sel:Flow.in", "Sel|Flow|in", 1, "$Sel:Flow.in"},
        {"P1:", "P1|", 0, "P1:"},
        {"[0].x", "|#0|x", 0, "[0].x"},
        {"x[0][12]", "|x|#0|#12", 0, "x[0][12]"},
        {"a-b_c.d9", "|a-b_c|d9", 0, "a-b_c.d9"},
        {"\"Feed Stream\".T", "|Feed Stream|T", 0, "\"Feed Stream\".T"},
        {"\"a\"\"b\":x", "a\"b|x", 0, "\"a\"\"b\":x"},
        {"\"a.b\".\"c:d\"[1]", "|a.b|c:d|#1", 0, "\"a.b\".\"c:d\"[1]"},
        {"\"$x\":Flow", "$x|Flow", 0, "\"$x\":Flow"},          // a literal '$', not indirect
        {"$\"my sel\":Flow", "my sel|Flow", 1, "$\"my sel\":Flow"},
        {"\"Flow\".\"T\"", "|Flow|T", 0, "Flow.T"},             // quotes only where needed
        {"  \tP1:Flow \r\n", "P1|Flow", 0, "P1:Flow"},          // white space at the ends
        {"P1:Flow[007]", "P1|Flow|#7", 0, "P1:Flow[7]"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        KorvaneMoniker m;
        ASSERT_EQ(m.ScanPath(c.text), 1) << m._get_szScanError();
        EXPECT_STREQ(m._get_szScanError(), "");
        EXPECT_EQ(StepsText(m), c.steps);
        EXPECT_EQ(m._get_bItemIndirection(), c.indirect);
        std::string written;
        EXPECT_EQ(m.BuildMonikerString(written), 1);
        EXPECT_EQ(written, c.written);
        // What is written reads back into the same path.
        KorvaneMoniker again;
        ASSERT_EQ(again.ScanPath(written), 1) << again._get_szScanError();
        EXPECT_EQ(StepsText(again), StepsText(m));
        EXPECT_EQ(again._get_bItemIndirection(), m._get_bItemIndirection());
    }
}

TEST(Moniker, PropertiesTheCaseRelies) {
    KorvaneMoniker m;
    ASSERT_EQ(m.ScanBuffer("P1:Feed.Comp[2]", 0), 1);
    EXPECT_EQ(m.ItemSpecified(), 1);
    EXPECT_STREQ(m._get_szItemName(), "P1");
    EXPECT_EQ(m._get_bItemIndirection(), 0);
    EXPECT_STREQ(m._get_szParentName(), "Feed");
    EXPECT_EQ(m.HasSubvalues(), 1);
    EXPECT_EQ(m.GetStepCount(), 4);

    ASSERT_EQ(m.ScanBuffer("Feed", 0), 1);
    EXPECT_EQ(m.ItemSpecified(), 0);
    EXPECT_STREQ(m._get_szItemName(), "");
    EXPECT_STREQ(m._get_szParentName(), "Feed");
    EXPECT_EQ(m.HasSubvalues(), 0);

    // Indirect: the item part is the name of the value that holds the item's name.
    ASSERT_EQ(m.ScanBuffer("$\"Which One\":T", 0), 1);
    EXPECT_EQ(m.ItemSpecified(), 1);
    EXPECT_EQ(m._get_bItemIndirection(), 1);
    EXPECT_STREQ(m._get_szItemName(), "Which One");
    KorvaneMoniker part;
    m.GetItemPartPath(part);
    EXPECT_EQ(part.ItemSpecified(), 0);
    EXPECT_STREQ(part._get_szParentName(), "Which One");
    EXPECT_EQ(part.BuildMonikerString(), "\"Which One\"");

    // A copy is independent and keeps the indirection.
    KorvaneMoniker copy(m);
    m.ScanPath("x");
    EXPECT_STREQ(copy._get_szItemName(), "Which One");
    EXPECT_EQ(copy._get_bItemIndirection(), 1);
}

TEST(Moniker, MalformedTextsFailClearly) {
    const char* bad[] = {
        "", "   ", "a..b", ".a", "a.", "a[", "a[x]", "a[1", "a]", "a[1]]", "\"abc", "a.\"b", "a:b:c",
        "a.b:c", "$a.b", "$:x", "$", ":x", "a b", "a\"b\"", "a[-1]", "a[1234567890]", "\"\"", "a.\"\"",
        "Fl*w", "P?:x", "a.b!", "a/b", "P1:[",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        KorvaneMoniker m;
        ASSERT_EQ(m.ScanPath("Keep:Me"), 1);
        EXPECT_EQ(m.ScanPath(text), 0);
        // The path is left empty, not half read, and says why.
        EXPECT_EQ(m.GetStepCount(), 0);
        EXPECT_EQ(m.ItemSpecified(), 0);
        std::string why = m._get_szScanError();
        EXPECT_NE(why.find("bad path"), std::string::npos) << why;
        EXPECT_NE(why.find("at character"), std::string::npos) << why;
        try {
            m.ScanBuffer(text, kMonikerScanThrow);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), kMonikerSyntaxError);
            EXPECT_EQ(e._get_strText(), why);
        }
    }
    KorvaneMoniker m;
    EXPECT_EQ(m.ScanPath(static_cast<const char*>(nullptr)), 0);
    // The reason points at the fault.
    m.ScanPath("Feed..T");
    EXPECT_NE(std::string(m._get_szScanError()).find("name expected after '.' at character 6"), std::string::npos)
        << m._get_szScanError();
    m.ScanPath("Feed[2");
    EXPECT_NE(std::string(m._get_szScanError()).find("unbalanced '['"), std::string::npos);
    m.ScanPath("\"Feed.T");
    EXPECT_NE(std::string(m._get_szScanError()).find("unbalanced double quote"), std::string::npos);
}

TEST(Moniker, LongPathsAreBoundedAndIterative) {
    // kMonikerMaxSteps steps read and write back; one more is refused.
    std::string text = "P1:v";
    for (long i = 2; i < kMonikerMaxSteps; ++i) text += (i % 2) ? ".n" : "[3]";
    KorvaneMoniker m;
    ASSERT_EQ(m.ScanPath(text), 1) << m._get_szScanError();
    EXPECT_EQ(m.GetStepCount(), kMonikerMaxSteps);
    EXPECT_EQ(m.BuildMonikerString(), text);
    EXPECT_EQ(m.ScanPath(text + ".n"), 0);
    EXPECT_NE(std::string(m._get_szScanError()).find("longer than"), std::string::npos);
    // A huge text gives a short message.
    std::string junk(1 << 20, '.');
    EXPECT_EQ(m.ScanPath(junk), 0);
    EXPECT_LT(std::string(m._get_szScanError()).size(), 200u);
}

TEST(Moniker, WritingPathsThatTextCannotHold) {
    KorvaneMoniker m;
    std::string out;
    EXPECT_EQ(m.BuildMonikerString(out), 0);   // no steps
    EXPECT_EQ(out, "");

    // An empty name below the variable cannot be written so that it reads back.
    m.ScanPath("a.b");
    m.AppendSubvalueName("");
    EXPECT_EQ(m.BuildMonikerString(out), 0);

    // A step along another relation than containment neither.
    m.ScanPath("a.b");
    m.AppendStep(EdgeSpec(kRelOutlets, kEdgeByName, "x"));
    EXPECT_EQ(m.BuildMonikerString(out), 0);

    // Built step by step, a path writes like a scanned one.
    KorvaneMoniker built;
    built._set_szItemName("P 1");
    built._set_szParentName("Ports");
    built.AppendSubvalueIndex(1);
    EXPECT_EQ(built.BuildMonikerString(out), 1);
    EXPECT_EQ(out, "\"P 1\":Ports[1]");

    // The buffer form cuts and says so; the string forms take the whole text.
    char small[6];
    EXPECT_EQ(built.BuildMonikerString(small, sizeof small), 0);
    EXPECT_STREQ(small, "\"P 1\"");
    char big[64];
    EXPECT_EQ(built.BuildMonikerString(big, sizeof big), 1);
    EXPECT_STREQ(big, "\"P 1\":Ports[1]");
    KoString ks;
    EXPECT_EQ(built.BuildMonikerString(&ks), 1);
    EXPECT_STREQ(ks.GetBuffer(), "\"P 1\":Ports[1]");
}

// ---- following

class FollowPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        theCase = arena.MakeCase();
        p1 = arena.MakeItem(theCase, "P1");
        p2 = arena.MakeItem(theCase, "P2");
        flow1 = arena.MakeVariable(p1, "Flow");
        flow1->Set(1.5);
        ports1 = arena.MakeVariable(p1, "Ports");
        in1 = ports1->AddSubvalue(3L, "in");
        ports1->AddSubvalue(4L, "out");
        sel = arena.MakeVariable(p1, "Sel");
        sel->Set("P2");
        flow2 = arena.MakeVariable(p2, "Flow");
        flow2->Set(2.5);
    }
    void TearDown() override { Moniker::SetItemHolderResolver(nullptr); }

    Navigable* Follow(Navigable* start, const char* text, short create = 0) {
        KorvaneMoniker m;
        if (!m.ScanPath(text)) return nullptr;
        return m.FollowPath(start, create, 0);
    }

    Arena arena;
    Node* theCase = nullptr;
    Node* p1 = nullptr;
    Node* p2 = nullptr;
    KoValue* flow1 = nullptr;
    KoValue* ports1 = nullptr;
    KoValue* in1 = nullptr;
    KoValue* sel = nullptr;
    KoValue* flow2 = nullptr;
};

// Items find their case the way the case module tells them to.
Node* gHolderForTests = nullptr;
Navigable* HolderOfItems(Navigable* node) { return node->GetClass() == kClassItem ? gHolderForTests : nullptr; }

TEST_F(FollowPathTest, FromACase) {
    struct {
        const char* path;
        Navigable* expected;
    } table[] = {
        {"P1:Flow", flow1},
        {"P2:Flow", flow2},
        {"P1:Ports.in", in1},
        {"P1:Ports[1]", ports1->GetSubvalueByIndex(1)},
        {"P1:", p1},                   // the item itself
        {"P1", p1},                    // no item part: the case's containment gives items
        {"P3:Flow", nullptr},
        {"P1:Nope", nullptr},
        {"P1:Ports.in.deeper", nullptr},
        {"P1:Ports[2]", nullptr},
        {"P1:Flow..x", nullptr},       // malformed
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Follow(theCase, row.path), row.expected);
        EXPECT_EQ(theCase->FollowPath(row.path, 0, 0), row.expected);
    }
}

TEST_F(FollowPathTest, FromAnItemAndFromAValue) {
    EXPECT_EQ(p1->FollowPath("Flow", 0, 0), flow1);
    EXPECT_EQ(p1->FollowPath("Ports.out", 0, 0), ports1->GetSubvalueByIndex(1));
    EXPECT_EQ(p1->FollowPath("[0]", 0, 0), flow1);
    EXPECT_EQ(p1->FollowPath("P1:Flow", 0, 0), flow1);   // an item part naming the item itself
    EXPECT_EQ(p1->FollowPath("Nope", 0, 0), nullptr);
    // Outside a case, an item part naming another item leads nowhere...
    EXPECT_EQ(p1->FollowPath("P2:Flow", 0, 0), nullptr);
    EXPECT_EQ(p1->FollowPath("$Sel:Flow", 0, 0), nullptr);
    // ...until items can find their case.
    gHolderForTests = theCase;
    Moniker::SetItemHolderResolver(&HolderOfItems);
    EXPECT_EQ(p1->FollowPath("P2:Flow", 0, 0), flow2);
    EXPECT_EQ(p1->FollowPath("$Sel:Flow", 0, 0), flow2);   // Sel holds "P2"
    sel->Set("");
    EXPECT_EQ(p1->FollowPath("$Sel:Flow", 0, 0), nullptr);
    EXPECT_EQ(p1->FollowPath("$Missing:Flow", 0, 0), nullptr);

    // From a value its sub-values.
    EXPECT_EQ(ports1->FollowPath("in", 0, 0), in1);
    EXPECT_EQ(ports1->FollowPath("[1]", 0, 0), ports1->GetSubvalueByIndex(1));
    // A value whose navigation context is the case resolves item parts there.
    EXPECT_EQ(ports1->FollowPath("P2:Flow", 0, 0), nullptr);
    ports1->_set_pnvgContext(theCase);
    EXPECT_EQ(in1->FollowPath("P2:Flow", 0, 0), flow2);
}

TEST_F(FollowPathTest, IndirectItemFollowsTheSelection) {
    // The item name is read from the value's current selection.
    sel->SetUndefined();
    sel->AddSubvalue("P1");
    sel->AddSubvalue("P2");
    sel->_set_nSelector(1);
    EXPECT_EQ(Follow(theCase, "$Sel:Flow"), nullptr);   // from the case, Sel is no value
    EXPECT_EQ(Follow(p1, "$Sel:Flow"), nullptr);        // no case known yet
    gHolderForTests = theCase;
    Moniker::SetItemHolderResolver(&HolderOfItems);
    EXPECT_EQ(Follow(p1, "$Sel:Flow"), flow2);
    sel->_set_nSelector(0);
    EXPECT_EQ(Follow(p1, "$Sel:Flow"), flow1);
}

TEST_F(FollowPathTest, CreateMakesMissingNodes) {
    Navigable* made = Follow(theCase, "P9:Feed.T", 1);
    ASSERT_NE(made, nullptr);
    Navigable* p9 = Follow(theCase, "P9:");
    ASSERT_NE(p9, nullptr);
    EXPECT_EQ(p9->GetClass(), kClassItem);
    EXPECT_EQ(Follow(theCase, "P9:Feed.T"), made);
    EXPECT_EQ(dynamic_cast<KoValue*>(made)->_get_pvalParent()->_get_strName(), "Feed");
    // Positions are made only at the next free place.
    EXPECT_NE(p1->FollowPath("Ports[2]", 1, 0), nullptr);
    EXPECT_EQ(p1->FollowPath("Ports[9]", 1, 0), nullptr);
    // A path that does not scan creates nothing.
    EXPECT_EQ(Follow(theCase, "P8:Feed..T", 1), nullptr);
    EXPECT_EQ(Follow(theCase, "P8:"), nullptr);
}

TEST_F(FollowPathTest, FailedScanLeadsNowhere) {
    KorvaneMoniker m;
    m.ScanPath("P1:Flow");
    EXPECT_EQ(m.FollowPath(theCase), flow1);
    EXPECT_EQ(m.ScanPath("P1:Flow]"), 0);
    EXPECT_EQ(m.FollowPath(theCase), nullptr);
    EXPECT_EQ(m.FollowPath(nullptr), nullptr);
}
