// Queries: wildcards with the class-name pattern rules, hit order and paths, the collectors and
// their flags, malformed queries, and queries over shared and cyclic structures.
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include "MonikerTestNodes.h"
#include <korvane/NamePattern.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::testnodes;

TEST(NamePattern, ClassNamePatternRules) {
    struct {
        const char* name;
        const char* pattern;
        short match;
    } table[] = {
        {"Pump", "Pump*", 1},   {"PumpCentrifugal", "Pump*", 1}, {"Pump", "P?mp", 1},
        {"Pumps", "Pump", 0},   {"Pump", "Pumps", 0},            {"AXYZ", "A*B", 1},
        {"A", "A*B", 1},        {"", "", 1},                     {"x", "", 0},
        {"", "*", 1},           {"anything", "*", 1},            {"P", "P?", 0},
        {"P12", "P?", 0},       {"P1", "P?", 1},                 {"pump", "Pump", 0},
        {"", "?", 0},           {nullptr, "", 1},                {"a", nullptr, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.name ? row.name : "(null)") + " ~ " + (row.pattern ? row.pattern : "(null)"));
        EXPECT_EQ(MatchesClassNamePattern(row.name, row.pattern), row.match);
    }
    EXPECT_EQ(HasNamePatternWildcards("P?"), 1);
    EXPECT_EQ(HasNamePatternWildcards("a*"), 1);
    EXPECT_EQ(HasNamePatternWildcards("Pump"), 0);
    EXPECT_EQ(HasNamePatternWildcards(nullptr), 0);
}

namespace {

struct Hits {
    std::vector<std::string> paths;
    std::vector<Navigable*> nodes;
};

void CollectPath(void* node, KorvaneMoniker* path, void* arg) {
    Hits* hits = static_cast<Hits*>(arg);
    hits->nodes.push_back(static_cast<Navigable*>(node));
    std::string text;
    EXPECT_EQ(path->BuildMonikerString(text), 1);
    hits->paths.push_back(text);
}

void CollectNode(void* node, void* arg) { static_cast<Hits*>(arg)->nodes.push_back(static_cast<Navigable*>(node)); }

void Sum(void* node, void* arg) {
    if (KoValue* v = dynamic_cast<KoValue*>(static_cast<Navigable*>(node))) *static_cast<KoValue*>(arg) += *v;
}

Node* gCaseOfItems = nullptr;

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

} // namespace

// A case of items P1, P2, Q1, PX10: P1 and P2 have Flow and Ports, Q1 only Flow, PX10 only Ports.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        theCase = arena.MakeCase();
        p1 = arena.MakeItem(theCase, "P1");
        p2 = arena.MakeItem(theCase, "P2");
        q1 = arena.MakeItem(theCase, "Q1");
        px10 = arena.MakeItem(theCase, "PX10");
        arena.MakeVariable(p1, "Flow")->Set(1.0);
        KoValue* ports = arena.MakeVariable(p1, "Ports");
        ports->AddSubvalue(10L, "in");
        ports->AddSubvalue(11L, "out");
        ports->AddSubvalue(12L);           // unnamed
        ports->AddSubvalue(13L, "in");     // hidden behind the first "in"
        arena.MakeVariable(p2, "Flow")->Set(2.0);
        arena.MakeVariable(p2, "Ports")->AddSubvalue(20L, "in");
        arena.MakeVariable(q1, "Flow")->Set(3.0);
        arena.MakeVariable(px10, "Ports")->AddSubvalue(30L, "in");
    }

    Hits Run(Navigable* start, const char* query, short valuesOnly = 0) {
        QueryMoniker q;
        q.Scan(query);
        Hits hits;
        long n = q.Query(start, &CollectPath, &hits, valuesOnly);
        EXPECT_EQ(n, static_cast<long>(hits.paths.size()));
        return hits;
    }

    Arena arena;
    Node* theCase = nullptr;
    Node* p1 = nullptr;
    Node* p2 = nullptr;
    Node* q1 = nullptr;
    Node* px10 = nullptr;
};

TEST_F(QueryTest, WildcardsHitOrderAndPaths) {
    struct {
        const char* query;
        short valuesOnly;
        const char* expected;   // hit paths in order
    } table[] = {
        {"*:Flow", 0, "P1:Flow P2:Flow Q1:Flow"},
        {"P?:Ports.*", 0, "P1:Ports.in P1:Ports.out P1:Ports[2] P1:Ports[3] P2:Ports.in"},
        {"P*:Ports.in", 0, "P1:Ports.in P2:Ports.in PX10:Ports.in"},
        {"*:*", 0, "P1:Flow P1:Ports P2:Flow P2:Ports Q1:Flow PX10:Ports"},
        {"P1:Fl?w", 0, "P1:Flow"},
        {"P1:Fl?", 0, ""},
        {"P1:Ports[1]", 0, "P1:Ports[1]"},         // steps without wildcards keep their form
        {"P1:Flow", 0, "P1:Flow"},
        {"P?:", 0, "P1: P2:"},                      // items are hits too
        {"P?:", 1, ""},                             // ... but not values
        {"\"P*\":Flow", 0, "P1:Flow P2:Flow"},      // quoted names are patterns as well
        {"Nope*:Flow", 0, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(Joined(Run(theCase, row.query, row.valuesOnly).paths), row.expected);
    }
    // Each path leads back to its hit.
    Hits all = Run(theCase, "*:Ports.*");
    ASSERT_EQ(all.paths.size(), 6u);
    for (std::size_t i = 0; i < all.paths.size(); ++i) {
        SCOPED_TRACE(all.paths[i]);
        EXPECT_EQ(theCase->FollowPath(all.paths[i].c_str(), 0, 0), all.nodes[i]);
    }
}

TEST_F(QueryTest, QueriesWithoutItemRunFromTheStart) {
    QueryMoniker q;
    q.Scan("Ports.*");
    EXPECT_EQ(q._get_bItemDefined(), 0);
    Hits hits;
    EXPECT_EQ(q.Query(p1, &CollectPath, &hits), 4);
    EXPECT_EQ(Joined(hits.paths), "Ports.in Ports.out Ports[2] Ports[3]");
    // From a case, names without an item part are taken as item names.
    q.Scan("P?");
    hits = Hits();
    q.Query(theCase, &CollectPath, &hits);
    EXPECT_EQ(Joined(hits.paths), "P1 P2");

    // With an item part, the query runs from the case that holds the item; an item outside a
    // case matches only itself.
    q.Scan("P*:Flow");
    EXPECT_EQ(q._get_bItemDefined(), 1);
    hits = Hits();
    q.Query(p2, &CollectPath, &hits);
    EXPECT_EQ(Joined(hits.paths), "P2:Flow");
    // Indirect item parts: the item's name comes from a value seen from the start; the path of
    // the hit names the item itself.
    arena.MakeVariable(p1, "Other")->Set("Q1");
    q.Scan("$Other:Flow");
    hits = Hits();
    q.Query(p1, &CollectPath, &hits);
    EXPECT_EQ(Joined(hits.paths), "");           // p1 cannot see Q1 without its case
    gCaseOfItems = theCase;
    Moniker::SetItemHolderResolver([](Navigable* n) -> Navigable* {
        return n->GetClass() == kClassItem ? gCaseOfItems : nullptr;
    });
    hits = Hits();
    q.Query(p1, &CollectPath, &hits);
    Moniker::SetItemHolderResolver(nullptr);
    EXPECT_EQ(Joined(hits.paths), "Q1:Flow");
}

TEST_F(QueryTest, ValueCollectorsAndFlags) {
    QueryMoniker q;
    q.Scan("*:Flow");
    // Values only, no paths.
    Hits hits;
    EXPECT_EQ(q.Query(theCase, &CollectNode, &hits, 0, 0, 1), 3);
    ASSERT_EQ(hits.nodes.size(), 3u);
    EXPECT_EQ(hits.nodes[1], p2->FollowPath("Flow", 0, 0));
    // First only.
    hits = Hits();
    EXPECT_EQ(q.Query(theCase, &CollectNode, &hits, 0, 1, 1), 1);
    EXPECT_EQ(hits.nodes.at(0), p1->FollowPath("Flow", 0, 0));
    // Items are hits unless values only is asked for.
    q.Scan("*:");
    hits = Hits();
    EXPECT_EQ(q.Query(theCase, &CollectNode, &hits, 0, 0, 0), 4);
    EXPECT_EQ(q.Query(theCase, &CollectNode, &hits, 0, 0, 1), 0);
    // The selection instead of the value.
    KoValue* list = arena.MakeVariable(q1, "List");
    list->AddSubvalue(5L, "a");
    KoValue* b = list->AddSubvalue(6L, "b");
    list->_set_nSelector(1);
    q.Scan("Q1:List");
    hits = Hits();
    q.Query(theCase, &CollectNode, &hits, 1, 0, 1);
    EXPECT_EQ(hits.nodes.at(0), b);
    hits = Hits();
    q.FastQuery(theCase, &CollectNode, &hits, 0);
    EXPECT_EQ(hits.nodes.at(0), list);

    // FastQuery sums; nothing to sum leaves the start value.
    Ref<KoValue> total(new KoValue);
    total->Set(0.0);
    q.Scan("*:Flow");
    EXPECT_EQ(q.FastQuery(theCase, &Sum, total.get()), 3);
    EXPECT_DOUBLE_EQ(total->GetAsDouble(), 6.0);
    total->Set(0.0);
    q.Scan("*:Pressure");
    EXPECT_EQ(q.FastQuery(theCase, &Sum, total.get()), 0);
    EXPECT_DOUBLE_EQ(total->GetAsDouble(), 0.0);

    // A null start or collector reports nothing.
    EXPECT_EQ(q.FastQuery(nullptr, &Sum, total.get()), 0);
    EXPECT_EQ(q.FastQuery(theCase, static_cast<QueryValueFn>(nullptr), total.get()), 0);
}

TEST_F(QueryTest, MalformedQueriesThrow) {
    QueryMoniker q;
    for (const char* text : {"", "P?:Ports..*", "$P*:Flow", "P?:Ports[", "P1:Ports[*]", "\"P?:Flow", "a*b c"}) {
        SCOPED_TRACE(text);
        try {
            q.Scan(text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_nException(), kMonikerSyntaxError);
            EXPECT_NE(e._get_strText().find("bad query"), std::string::npos) << e._get_strText();
        }
        // Scanned without throwing, the failure surfaces when the query runs.
        EXPECT_EQ(q.ScanBuffer(text, 0), 0);
        Hits hits;
        EXPECT_THROW(q.Query(theCase, &CollectPath, &hits), Exception);
        EXPECT_THROW(q.FastQuery(theCase, &CollectNode, &hits), Exception);
        EXPECT_TRUE(hits.nodes.empty());
    }
    // A query that names neither item nor variable.
    QueryMoniker empty;
    Hits hits;
    EXPECT_THROW(empty.Query(theCase, &CollectPath, &hits), Exception);
}

TEST(QueryStructures, SharedNodesReportedOnceCyclesEnd) {
    Arena arena;
    // A and B contain each other and A contains itself: every route is endless.
    Node* a = arena.MakeNode("A", kClassNavigable);
    Node* b = arena.MakeNode("B", kClassNavigable);
    a->Add(a);
    a->Add(b);
    b->Add(a);
    QueryMoniker q;
    std::string text = "*";
    for (int i = 0; i < 60; ++i) text += ".*";
    q.Scan(text);
    Hits hits;
    // Without taking each node once per step this would be 2^60 routes.
    EXPECT_EQ(q.Query(a, &CollectPath, &hits), 2);
    EXPECT_EQ(hits.nodes.size(), 2u);
    // The walk lists a node's children before going down, so revisiting A along the way does not
    // disturb the listing of A's own children.
    q.Scan("*.*");
    hits = Hits();
    q.Query(a, &CollectPath, &hits);
    EXPECT_EQ(Joined(hits.paths), "A.A A.B");

    // A value held by two items is one hit.
    Node* theCase = arena.MakeCase();
    Node* i1 = arena.MakeItem(theCase, "I1");
    Node* i2 = arena.MakeItem(theCase, "I2");
    KoValue* shared = arena.MakeVariable(i1, "T");
    shared->Set(5.0);
    i2->Add(shared);
    q.Scan("*:T");
    hits = Hits();
    EXPECT_EQ(q.Query(theCase, &CollectPath, &hits), 1);
    EXPECT_EQ(Joined(hits.paths), "I1:T");
}
