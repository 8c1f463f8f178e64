// Typed values: setting and getting, text forms, comparisons, arithmetic, sub-values, copies.
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

using namespace korvane;

namespace {

// A value that counts how many of its kind are alive.
struct CountedValue : KoValue {
    static int alive;
    explicit CountedValue(const char* name = nullptr) : KoValue(name) { ++alive; }
    ~CountedValue() override { --alive; }
};
int CountedValue::alive = 0;

std::string Text(const KoValue& v) { return v.GetAsString(kValFormatText); }

} // namespace

TEST(KoValue, TypedSetAndGet) {
    Ref<KoValue> v(new KoValue("x"));
    EXPECT_EQ(v->_get_nDataType(), kValUndefined);
    EXPECT_EQ(v->MatchType(0), 1);

    v->Set(static_cast<short>(-7));
    EXPECT_EQ(v->_get_nDataType(), kValShort);
    EXPECT_EQ(v->GetAsLong(), -7);
    EXPECT_DOUBLE_EQ(v->GetAsDouble(), -7.0);

    v->Set(123456789012L);
    EXPECT_EQ(v->_get_nDataType(), kValLong);
    EXPECT_EQ(v->GetAsLong(), 123456789012L);
    EXPECT_EQ(v->GetAsShort(), std::numeric_limits<short>::max());   // saturates

    v->Set(2.5f);
    EXPECT_EQ(v->_get_nDataType(), kValFloat);
    EXPECT_FLOAT_EQ(v->GetAsFloat(), 2.5f);
    EXPECT_EQ(v->GetAsLong(), 2);

    v->Set(-3.75);
    EXPECT_EQ(v->_get_nDataType(), kValDouble);
    EXPECT_EQ(v->GetAsLong(), -3);   // truncates towards zero

    v->Set('Q');
    EXPECT_EQ(v->_get_nDataType(), kValChar);
    EXPECT_EQ(v->GetAsChar(), 'Q');

    v->Set("12.5");
    EXPECT_EQ(v->_get_nDataType(), kValString);
    EXPECT_STREQ(v->FetchStringPointer(), "12.5");
    short ok = 0;
    EXPECT_DOUBLE_EQ(v->GetAsDouble(&ok), 12.5);
    EXPECT_EQ(ok, 1);
    v->Set("pump");
    EXPECT_EQ(v->GetAsLong(&ok), 0);
    EXPECT_EQ(ok, 0);

    v->SetBool(1);
    EXPECT_EQ(v->_get_nDataType(), kValShort);
    EXPECT_EQ(v->GetAsBool(), 1);

    // Keeping the type converts the number to it.
    v->Set(4.0);
    v->Set(7L, 1);
    EXPECT_EQ(v->_get_nDataType(), kValDouble);
    EXPECT_DOUBLE_EQ(v->GetAsDouble(), 7.0);
    v->Set(static_cast<short>(1));
    v->Set(9.9, 1);
    EXPECT_EQ(v->_get_nDataType(), kValShort);
    EXPECT_EQ(v->GetAsShort(), 9);

    EXPECT_EQ(v->MatchType(kValShort | kValLong), 1);
    EXPECT_EQ(v->MatchType(kValString), 0);
}

TEST(KoValue, TextFormsBothWays) {
    struct Case {
        short type;          // type given before reading the text (0: let the value decide)
        const char* in;
        short ok;            // SetFromString result
        short typeAfter;
        const char* out;     // GetAsString(6) afterwards
    };
    const Case cases[] = {
        {kValDouble, "350", 1, kValDouble, "350"},
        {kValDouble, "1.5", 1, kValDouble, "1.5"},
        {kValDouble, "0.000000001", 1, kValDouble, "1e-09"},
        {kValDouble, "0.1", 1, kValDouble, "0.1"},
        {kValDouble, " -2.25e3 ", 1, kValDouble, "-2250"},
        {kValFloat, "0.1", 1, kValFloat, "0.1"},
        {kValFloat, "3.14159274", 1, kValFloat, "3.1415927"},
        {kValLong, "-42", 1, kValLong, "-42"},
        {kValLong, "7.9", 1, kValLong, "7"},
        {kValShort, "32767", 1, kValShort, "32767"},
        {kValShort, "32768", 0, kValShort, "0"},      // out of range: refused, unchanged
        {kValDouble, "abc", 0, kValDouble, "0"},
        {kValDouble, "", 0, kValDouble, "0"},
        {kValChar, "xyz", 1, kValChar, "x"},
        {kValString, "  spaced text ", 1, kValString, "  spaced text "},
        {kValUndefined, "350", 1, kValLong, "350"},
        {kValUndefined, "-1.5", 1, kValDouble, "-1.5"},
        {kValUndefined, "Feed2", 1, kValString, "Feed2"},
        {kValUndefined, "inf", 1, kValString, "inf"},
        {kValUndefined, "", 1, kValString, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " text '" + c.in + "'");
        KoValue v;
        if (c.type) v.SetType(c.type);
        EXPECT_EQ(v.SetFromString(c.in), c.ok);
        EXPECT_EQ(v._get_nDataType(), c.typeAfter);
        EXPECT_EQ(Text(v), c.out);
    }

    // The type argument and forcing.
    KoValue v;
    EXPECT_EQ(v.SetFromString("10", kValDouble, 0), 1);
    EXPECT_EQ(v._get_nDataType(), kValDouble);
    EXPECT_EQ(v.SetFromString("ten", 0, 1), 1);
    EXPECT_EQ(v._get_nDataType(), kValString);
    EXPECT_EQ(Text(v), "ten");

    KoValue undefined;
    EXPECT_EQ(Text(undefined), "");
}

TEST(KoValue, ShortestTextReadsBackToTheSameNumber) {
    const double doubles[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e300, -1e-300, 123456789.123456789, 5e-324, 0.0};
    for (double d : doubles) {
        KoValue v;
        v.Set(d);
        std::string t = Text(v);
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), d) << t;
        KoValue back;
        back.SetType(kValDouble);
        ASSERT_EQ(back.SetFromString(t.c_str()), 1) << t;
        EXPECT_EQ(back.GetAsDouble(), d);
    }
    const float floats[] = {0.1f, 1.0f / 3.0f, 3.4e38f, 1e-45f};
    for (float f : floats) {
        KoValue v;
        v.Set(f);
        std::string t = Text(v);
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), f) << t;
    }
}

TEST(KoValue, BoundedAndUnboundedTextBuffers) {
    KoValue v;
    v.Set("a fairly long text");
    char small[6];
    EXPECT_EQ(v.GetAsString(small, kValFormatText, sizeof small), 0);
    EXPECT_STREQ(small, "a fai");
    char big[64];
    EXPECT_EQ(v.GetAsString(big, kValFormatText), 1);
    EXPECT_STREQ(big, "a fairly long text");
    EXPECT_EQ(v.GetTextLength(), std::strlen(big));
}

TEST(KoValue, SetTypeConvertsData) {
    KoValue v;
    v.Set(3.7);
    v.SetType(kValLong);
    EXPECT_EQ(v.GetAsLong(), 3);
    v.SetType(kValString);
    EXPECT_EQ(Text(v), "3");
    v.Set("12.5");
    v.SetType(kValDouble);
    EXPECT_DOUBLE_EQ(v.GetAsDouble(), 12.5);
    v.Set("not a number");
    v.SetType(kValShort);
    EXPECT_EQ(v.GetAsShort(), 0);
    EXPECT_EQ(v.SetType(12), 0);   // not a type code
    EXPECT_EQ(v._get_nDataType(), kValShort);

    // A collection becomes a scalar: its sub-values go.
    v.AddSubvalue(1L);
    EXPECT_EQ(v._get_nDataType(), kValCollection);
    v.SetType(kValDouble);
    EXPECT_EQ(v.GetSubvalueCount(), 0);
    EXPECT_DOUBLE_EQ(v.GetAsDouble(), 0.0);
}

TEST(KoValue, ComparisonsAndMatching) {
    KoValue s5, d5, d6, txt, txtNum, undef, undef2;
    s5.Set(static_cast<short>(5));
    d5.Set(5.0);
    d6.Set(6.0);
    txt.Set("abc");
    txtNum.Set("5");

    EXPECT_EQ(s5.IsEquivalentTo(d5), 1);   // numbers compare by value across types
    EXPECT_EQ(s5.IsEquivalentTo(txtNum), 1);
    EXPECT_EQ(s5.IsEquivalentTo(d6), 0);
    EXPECT_EQ(d6.IsGreaterThan(s5), 1);
    EXPECT_EQ(s5.IsLessThan(d6), 1);
    EXPECT_EQ(d5.IsGreaterThan(s5), 0);
    EXPECT_EQ(txt.IsGreaterThan(txtNum), 1);   // "abc" > "5" by text
    EXPECT_EQ(undef.IsEquivalentTo(undef2), 1);
    EXPECT_EQ(undef.IsEquivalentTo(d5), 0);
    EXPECT_EQ(undef.IsGreaterThan(d5), 0);
    EXPECT_EQ(d5.IsLessThan(undef), 0);

    KoValue big1, big2;   // longs beyond the exact range of a double still compare exactly
    big1.Set(9007199254740993L);
    big2.Set(9007199254740992L);
    EXPECT_EQ(big1.IsGreaterThan(big2), 1);

    KoValue a, b;
    a.AddSubvalue(1L, "x");
    a.AddSubvalue("t");
    b.AddSubvalue(1.0, "x");
    b.AddSubvalue("t");
    EXPECT_EQ(a.IsEquivalentTo(b), 1);
    b.GetSubvalueByIndex(0)->_set_szName("y");
    EXPECT_EQ(a.IsEquivalentTo(b), 0);

    EXPECT_EQ(d5.Match(5), 1);
    EXPECT_EQ(d5.Match(5.0), 1);
    EXPECT_EQ(d5.Match("5.000"), 1);
    EXPECT_EQ(txt.Match("abc"), 1);
    EXPECT_EQ(txt.Match("ab"), 0);
    EXPECT_EQ(txt.Match(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(undef.Match(""), 0);
    KoValue f;
    f.Set(0.1f);
    EXPECT_EQ(f.Match(0.1f), 1);
}

TEST(KoValue, AddingValues) {
    KoValue sum;
    sum.Set(0.0);
    for (long n : {1L, 2L, 3L}) {
        KoValue x;
        x.Set(n);
        sum += x;
    }
    EXPECT_EQ(sum._get_nDataType(), kValDouble);
    EXPECT_DOUBLE_EQ(sum.GetAsDouble(), 6.0);

    KoValue s;
    s.Set(static_cast<short>(30000));
    KoValue l;
    l.Set(5000L);
    s += l;   // the wider type wins
    EXPECT_EQ(s._get_nDataType(), kValLong);
    EXPECT_EQ(s.GetAsLong(), 35000);

    KoValue text;
    text.Set("T=");
    KoValue d;
    d.Set(1.5);
    text += d;
    EXPECT_EQ(Text(text), "T=1.5");

    KoValue list;   // a collection on the right adds each of its entries
    list.AddSubvalue(1L);
    list.AddSubvalue(2.5);
    list.AddSubvalue("0.5");
    KoValue start;
    start += list;
    EXPECT_DOUBLE_EQ(start.GetAsDouble(), 4.0);

    KoValue n;
    n.Set(1L);
    KoValue word;
    word.Set("word");
    n += word;   // unchanged
    EXPECT_EQ(n.GetAsLong(), 1);
}

TEST(KoValue, SubvaluesByNamePositionAndPath) {
    Ref<KoValue> root(new KoValue("Feed"));
    KoValue* comp = root->AddEmptySubvalue("Comp");
    for (int i = 0; i < 3; ++i) {
        KoValue* c = comp->AddEmptySubvalue();
        c->AddSubvalue(0.1 * (i + 1), "x");
    }
    root->AddSubvalue(300.0, "T");
    root->AddSubvalue(301.0, "T");   // names need not be unique: the first wins

    EXPECT_EQ(root->GetSubvalueCount(), 3);
    EXPECT_DOUBLE_EQ(root->GetSubvalueByName("T")->GetAsDouble(), 300.0);
    EXPECT_EQ(root->GetSubvalueByName("missing"), nullptr);
    EXPECT_EQ(root->GetSubvalueByIndex(3), nullptr);
    EXPECT_EQ(root->GetSubvalueByIndex(-1), nullptr);

    KoValue* x2 = root->GetSubvalue("Comp[2].x");
    ASSERT_NE(x2, nullptr);
    EXPECT_DOUBLE_EQ(x2->GetAsDouble(), 0.3);
    EXPECT_EQ(x2->GetPosition(), 0);
    EXPECT_EQ(x2->GetDepth(), 3);
    EXPECT_EQ(root->GetSubvalue("Comp[3].x"), nullptr);
    EXPECT_EQ(root->GetSubvalue("Comp..x"), nullptr);   // not a path
    EXPECT_EQ(root->GetSubvalue("[1]"), root->GetSubvalueByIndex(1));

    // A path names each level; a hidden duplicate name is addressed by position.
    EXPECT_EQ(x2->GetPath(), "Feed.Comp[2].x");
    KoValue* secondT = root->GetSubvalueByIndex(2);
    EXPECT_EQ(secondT->GetPath(), "Feed[2]");
    KoValue* odd = root->AddSubvalue(1L, "a b");
    EXPECT_EQ(odd->GetPath(), "Feed.\"a b\"");
    EXPECT_EQ(root->GetSubvalue("\"a b\""), odd);

    // Interning by path makes what is missing; a position may only be the next free one.
    KoValue* made = root->InternSubvalueByPath("Ports.In[0].Name");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, root->GetSubvalue("Ports.In[0].Name"));
    EXPECT_EQ(root->InternSubvalueByPath("Ports.In[5]"), nullptr);
    EXPECT_EQ(root->InternSubvalue("T"), root->GetSubvalueByIndex(1));

    EXPECT_EQ(root->DeleteSubvalue("Comp[1]"), 1);
    EXPECT_EQ(comp->GetSubvalueCount(), 2);
    EXPECT_DOUBLE_EQ(root->GetSubvalue("Comp[1].x")->GetAsDouble(), 0.3);
    EXPECT_EQ(root->DeleteSubvalue("Comp[7]"), 0);
    EXPECT_EQ(root->DeleteNamedValue("T"), 1);
    EXPECT_DOUBLE_EQ(root->GetSubvalueByName("T")->GetAsDouble(), 301.0);
}

TEST(KoValue, PathsFromMonikerSteps) {
    // The steps after the item and variable steps lead below the variable.
    Ref<KoValue> var(new KoValue("Comp"));
    KoValue* first = var->AddEmptySubvalue();
    first->AddSubvalue(0.25, "x");

    KorvaneMoniker m;
    m._set_szItemName("P1");
    m._set_szParentName("Comp");
    EXPECT_EQ(m.HasSubvalues(), 0);
    EXPECT_EQ(var->GetSubvalue(&m), var.get());
    m.AppendSubvalueIndex(0);
    m.AppendSubvalueName("x");
    EXPECT_EQ(m.HasSubvalues(), 1);
    EXPECT_EQ(m.ItemSpecified(), 1);
    EXPECT_STREQ(m._get_szParentName(), "Comp");
    EXPECT_DOUBLE_EQ(var->GetSubvalue(&m)->GetAsDouble(), 0.25);

    KoValue onStack("Comp");   // paths work on a value nobody counts
    onStack.AddEmptySubvalue()->AddSubvalue(1.0, "x");
    EXPECT_EQ(onStack.DeleteSubvalue(&m), 1);
    EXPECT_EQ(onStack.GetSubvalueByIndex(0)->GetSubvalueCount(), 0);

    KorvaneMoniker deeper(m);
    deeper.AppendSubvalueName("y");
    EXPECT_EQ(var->GetSubvalue(&deeper), nullptr);
    KoValue* y = var->InternSubvalue(&deeper);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(var->GetSubvalue(&deeper), y);
    EXPECT_EQ(var->DeleteSubvalue(&deeper), 1);
    EXPECT_EQ(var->GetSubvalue(&deeper), nullptr);
    EXPECT_EQ(var->DeleteSubvalue(&deeper), 0);
}

TEST(KoValue, LookupByNameStaysRightInLargeCollections) {
    KoValue v;
    for (int i = 0; i < 200; ++i) v.AddSubvalue(static_cast<long>(i), ("n" + std::to_string(i)).c_str());
    EXPECT_EQ(v.GetSubvalueByName("n150")->GetAsLong(), 150);
    // Renaming, removing and adding keep the lookup right.
    v.GetSubvalueByName("n150")->_set_szName("renamed");
    EXPECT_EQ(v.GetSubvalueByName("n150"), nullptr);
    EXPECT_EQ(v.GetSubvalueByName("renamed")->GetAsLong(), 150);
    v.AddSubvalue(999L, "n10");
    EXPECT_EQ(v.GetSubvalueByName("n10")->GetAsLong(), 10);
    v.DeleteNamedValue("n10");
    EXPECT_EQ(v.GetSubvalueByName("n10")->GetAsLong(), 999);
    // A replacing add takes the place of the first of that name.
    v.AddSubvalue(5L, "n20", 1);
    EXPECT_EQ(v.GetSubvalueByName("n20")->GetAsLong(), 5);
    EXPECT_EQ(v.GetSubvalueCount(), 200);
}

TEST(KoValue, CursorWalkSurvivesRemoval) {
    KoValue v;
    for (long i = 0; i < 5; ++i) v.AddSubvalue(i);
    std::vector<long> seen;
    for (KoValue* s = v.GetFirstSubvalue(); s; s = v.GetNextSubvalue()) {
        long n = s->GetAsLong();
        seen.push_back(n);
        if (n == 1) v.DeleteValue(s);                      // the current entry
        if (n == 2) v.DeleteSubvalueByIndex(0);            // an earlier one
    }
    EXPECT_EQ(seen, (std::vector<long>{0, 1, 2, 3, 4}));
    EXPECT_EQ(v.GetSubvalueCount(), 3);

    // The containment relation walk is the same cursor.
    long n = 0;
    for (Navigable* s = v.GetFirstRelatedNode(kRelContains, nullptr); s; s = v.GetNextRelatedNode()) ++n;
    EXPECT_EQ(n, 3);
    KoValue empty;
    EXPECT_EQ(empty.GetFirstSubvalue(), nullptr);
    EXPECT_EQ(empty.GetNextSubvalue(), nullptr);
}

TEST(KoValue, ForEachAndFirstSubvalueThat) {
    KoValue list;
    for (const char* t : {"P", "Q", "P"}) list.AddSubvalue(t);
    const char* target = "Q";
    KoValue* hit = list.FirstSubvalueThat(
        [](void* s, void* arg) { return static_cast<int>(static_cast<KoValue*>(s)->Match(static_cast<const char*>(arg))); },
        const_cast<char*>(target));
    EXPECT_EQ(hit, list.GetSubvalueByIndex(1));
    // The callback may remove entries while the walk goes on.
    struct Ctx {
        KoValue* list;
        int calls;
    } ctx{&list, 0};
    list.ForEach(
        [](void* s, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            ++c->calls;
            if (static_cast<KoValue*>(s)->Match("P")) c->list->DeleteValue(static_cast<KoValue*>(s));
        },
        &ctx);
    EXPECT_EQ(ctx.calls, 3);
    EXPECT_EQ(list.GetSubvalueCount(), 1);
}

TEST(KoValue, CollectionsScalarsAndSelection) {
    KoValue v;
    v.Set(4.0);
    v.AddSubvalue("F1");   // adding makes a collection; the scalar goes
    EXPECT_EQ(v._get_nDataType(), kValCollection);
    EXPECT_EQ(Text(v), "");
    v.AddSubvalue("F2");
    EXPECT_EQ(v.GetSelection(), &v);   // no selector
    v._set_nSelector(1);
    EXPECT_EQ(v.GetSelection(), v.GetSubvalueByIndex(1));
    v._set_nSelector(5);
    EXPECT_EQ(v.GetSelection(), &v);   // beyond the entries
    v._set_nSelector(1);
    v.DeleteSubvalueByIndex(0);        // the selector follows its entry
    EXPECT_EQ(v._get_nSelector(), 0);
    EXPECT_EQ(v.GetSelection()->Match("F2"), 1);

    v.Set(1L);   // a scalar on a collection drops the sub-values and the selector
    EXPECT_EQ(v.GetSubvalueCount(), 0);
    EXPECT_EQ(v._get_nSelector(), -1);

    KoValue list;   // a selector read before any entry keeps an empty list
    list._set_nSelector(0, 1);
    EXPECT_EQ(list._get_nDataType(), kValCollection);
    EXPECT_EQ(list._get_nSelector(), 0);

    KoValue s;
    s.Set(2.0);
    s.PromoteToCollection(1, -1);
    ASSERT_EQ(s.GetSubvalueCount(), 1);
    EXPECT_DOUBLE_EQ(s.GetSubvalueByIndex(0)->GetAsDouble(), 2.0);
    EXPECT_EQ(s._get_nSelector(), -1);
}

TEST(KoValue, UnitsPurposeBoundsAndDisplay) {
    KoValue v("T");
    v.Set(350.0);
    v.AssignUnits("K");
    EXPECT_STREQ(v._get_szUnits(), "K");
    EXPECT_EQ(v.GetDisplayString(), "350 K");
    v.AssignUnits("degC", 1);   // keeps existing units
    EXPECT_STREQ(v._get_szUnits(), "K");
    v.AssignUnits(nullptr);
    EXPECT_EQ(v._get_punstrUnits(), nullptr);

    KoValue list;
    list.AddSubvalue(1.0, "a");
    list.AddEmptySubvalue("b");
    list.AssignUnits("kg", 0, 1);
    EXPECT_STREQ(list.GetSubvalueByName("a")->_get_szUnits(), "kg");
    EXPECT_EQ(list.GetDisplayString(), "{a=1 kg, b=<undefined>}");

    Ref<KoString> units(new KoString("m3/h"));
    v._set_punstrUnits(units.get());
    EXPECT_EQ(units->_get_nRefCount(), 2);
    v._set_punstrUnits(nullptr);
    EXPECT_EQ(units->_get_nRefCount(), 1);

    v.SetPurpose("design");
    EXPECT_STREQ(v._get_szPurpose(), "design");
    Ref<KoValue> lo(new KoValue);
    lo->Set(10.0);
    v._set_pvalLowerBound(lo.get());
    EXPECT_EQ(lo->_get_nRefCount(), 2);
    EXPECT_EQ(v._get_pvalLowerBound()->IsLessThan(v), 1);

    char buf[kValDisplayWidth + 1];
    KoValue longText;
    longText.Set(std::string(2000, 'z'));
    EXPECT_EQ(longText.GetDisplayString(buf, nullptr), 0);
    EXPECT_EQ(std::strlen(buf), kValDisplayWidth);
}

TEST(KoValue, DeepCopyIsIndependent) {
    Ref<KoValue> orig(new KoValue("Feed"));
    KoValue* t = orig->AddSubvalue(300.0, "T");
    t->AssignUnits("K");
    t->SetPurpose("spec");
    Ref<KoValue> lo(new KoValue);
    lo->Set(250.0);
    t->_set_pvalLowerBound(lo.get());
    orig->AddEmptySubvalue("Comp")->AddSubvalue("x");
    orig->_set_nLockStatus(1);
    orig->_set_bRelationEncoder(1);

    Ref<KoValue> copy(KoValue::MakeCopy(*orig));
    EXPECT_EQ(copy->IsEquivalentTo(*orig), 1);
    EXPECT_STREQ(copy->_get_szName(), "Feed");
    EXPECT_EQ(copy->_get_nLockStatus(), 1);
    EXPECT_EQ(copy->_get_bRelationEncoder(), 1);
    KoValue* ct = copy->GetSubvalueByName("T");
    ASSERT_NE(ct, t);
    EXPECT_EQ(ct->_get_pvalParent(), copy.get());
    EXPECT_NE(ct->_get_punstrUnits(), t->_get_punstrUnits());
    EXPECT_NE(ct->_get_pvalLowerBound(), lo.get());
    EXPECT_DOUBLE_EQ(ct->_get_pvalLowerBound()->GetAsDouble(), 250.0);

    ct->Set(1.0);
    ct->AssignUnits("C");
    ct->_get_pvalLowerBound()->Set(0.0);
    copy->GetSubvalue("Comp[0]")->Set("changed");
    EXPECT_DOUBLE_EQ(t->GetAsDouble(), 300.0);
    EXPECT_STREQ(t->_get_szUnits(), "K");
    EXPECT_DOUBLE_EQ(lo->GetAsDouble(), 250.0);
    EXPECT_STREQ(orig->GetSubvalue("Comp[0]")->FetchStringPointer(), "x");

    // Set from a value of its own tree, and assignment.
    orig->Set(*orig->GetSubvalueByName("Comp"));
    EXPECT_EQ(orig->GetSubvalueCount(), 1);
    EXPECT_STREQ(orig->GetSubvalueByIndex(0)->FetchStringPointer(), "x");
    EXPECT_EQ(orig->GetSubvalueByIndex(0)->_get_pvalParent(), orig.get());
    EXPECT_STREQ(orig->_get_szName(), "Feed");
    KoValue assigned("keep");
    assigned = *copy;
    EXPECT_STREQ(assigned._get_szName(), "keep");
    EXPECT_EQ(assigned.IsEquivalentTo(*copy), 1);
}

TEST(KoValue, ReferenceCountsOfSubvalues) {
    CountedValue::alive = 0;
    {
        Ref<KoValue> parent(new KoValue);
        Ref<CountedValue> child(new CountedValue("c"));
        EXPECT_EQ(parent->AddSubvalue(child.get()), child.get());
        EXPECT_EQ(child->_get_nRefCount(), 2);
        EXPECT_EQ(child->_get_pvalParent(), parent.get());
        EXPECT_EQ(parent->DeleteValue(child.get()), 1);
        EXPECT_EQ(child->_get_nRefCount(), 1);
        EXPECT_EQ(child->_get_pvalParent(), nullptr);

        // A value held by two collections keeps its first parent and lives until both let go.
        parent->AddSubvalue(child.get());
        Ref<KoValue> other(new KoValue);
        other->AddSubvalue(child.get());
        EXPECT_EQ(child->_get_pvalParent(), parent.get());
        EXPECT_EQ(child->_get_nRefCount(), 3);
        child.reset();
        parent.reset();
        EXPECT_EQ(CountedValue::alive, 1);
        EXPECT_EQ(static_cast<KoValue*>(other->GetSubvalueByIndex(0))->_get_pvalParent(), nullptr);
        other.reset();
        EXPECT_EQ(CountedValue::alive, 0);
    }
    {
        // A value dies exactly at its last release, sub-values with it.
        CountedValue* top = new CountedValue;
        top->AddRef();
        top->AddSubvalue(new CountedValue)->AddSubvalue(new CountedValue);
        EXPECT_EQ(CountedValue::alive, 3);
        top->AddRef();
        EXPECT_EQ(top->Release(), 1);
        EXPECT_EQ(CountedValue::alive, 3);
        EXPECT_EQ(top->Release(), 0);
        EXPECT_EQ(CountedValue::alive, 0);
    }
    {
        // No cycles: a value cannot hold itself or a value that holds it.
        Ref<KoValue> a(new KoValue), b(new KoValue);
        KoValue* c = b->AddSubvalue(a.get())->AddEmptySubvalue();
        EXPECT_EQ(a->AddSubvalue(a.get()), nullptr);
        EXPECT_EQ(a->AddSubvalue(b.get()), nullptr);
        EXPECT_EQ(c->AddSubvalue(b.get()), nullptr);
        EXPECT_EQ(a->AddSubvalue(static_cast<KoValue*>(nullptr)), nullptr);
    }
}

// A string's text, zero characters included, through every path that carries it: setting,
// copies, assignment, setting from a value, promotion, appending (to itself too), conversions and
// the byte stream. Texts of no characters, of a few (kept in the value up to six), of seven, and
// longer than the small blocks.
TEST(KoValue, StringTextsKeepEveryCharacter) {
    const std::string texts[] = {std::string(),          std::string("a\0b", 3),     std::string(1, '\0'),
                                 std::string("ab\0\0ef", 6), std::string("abcdefg"),
                                 std::string("stainless steel"), std::string(3000, 'y') + std::string("\0z", 2)};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.size());
        KoValue v("v");
        v.Set(t);
        EXPECT_EQ(v._get_nDataType(), kValString);
        EXPECT_EQ(Text(v), t);
        EXPECT_EQ(v.GetTextLength(), t.size());
        EXPECT_STREQ(v.FetchStringPointer(), t.c_str());   // up to the first zero

        KoValue copy(v);
        EXPECT_EQ(Text(copy), t);
        KoValue assigned;
        assigned.Set(2.5);
        assigned = v;
        EXPECT_EQ(Text(assigned), t);
        KoValue fromValue;
        fromValue.AddSubvalue("old");
        fromValue.Set(v);
        EXPECT_EQ(Text(fromValue), t);
        fromValue.Set(fromValue);   // from itself
        EXPECT_EQ(Text(fromValue), t);

        KoValue twice(v);
        twice += twice;
        EXPECT_EQ(Text(twice), t + t);
        KoValue more(v);
        KoValue number;
        number.Set(7L);
        more += number;
        EXPECT_EQ(Text(more), t + "7");

        KoValue promoted(v);
        promoted.PromoteToCollection(1);
        ASSERT_EQ(promoted.GetSubvalueCount(), 1);
        EXPECT_EQ(Text(*promoted.GetSubvalueByIndex(0)), t);
        EXPECT_EQ(promoted.FetchStringPointer(), std::string());

        std::stringstream s;
        s << v;
        KoValue back;
        back.Set("to be replaced");
        s >> back;
        EXPECT_EQ(Text(back), t);

        KoValue converted(v);   // to a number and back: the text is gone, the number's text stays
        converted.SetType(kValLong);
        converted.SetType(kValString);
        EXPECT_EQ(Text(converted), "0");
        converted.SetUndefined();
        EXPECT_EQ(converted.FetchStringPointer(), std::string());
    }
}

// The parent among several holders: the collection that adopted a value while it had none, until
// that collection lets go of it (at any of its places), whatever the other holders do meanwhile.
TEST(KoValue, ParentAmongSeveralHolders) {
    Ref<KoValue> a(new KoValue("a")), b(new KoValue("b"));
    Ref<KoValue> v(new KoValue("v"));
    a->AddSubvalue(v.get());
    b->AddEmptySubvalue("x");
    b->AddSubvalue(v.get());
    EXPECT_EQ(v->_get_pvalParent(), a.get());
    EXPECT_EQ(v->GetPath(), "a.v");
    EXPECT_EQ(a->DeleteValue(v.get()), 1);   // held by b alone, with no parent
    EXPECT_EQ(v->_get_pvalParent(), nullptr);
    EXPECT_EQ(v->GetPosition(), -1);
    b->AddSubvalue(v.get());                  // adopted again: by b, held there twice
    EXPECT_EQ(v->_get_pvalParent(), b.get());
    EXPECT_EQ(v->GetPosition(), 1);
    EXPECT_EQ(v->GetDepth(), 1);
    EXPECT_EQ(b->DeleteSubvalueByIndex(1), 1);   // b lets go of it once: no parent, still held
    EXPECT_EQ(v->_get_pvalParent(), nullptr);
    EXPECT_EQ(b->GetSubvalueByIndex(1), v.get());

    // Assigning over a collection: its old sub-values leave it, the copies it takes are its own.
    Ref<KoValue> c(new KoValue("c"));
    c->AddSubvalue(v.get());
    a->AddSubvalue(v.get());
    EXPECT_EQ(v->_get_pvalParent(), c.get());
    KoValue source("s");
    source.AddSubvalue(1.5, "p")->AddSubvalue("deep", "q");
    *c = source;
    EXPECT_EQ(v->_get_pvalParent(), nullptr);
    EXPECT_EQ(v->_get_nRefCount(), 3);   // v, b, a
    KoValue* q = c->GetSubvalue("p.q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetRootValue(), c.get());
    c->Set(*a);                          // setting from a value: v is adopted by c
    EXPECT_EQ(v->_get_pvalParent(), nullptr);
    ASSERT_EQ(c->GetSubvalueCount(), 1);
    EXPECT_EQ(c->GetSubvalueByIndex(0)->_get_pvalParent(), c.get());
    EXPECT_NE(c->GetSubvalueByIndex(0), v.get());
}

// A double read from text is the very number the C library reads, bit for bit, whichever way it
// is read (plain decimals take a faster path); texts the library refuses stay refused.
TEST(KoValue, RealsFromTextAreTheCLibrarysNumbers) {
    const char* texts[] = {
        "0.1", "-0.0", "1.5", "  7 ", "+2", ".5", "-.5", "1.", "1e5", "2.5E-3", "0x1p3", "4.9e-324",
        "2.2250738585072011e-308", "1e-400", "-1e-400", "123456789012345678901234567890",
        "0.30000000000000004", "9007199254740993", "nan", "-inf", "1e400", "1e5x", "1..2", "-", "e5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string trimmed(text);
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        errno = 0;
        char* end = nullptr;
        const double expected = std::strtod(trimmed.c_str(), &end);
        const bool accepted = *end == '\0' && !(errno == ERANGE && std::isinf(expected));
        KoValue v;
        v.SetType(kValDouble);
        EXPECT_EQ(v.SetFromString(text), accepted ? 1 : 0);
        if (!accepted) continue;
        const double got = v.GetAsDouble();
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " against " << expected;
        }
    }
}
