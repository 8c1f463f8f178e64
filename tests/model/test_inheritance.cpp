// Inheritance queries and walkers: patterns, ancestry tests and their cache, walkers with
// exclusion lists over diamonds, the method search, eligible base classes, and cyclic and very
// deep inheritance.
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

using Names = std::vector<std::string>;

// A model built from (base, derived) pairs; every class named in a pair is declared.
Ref<Model> MakeModel(std::initializer_list<const char*> classes,
                     std::initializer_list<std::pair<const char*, const char*>> links) {
    Ref<Model> m(new Model);
    for (const char* c : classes) m->AddClass(c);
    // Classes are all declared before any link is made; each pair names the base first and the
    // derived class second, so {"A", "B"} makes A a base of B.
    for (const auto& l : links) m->CreateInheritanceRelation(l.first, l.second);
    return m;
}

// The diamond: D derives from B and C, both derived from A.
Ref<Model> Diamond() { return MakeModel({"A", "B", "C", "D"}, {{"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}}); }

// Matches the walkers' plain function-pointer callback: the first argument is the class's
// meta-item, whose name is the class name, and the second is the context pointer handed to the
// walker, here a Names vector.
void Collect(void* metaItem, void* names) {
    static_cast<Names*>(names)->push_back(static_cast<KoItem*>(metaItem)->_get_szName());
}

// Gives the item (or class) a list variable of class names, one unnamed sub-value each.
void SetList(KoItem* item, const char* variable, Names names) {
    // Each name becomes one sub-value of the new variable, which is the shape the exclusion lists
    // are read in.
    KoValue* list = item->AddVariable(variable, nullptr);
    for (const std::string& n : names) list->AddSubvalue(n.c_str());
}

} // namespace

TEST(Inheritance, ItemNamesMatchClassNamePatterns) {
    Ref<Model> m(new Model);
    struct Case {
        const char* pattern;
        const char* name;
        short expected;
    };
    const Case cases[] = {
        {"Pump*", "Pump", 1},  {"Pump*", "PumpCentrifugal", 1}, {"P?mp", "Pump", 1},  {"Pump", "Pumps", 0},
        {"Pumps", "Pump", 0},  {"A*B", "AXYZ", 1},              {"A*B", "BA", 0},     {"", "", 1},
        {"", "X", 0},          {"*", "", 1},                    {"*", "Anything", 1}, {"?", "", 0},
        {"pump", "Pump", 0},
    };
    // The item's class is one the model lacks, so these cases rest on the pattern against the name
    // alone. Matching is case-sensitive, "*" also matches an empty name, "?" needs exactly one
    // character, and an empty pattern matches only an empty name.
    for (const Case& c : cases) {
        Ref<KoItem> item(new KoItem(c.name, "NoSuchClass"));
        EXPECT_EQ(m->ItemMatchesClassNamePattern(item.get(), c.pattern, 1), c.expected)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
    }
    Ref<KoItem> item(new KoItem("Pump", nullptr));
    // A null item or a null pattern gives 0 rather than a match, even for "*".
    EXPECT_EQ(m->ItemMatchesClassNamePattern(nullptr, "*", 1), 0);
    EXPECT_EQ(m->ItemMatchesClassNamePattern(item.get(), nullptr, 1), 0);
}

TEST(Inheritance, AncestryByClassName) {
    Ref<Model> m = MakeModel({"A", "B", "C", "X"}, {{"A", "B"}, {"B", "C"}});
    struct Case {
        bool ancestor;
        const char* cls;
        const char* pattern;
        short mode;
        short expected;
    };
    const Case cases[] = {
        {true, "C", "A", 0, 1},  {false, "A", "C", 0, 1}, {true, "A", "C", 0, 0},  {false, "C", "A", 0, 0},
        {true, "B", "B", 0, 1},  {false, "B", "B", 0, 1}, {true, "C", "X", 0, 0},  {true, "C", "A*", 0, 0},
        {true, "C", "C*", 1, 1}, {true, "C", "??", 1, 0},  {true, "Nope", "Nope", 0, 0},
        // Any other mode tests no name of the starting class; the ancestors are still compared.
        {true, "C", "C", 2, 0},  {true, "C", "A", 2, 1},  {false, "A", "A", 2, 0}, {false, "A", "C", 2, 1},
    };
    // IsDescendent(X, P) asks whether a class matching P derives from X, so IsDescendent("A", "C")
    // is 1. In mode 0 the pattern is a plain name ("A*" finds nothing), and a class counts as its
    // own ancestor and descendant. A class the model lacks ("Nope") gives 0 even against its own
    // name.
    for (const Case& c : cases) {
        short got = c.ancestor ? m->IsAncestor(c.cls, c.pattern, c.mode) : m->IsDescendent(c.cls, c.pattern, c.mode);
        EXPECT_EQ(got, c.expected) << (c.ancestor ? "IsAncestor(" : "IsDescendent(") << c.cls << ", " << c.pattern
                                   << ", " << c.mode << ")";
    }
    // The cast picks the class-name overload over the KoItem* one; both a null pattern and a null
    // class name give 0.
    EXPECT_EQ(m->IsAncestor("C", nullptr, 0), 0);
    EXPECT_EQ(m->IsAncestor(static_cast<const char*>(nullptr), "A", 0), 0);
}

TEST(Inheritance, PatternModeMatchesOnlyTheStartingClassByPattern) {
    Ref<Model> m = MakeModel({"UnitBase", "UnitX", "Pump", "Unit*", "Odd"},
                             {{"UnitBase", "UnitX"}, {"UnitBase", "Pump"}, {"Unit*", "Odd"}});
    Ref<KoItem> ux(new KoItem("U1", "UnitX"));
    Ref<KoItem> pump(new KoItem("P1", "Pump"));
    Ref<KoItem> odd(new KoItem("O1", "Odd"));
    // Mode 1 applies the pattern only to the starting class; ancestors are still compared by exact
    // name, so "Unit*" misses UnitBase but hits the class literally named "Unit*".
    EXPECT_EQ(m->IsAncestor(ux.get(), "Unit*", 1), 1);     // the class itself, by pattern
    EXPECT_EQ(m->IsAncestor(pump.get(), "Unit*", 1), 0);   // UnitBase is not named exactly Unit*
    EXPECT_EQ(m->IsAncestor(odd.get(), "Unit*", 1), 1);    // an ancestor named exactly Unit*
    EXPECT_EQ(m->ItemMatchesClassNamePattern(ux.get(), "Unit*", 0), 1);
    EXPECT_EQ(m->ItemMatchesClassNamePattern(pump.get(), "P*", 0), 1);
    EXPECT_EQ(m->ItemMatchesClassNamePattern(pump.get(), "UnitB*", 0), 0);
}

TEST(Inheritance, AncestryOfItemsAndTheirCache) {
    Ref<Model> m = MakeModel({"A", "B", "C", "Z"}, {{"A", "B"}, {"B", "C"}});
    Ref<KoItem> c1(new KoItem("C1", "C"));
    Ref<KoItem> loose(new KoItem("F1", "Unknown"));
    // A null item, or an item whose class the model does not know, gives 0 in both directions,
    // even for its own class name.
    EXPECT_EQ(m->IsAncestor(static_cast<KoItem*>(nullptr), "A", 0), 0);
    EXPECT_EQ(m->IsAncestor(loose.get(), "Unknown", 0), 0);
    EXPECT_EQ(m->IsDescendent(loose.get(), "Unknown", 0), 0);

    // A negative answer is never remembered.
    EXPECT_EQ(m->IsAncestor(c1.get(), "Z", 0), 0);
    m->CreateInheritanceRelation("Z", "A");
    EXPECT_EQ(m->IsAncestor(c1.get(), "Z", 0), 1);

    // A positive answer is kept for the same item, pattern and direction, even after the
    // inheritance that gave it is removed; the mode is not part of the key.
    EXPECT_EQ(m->IsAncestor(c1.get(), "A", 0), 1);
    // This removes B as a base of C. The class-name query walks again and gives 0, but the item
    // queries for "A" still give 1 from the cached entry, in mode 1 as well. The opposite
    // direction is a different key, so it is computed afresh.
    Model::MITDeleteBaseClass(m->GetMetaItem("B"), m->GetMetaItem("C"));
    EXPECT_EQ(m->IsAncestor("C", "A", 0), 0);
    EXPECT_EQ(m->IsAncestor(c1.get(), "A", 0), 1);
    EXPECT_EQ(m->IsAncestor(c1.get(), "A", 1), 1);
    EXPECT_EQ(m->IsDescendent(c1.get(), "A", 0), 0);

    // Another question replaces the entry.
    EXPECT_EQ(m->IsDescendent(c1.get(), "C", 0), 1);
    EXPECT_EQ(m->IsAncestor(c1.get(), "A", 0), 0);

    // An item given another class is not answered for its old class.
    Ref<KoItem> b1(new KoItem("B1", "B"));
    EXPECT_EQ(m->IsAncestor(b1.get(), "A", 0), 1);
    // Changing the item's class invalidates the entry, so the answer is for Z, which has no A
    // above it.
    b1->_set_szClassName("Z");
    EXPECT_EQ(m->IsAncestor(b1.get(), "A", 0), 0);

    // A pattern too long for the cache is answered all the same.
    std::string longName(300, 'L');
    m->AddClass(longName.c_str());
    m->CreateInheritanceRelation(longName.c_str(), "C");
    EXPECT_EQ(m->IsAncestor(c1.get(), longName.c_str(), 0), 1);
    // This name differs from the 300-character one only in its last character, so the two would be
    // confused if a pattern were cut short to fit the cache. Asking for the first name again after
    // it shows both are answered correctly.
    std::string otherLong = longName.substr(0, 299) + "M";
    EXPECT_EQ(m->IsAncestor(c1.get(), otherLong.c_str(), 0), 0);
    EXPECT_EQ(m->IsAncestor(c1.get(), longName.c_str(), 0), 1);
}

TEST(Inheritance, WalkersOverADiamond) {
    Ref<Model> m = Diamond();
    Ref<KoItem> d1(new KoItem("D1", "D"));
    Ref<KoItem> a1(new KoItem("A1", "A"));
    KoItem* metaA = m->GetMetaItem("A");
    KoItem* metaD = m->GetMetaItem("D");
    using Walk = std::function<void(Names*)>;
    struct Case {
        const char* what;
        Walk walk;
        Names expected;
    };
    // The fourth argument adds the start class, and the fifth follows the whole depth instead of
    // stopping at direct neighbours. Ancestors come nearest first with the start class last,
    // descendants start with it. A and D are each visited once, though the diamond gives two paths
    // to each.
    const Case cases[] = {
        {"ancestors of an item, self", [&](Names* n) { m->ForEachAncestor(d1.get(), Collect, n, 1, 1); },
         {"B", "C", "A", "D"}},
        {"ancestors of an item", [&](Names* n) { m->ForEachAncestor(d1.get(), Collect, n, 0, 1); }, {"B", "C", "A"}},
        {"direct bases, self", [&](Names* n) { m->ForEachAncestor(d1.get(), Collect, n, 1, 0); }, {"B", "C", "D"}},
        {"ancestors of a class", [&](Names* n) { m->ForEachAncestor("D", Collect, n, 1, 1); }, {"B", "C", "A", "D"}},
        {"ancestors of a meta-item", [&](Names* n) { Model::MetaForEachAncestor(metaD, Collect, n, 1, 1); },
         {"B", "C", "A", "D"}},
        {"descendants of an item, self", [&](Names* n) { m->ForEachDescendent(a1.get(), Collect, n, 1, 1); },
         {"A", "B", "C", "D"}},
        {"direct descendants", [&](Names* n) { m->ForEachDescendent(a1.get(), Collect, n, 0, 0); }, {"B", "C"}},
        {"descendants of a class", [&](Names* n) { m->ForEachDescendent("A", Collect, n, 1, 1); },
         {"A", "B", "C", "D"}},
        {"descendants of a meta-item", [&](Names* n) { Model::MetaForEachDescendent(metaA, Collect, n, 0, 1); },
         {"B", "C", "D"}},
    };
    for (const Case& c : cases) {
        Names got;
        c.walk(&got);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(Inheritance, ExclusionListsSkipClassesAndWhatLiesBeyondThem) {
    Ref<Model> m = MakeModel({"A", "B", "C", "D", "Root"},
                             {{"Root", "A"}, {"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}});
    struct Case {
        const char* what;
        Names excludedAncestors;
        Names excludedDescendents;
        std::function<void(Model&, KoItem*, Names*)> walk;
        Names expected;
    };
    // Every table row but the last walks up from D with the start class and full depth.
    auto up = [](Model& md, KoItem* it, Names* n) { md.ForEachAncestor(it, Collect, n, 1, 1); };
    const Case cases[] = {
        // A stays reachable through C.
        {"one side of the diamond", {"B"}, {}, up, {"C", "A", "Root", "D"}},
        {"both sides", {"B", "C"}, {}, up, {"D"}},
        {"the class itself", {"D"}, {}, up, {"B", "C", "A", "Root"}},
        {"descendant lists do not touch ancestor walks", {}, {"B"}, up, {"B", "C", "A", "Root", "D"}},
        {"a descendant walk from the class", {}, {"B"}, [](Model& md, KoItem*, Names* n) {
             // The walk needs a start with descendants, so it makes its own A item; its
             // ExcludedDescendents list removes B, while D is still reached through C.
             Ref<KoItem> a1(new KoItem("A1", "A"));
             SetList(a1.get(), "ExcludedDescendents", {"B"});
             md.ForEachDescendent(a1.get(), Collect, n, 1, 1);
         },
         {"A", "C", "D"}},
    };
    // A fresh item per row keeps one row's exclusion lists from reaching the next.
    for (const Case& c : cases) {
        Ref<KoItem> d1(new KoItem("D1", "D"));
        if (!c.excludedAncestors.empty()) SetList(d1.get(), "ExcludedAncestors", c.excludedAncestors);
        if (!c.excludedDescendents.empty()) SetList(d1.get(), "ExcludedDescendents", c.excludedDescendents);
        Names got;
        c.walk(*m, d1.get(), &got);
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // The class-name and meta-item descendant walks use the class's own list; the class-name
    // ancestor walk uses none.
    SetList(m->GetMetaItem("A"), "ExcludedDescendents", {"C"});
    SetList(m->GetMetaItem("D"), "ExcludedAncestors", {"B"});
    Names got;
    m->ForEachDescendent("A", Collect, &got, 0, 1);
    EXPECT_EQ(got, (Names{"B", "D"}));
    got.clear();
    Model::MetaForEachDescendent(m->GetMetaItem("A"), Collect, &got, 0, 1);
    EXPECT_EQ(got, (Names{"B", "D"}));
    got.clear();
    // D's ExcludedAncestors list of B is ignored here, so B and everything above it are still
    // reported.
    m->ForEachAncestor("D", Collect, &got, 0, 1);
    EXPECT_EQ(got, (Names{"B", "C", "A", "Root"}));
}

TEST(Inheritance, UnknownStartsWalkNothing) {
    Ref<Model> m = Diamond();
    Ref<KoItem> stray(new KoItem("S1", "Nowhere"));
    // Every call below appends to the same vector, so any one of them reporting a class would make
    // it non-empty. A null callback also reports nothing.
    Names got;
    m->ForEachAncestor(stray.get(), Collect, &got, 1, 1);
    m->ForEachDescendent(stray.get(), Collect, &got, 1, 1);
    m->ForEachAncestor("Nowhere", Collect, &got, 1, 1);
    m->ForEachDescendent("Nowhere", Collect, &got, 1, 1);
    m->ForEachAncestor(static_cast<KoItem*>(nullptr), Collect, &got, 1, 1);
    Model::MetaForEachAncestor(nullptr, Collect, &got, 1, 1);
    Model::MetaForEachDescendent(nullptr, Collect, &got, 1, 1);
    m->ForEachAncestor("D", nullptr, &got, 1, 1);
    EXPECT_TRUE(got.empty());
    // A test that accepts anything still finds nothing when the start is unknown or has no
    // relatives.
    auto any = [](void*, void*) { return 1; };
    EXPECT_EQ(m->FirstAncestorThat(stray.get(), any, nullptr, 1), nullptr);
    EXPECT_EQ(m->FirstAncestorThat("Nowhere", any, nullptr, 1), nullptr);
    EXPECT_EQ(m->FirstDescendentThat(static_cast<KoItem*>(nullptr), any, nullptr, 1), nullptr);
    EXPECT_EQ(m->FirstDescendentThat("D", any, nullptr, 1), nullptr);   // D has no descendants
}

TEST(Inheritance, FirstThatFindsTheNearestMatchOutsideTheExclusions) {
    Ref<Model> m = MakeModel({"A", "B", "C", "D", "E"}, {{"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}, {"D", "E"}});
    for (const char* c : {"B", "A", "E"}) m->GetMetaItem(c)->AddVariable("SummaryNames", nullptr);
    auto hasSummary = [](void* mi, void*) {
        return static_cast<KoItem*>(mi)->GetVariable("SummaryNames") ? 1 : 0;
    };
    auto named = [](void* mi, void* name) {
        return std::string(static_cast<KoItem*>(mi)->_get_szName()) == static_cast<const char*>(name) ? 1 : 0;
    };
    Ref<KoItem> e1(new KoItem("E1", "E"));
    Ref<KoItem> d1(new KoItem("D1", "D"));
    // B, A and E carry SummaryNames. From D, B is reached before A in the nearest-first order, and
    // C has no such variable.
    EXPECT_EQ(m->FirstAncestorThat(d1.get(), hasSummary, nullptr, 1), m->GetMetaItem("B"));
    // The class itself is never a candidate.
    EXPECT_EQ(m->FirstAncestorThat(e1.get(), hasSummary, nullptr, 1), m->GetMetaItem("B"));
    // With the last argument 0 only the direct base D is tried, and it has no SummaryNames.
    EXPECT_EQ(m->FirstAncestorThat("E", hasSummary, nullptr, 0), nullptr);
    SetList(d1.get(), "ExcludedAncestors", {"B"});
    // Excluding B leaves C, which fails the test, so the search moves on to A.
    EXPECT_EQ(m->FirstAncestorThat(d1.get(), hasSummary, nullptr, 1), m->GetMetaItem("A"));
    // The class-name form ignores the exclusions of items.
    EXPECT_EQ(m->FirstAncestorThat("D", hasSummary, nullptr, 1), m->GetMetaItem("B"));
    // E lies two levels below A's direct descendants B and C, so it is found only when the search
    // goes deeper than one level.
    EXPECT_EQ(m->FirstDescendentThat("A", named, const_cast<char*>("E"), 1), m->GetMetaItem("E"));
    EXPECT_EQ(m->FirstDescendentThat("A", named, const_cast<char*>("E"), 0), nullptr);
    Ref<KoItem> a1(new KoItem("A1", "A"));
    EXPECT_EQ(m->FirstDescendentThat(a1.get(), named, const_cast<char*>("D"), 1), m->GetMetaItem("D"));
}

TEST(Inheritance, MethodSearchLooksIntoBasesOnlyForClassesWithoutMethods) {
    Ref<Model> m = MakeModel({"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"A", "D"}});
    m->GetMetaItem("A")->AddVariable("Methods", nullptr)->AddEmptySubvalue("Size");
    m->GetMetaItem("C")->AddVariable("Methods", nullptr)->AddEmptySubvalue("Cost");
    m->GetMetaItem("D")->AddVariable("Methods", nullptr);   // present but empty
    struct Case {
        const char* cls;
        const char* method;
        short expected;
    };
    const Case cases[] = {
        {"A", "Size", 1}, {"B", "Size", 1}, {"B", "Cost", 0}, {"C", "Cost", 1},
        {"C", "Size", 0},  // C has methods of its own: A is not consulted
        {"D", "Size", 0},  // so does D, although it has none
    };
    // A class that has a Methods variable is searched alone, even when that variable is empty.
    // Only a class with none sends the search to its bases, which is how B finds A's Size.
    for (const Case& c : cases)
        EXPECT_EQ(m->RecursiveFunctionSearch(m->GetMetaItem(c.cls), c.method), c.expected) << c.cls << "::" << c.method;
    // A null meta-item or a null method name gives 0.
    EXPECT_EQ(m->RecursiveFunctionSearch(nullptr, "Size"), 0);
    EXPECT_EQ(m->RecursiveFunctionSearch(m->GetMetaItem("B"), nullptr), 0);
}

TEST(Inheritance, EligibleBasesAreTheUnrelatedClasses) {
    Ref<Model> m = MakeModel({"A", "B", "C", "X", "Y"}, {{"A", "B"}, {"B", "C"}, {"X", "Y"}});
    std::string out = "junk";
    // Eligible classes are those neither the class itself nor any ancestor or descendant, joined
    // with "\r\n" in declaration order. For C, A and B are ancestors, which leaves X and Y. The
    // earlier "junk" is replaced, not appended to.
    EXPECT_EQ(m->GetEligibleBaseClasses(m->GetMetaItem("C"), out), 1);
    EXPECT_EQ(out, "X\r\nY");
    m->GetEligibleBaseClasses(m->GetMetaItem("A"), out);
    EXPECT_EQ(out, "X\r\nY");
    m->GetEligibleBaseClasses(m->GetMetaItem("Y"), out);
    EXPECT_EQ(out, "A\r\nB\r\nC");

    // Implicit meta-items count as classes; a descendant never becomes eligible, whatever the
    // class's own exclusion list says.
    m->InternMetaItem("GeneralModelData");
    SetList(m->GetMetaItem("A"), "ExcludedDescendents", {"B"});
    // The character-buffer form writes the same list as a terminated string.
    char buffer[64] = "junk";
    EXPECT_EQ(m->GetEligibleBaseClasses(m->GetMetaItem("A"), buffer), 1);
    EXPECT_STREQ(buffer, "X\r\nY\r\nGeneralModelData");

    // A meta-item the model does not hold gives 0 and empties the output, and so does a null one.
    Ref<KoItem> foreign(new KoItem("Foreign", "MetaItem"));
    EXPECT_EQ(m->GetEligibleBaseClasses(foreign.get(), out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(m->GetEligibleBaseClasses(nullptr, buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// A -> B -> C -> A, and S its own base. Every query, walk and list ends, each class once.
TEST(Inheritance, CyclicInheritanceEndsEveryWalkAndQuery) {
    Ref<Model> m = MakeModel({"A", "B", "C", "S", "X"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"S", "S"}, {"X", "A"}});
    Ref<KoItem> a1(new KoItem("A1", "A"));
    Ref<KoItem> s1(new KoItem("S1", "S"));

    // The cycle makes A, B and C ancestors of one another, while X is only above them. Queries for
    // names absent from the cycle still end and give 0.
    EXPECT_EQ(m->IsAncestor("A", "C", 0), 1);
    EXPECT_EQ(m->IsAncestor("A", "Nothing", 0), 0);
    EXPECT_EQ(m->IsDescendent("A", "Nothing", 1), 0);
    EXPECT_EQ(m->IsAncestor(s1.get(), "Nothing", 0), 0);
    EXPECT_EQ(m->IsDescendent(a1.get(), "X", 0), 0);
    EXPECT_EQ(m->IsAncestor(a1.get(), "X", 0), 1);
    // No class in the loop has Methods, so the search must stop at classes it has already seen
    // rather than go round forever.
    EXPECT_EQ(m->RecursiveFunctionSearch(m->GetMetaItem("A"), "m"), 0);
    EXPECT_EQ(m->RecursiveFunctionSearch(m->GetMetaItem("S"), "m"), 0);

    Names got;
    // From A: its bases C and X in link order, then B through C, and A itself last, each once
    // although the cycle leads back to A.
    m->ForEachAncestor(a1.get(), Collect, &got, 1, 1);
    EXPECT_EQ(got, (Names{"C", "X", "B", "A"}));
    got.clear();
    m->ForEachDescendent(a1.get(), Collect, &got, 1, 1);
    EXPECT_EQ(got, (Names{"A", "B", "C"}));
    got.clear();
    m->ForEachAncestor(s1.get(), Collect, &got, 1, 1);
    EXPECT_EQ(got, (Names{"S"}));
    got.clear();
    // The three walks share the vector. S gives only itself; B without self gives A, C and X,
    // never B again; C's descendants without self give A and B.
    Model::MetaForEachDescendent(m->GetMetaItem("S"), Collect, &got, 1, 1);
    Model::MetaForEachAncestor(m->GetMetaItem("B"), Collect, &got, 0, 1);
    m->ForEachDescendent("C", Collect, &got, 0, 1);
    EXPECT_EQ(got, (Names{"S", "A", "C", "X", "A", "B"}));

    auto none = [](void*, void*) { return 0; };
    EXPECT_EQ(m->FirstAncestorThat(a1.get(), none, nullptr, 1), nullptr);
    EXPECT_EQ(m->FirstDescendentThat("S", none, nullptr, 1), nullptr);

    std::string out;
    // Every class but S is tied to B through the cycle or through X, which is above A.
    m->GetEligibleBaseClasses(m->GetMetaItem("B"), out);
    EXPECT_EQ(out, "S");
    // S, its own base, appears once in its base-class list.
    m->GetBaseClassList(m->GetMetaItem("S"), 0, out);
    EXPECT_EQ(out, "S");
}

// A chain far deeper than any recursion could follow on the stack.
TEST(Inheritance, VeryDeepChainsNeedNoDeepStack) {
    // With 40000 links a walk or query that recursed once per level could exhaust the stack, so
    // reaching K0 from the bottom shows the chain is followed without that.
    const int depth = 40000;
    Ref<Model> m(new Model);
    for (int i = 0; i < depth; ++i) m->AddClass(("K" + std::to_string(i)).c_str());
    for (int i = 1; i < depth; ++i)
        m->CreateInheritanceRelation(("K" + std::to_string(i - 1)).c_str(), ("K" + std::to_string(i)).c_str());
    std::string bottom = "K" + std::to_string(depth - 1);
    Ref<KoItem> item(new KoItem("I", bottom.c_str()));
    EXPECT_EQ(m->IsAncestor(item.get(), "K0", 0), 1);
    EXPECT_EQ(m->IsDescendent("K0", bottom.c_str(), 0), 1);
    EXPECT_EQ(m->IsAncestor(bottom.c_str(), "Missing", 0), 0);
    m->GetMetaItem("K0")->AddVariable("Methods", nullptr)->AddEmptySubvalue("m");
    EXPECT_EQ(m->RecursiveFunctionSearch(m->GetMetaItem(bottom.c_str()), "m"), 1);
    long count = 0;
    // The lambda captures nothing, so it converts to the plain callback type. The count is the
    // 39999 ancestors plus the start class.
    m->ForEachAncestor(item.get(), [](void*, void* n) { ++*static_cast<long*>(n); }, &count, 1, 1);
    EXPECT_EQ(count, depth);
}
