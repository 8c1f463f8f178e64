// The case text resource: its settings, the item list, reading and writing, and round trips of
// whole cases through the case text writer and reader.
#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/EdgeSpec.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "PersistTestSupport.h"
#include <korvane/ResourceManager.h>
#include "TestSupport.h"
#include <korvane/XMLres.h>

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace korvane;

namespace {

std::vector<std::string> Names(const CaseItemList& list) {
    std::vector<std::string> out;
    for (long i = 0; i < list.Length(); ++i)
        out.push_back(list.GetName(i)->str());
    return out;
}

// Streams the resource into a string. A StreamOut result other than 1 is recorded as a non-fatal
// failure, so the text written so far is still returned for the caller's own checks.
std::string Written(CSLResource& res) {
    std::ostringstream out;
    EXPECT_EQ(res.StreamOut(out), 1);
    return out.str();
}

// A case holding one item of every kind of value the text form carries.
void FillCase(Case& c) {
    // P1 carries nearly every case the round trip must keep. "Flow" is a plain double with units,
    // and the lists below hold edge values of each type.
    KoItem* p1 = c.AddItem("P1", "Pump");
    KoValue* flow = p1->AddVariable("Flow", nullptr);
    flow->Set(1.5);
    flow->AssignUnits("kg/h");
    struct Num {
        const char* name;
        double x;
    };
    // Exact decimal round trips are hard for these doubles: 0.1 and 1/3 have no short exact form,
    // 5e-324 is the smallest subnormal, -0.0 differs from 0.0 only in its sign bit, and the
    // infinities and NaN need their own spellings. ExpectSameValue compares them bit for bit, not
    // approximately.
    const Num doubles[] = {{"Tenth", 0.1},        {"Third", 1.0 / 3},  {"Tiny", 1e-9},       {"Huge", 1e300},
                           {"Subnormal", 5e-324}, {"NegZero", -0.0},   {"Neg", -273.15},
                           {"Inf", std::numeric_limits<double>::infinity()},
                           {"NegInf", -std::numeric_limits<double>::infinity()},
                           {"NaN", std::numeric_limits<double>::quiet_NaN()}};
    KoValue* numbers = p1->AddVariable("Numbers", nullptr);
    for (const Num& n : doubles)
        numbers->AddSubvalue(n.x, n.name);
    // Float, long and short entries sit at or near the limits of their types. ShortMin also
    // carries the units "%" so that units on a list entry are checked too.
    numbers->AddSubvalue(0.1f, "FloatTenth");
    numbers->AddSubvalue(3.4028235e38f, "FloatMax");
    numbers->AddSubvalue(1e-40f, "FloatSubnormal");
    numbers->AddSubvalue(LONG_MIN, "LongMin");
    numbers->AddSubvalue(LONG_MAX, "LongMax");
    numbers->AddSubvalue(static_cast<short>(-32768), "ShortMin");
    numbers->GetSubvalueByName("ShortMin")->AssignUnits("%");

    KoValue* chars = p1->AddVariable("Chars", nullptr);
    // The characters include a space, a quote, an opening brace, NUL and a byte above 0x7f. Each
    // one is stored as an unnamed char entry made from a fresh KoValue.
    for (char ch : {'x', '7', ' ', '"', '{', '\0', static_cast<char>(0xe9)})
        chars->AddSubvalue(Ref<KoValue>(new KoValue()).get())->Set(ch);

    KoValue* texts = p1->AddVariable("Texts", nullptr);
    // The texts could be mistaken for syntax if they were not quoted. They include the empty text,
    // quotes, a newline, the words "Item", "UnNamed" and "end", comment markers, a backslash,
    // padding and number-like text such as "-5" and "1e5". Each must come back as the same string.
    for (const char* t : {"", "plain", "say \"hi\"", "\"", "two\nlines", "{ } V S L end", "Item", "UnNamed",
                          "  padded  ", "tab\there", "\xc3\x9cn\xc3\xaf" "code", "back\\slash", "%", "// no comment",
                          "/* nor this */", "-5", "1e5"})
        texts->AddSubvalue(t);

    // Names that need quoting, and a value really named UnNamed.
    p1->AddVariable("with space", nullptr)->Set(1L);
    p1->AddVariable("q\"uote", nullptr)->Set(2L);
    // A variable whose real name is "UnNamed" must stay distinct from an entry that has no name at
    // all.
    p1->AddVariable("UnNamed", nullptr)->Set(3L);
    p1->AddVariable("end", nullptr)->Set("}");
    p1->AddVariable("Units", nullptr)->Set(static_cast<short>(5));
    // The units text itself holds a quote, so units need quoting as well as names and values.
    p1->GetVariable("Units")->AssignUnits("in\"");

    // Undefined values, with and without units.
    p1->AddVariable("Spare", nullptr);
    // Two undefined variables: one bare, one carrying units, so the units must survive without any
    // value.
    p1->AddVariable("SpareKg", nullptr)->AssignUnits("kg");

    // Nesting: lists of lists with selectors, named entries, empty lists.
    KoValue* design = p1->AddVariable("Design", nullptr);
    design->AddSubvalue(2.5f, "Head")->AssignUnits("m");
    // "Rows" holds three rows, and row r holds the r+1 longs 10r..10r+r. Row 0 is {0}, row 1 is
    // {10, 11} and row 2 is {20, 21, 22}.
    KoValue* rows = design->AddSubvalue(Ref<KoValue>(new KoValue("Rows")).get());
    for (int r = 0; r < 3; ++r) {
        KoValue* row = rows->AddSubvalue(Ref<KoValue>(new KoValue()).get());
        // Each row is made a collection before its entries are added, so row 0 with a single entry
        // is still a list.
        row->PromoteToCollection();
        for (int k = 0; k <= r; ++k)
            row->AddSubvalue(static_cast<long>(10 * r + k));
        // Only row 1 gets a selector, and "Rows" gets selector 2. ExpectSameValue checks selectors
        // on every collection, so both unset and set selectors are covered.
        if (r == 1)
            row->_set_nSelector(1);
    }
    rows->_set_nSelector(2);
    // Three different kinds of empty entry sit side by side: an empty list with no selector
    // ("NoEntries"), an empty list with selector 0 ("ChosenEmpty"), and an entry that is not a
    // list at all ("Unset").
    design->AddSubvalue(Ref<KoValue>(new KoValue("NoEntries")).get())->PromoteToCollection();
    KoValue* chosen = design->AddSubvalue(Ref<KoValue>(new KoValue("ChosenEmpty")).get());
    chosen->PromoteToCollection();
    chosen->_set_nSelector(0);
    design->AddSubvalue(Ref<KoValue>(new KoValue("Unset")).get());
    p1->AddVariable("Empty", nullptr)->PromoteToCollection();

    // Relations, held in relation-holding variables.
    EdgeSpec outlet(4, 0, nullptr);
    p1->AddPseudoRelation("F1", &outlet);
    p1->AddPseudoRelation("F2", &outlet);
    EdgeSpec inlet(260, 0, nullptr);
    p1->AddPseudoRelation("S0", &inlet);
    EdgeSpec pipe(32, 0, nullptr, 0, "Pipe");
    p1->AddPseudoRelation("V7", &pipe);
    EdgeSpec summary(8, 0, nullptr);
    p1->AddPseudoRelation("Area1", &summary);
    // The reader gives "Inlets" and "Outlets" the selector 0 whatever was written.
    p1->GetVariable("Outlets")->_set_nSelector(0);
    p1->GetVariable("Inlets")->_set_nSelector(0);

    // Items with names and class names that need quoting.
    c.AddItem("F\"1\"", "Heat Exchanger")->AddVariable("T", nullptr)->Set(300.0);
    c.AddItem("Bare", "3Phase");
    c.AddItem("\xc3\xa9tape 2", "a.b");
}

// Compares two values recursively. The path grows per entry, for example "P1:Design[1][2]", so a
// failure message names the exact spot. For collections it checks the selector and the entry count
// and then recurses into each entry; units are compared only on non-collections. A failed ASSERT
// returns from this call only, and the caller goes on.
void ExpectSameValue(const KoValue* a, const KoValue* b, const std::string& path) {
    ASSERT_NE(b, nullptr) << path;
    EXPECT_STREQ(a->_get_szName(), b->_get_szName()) << path;
    ASSERT_EQ(a->_get_nDataType(), b->_get_nDataType()) << path;
    if (a->IsCollection()) {
        EXPECT_EQ(a->_get_nSelector(), b->_get_nSelector()) << path;
        ASSERT_EQ(a->GetSubvalueCount(), b->GetSubvalueCount()) << path;
        for (long i = 0; i < a->GetSubvalueCount(); ++i)
            ExpectSameValue(a->GetSubvalueByIndex(i), b->GetSubvalueByIndex(i), path + "[" + std::to_string(i) + "]");
        return;
    }
    EXPECT_STREQ(a->_get_szUnits(), b->_get_szUnits()) << path;
    switch (a->_get_nDataType()) {
    case kValDouble:
        if (std::isnan(a->FetchDouble())) {
            EXPECT_TRUE(std::isnan(b->FetchDouble())) << path;
        } else {
            // Exact equality is used on purpose: a written 0.1 must read back as the very same
            // double, not a neighbour of it.
            EXPECT_EQ(a->FetchDouble(), b->FetchDouble()) << path;
        }
        // -0.0 == 0.0 holds, so only the sign bit check catches a lost minus sign. For NaN the
        // sign bit is compared as well.
        EXPECT_EQ(std::signbit(a->FetchDouble()), std::signbit(b->FetchDouble())) << path;
        break;
    case kValFloat: EXPECT_EQ(a->FetchFloat(), b->FetchFloat()) << path; break;
    case kValChar: EXPECT_EQ(a->FetchChar(), b->FetchChar()) << path; break;
    // Every other type, such as long, short, text or undefined, is compared through its text form.
    default: EXPECT_EQ(a->GetAsString(), b->GetAsString()) << path; break;
    }
}

// Every item of `a` is in `b` with the same class and the same variables; `b` holds no more
// items, and no more variables than the "Translation_Data" the reader makes of "Name".
void ExpectSameCase(Case& a, Case& b) {
    EXPECT_EQ(a.GetItemCount(), b.GetItemCount());
    for (long i = 0; i < a.GetItemCount(); ++i) {
        // GetItemByIndex takes a short, so the index is narrowed. The filled cases hold only a
        // handful of items.
        KoItem* x = a.GetItemByIndex(static_cast<short>(i));
        // Items are matched by name, so the reader may put them in any order.
        KoItem* y = b.FindByName(x->_get_szName());
        ASSERT_NE(y, nullptr) << x->_get_szName();
        EXPECT_STREQ(x->_get_szClassName(), y->_get_szClassName());
        EXPECT_EQ(y->ValCount(), x->ValCount() + 1) << x->_get_szName();
        std::string name;
        // Walks x's variables with the first/next protocol. Each call fills `name` and returns
        // nonzero while there is a variable to report.
        for (short more = x->GetFirstVariableName(name); more; more = x->GetNextVariableName(name)) {
            KoValue* vx = x->GetVariable(name.c_str());
            KoValue* vy = y->GetVariable(name.c_str());
            ExpectSameValue(vx, vy, std::string(x->_get_szName()) + ":" + name);
            // vy may be null; ExpectSameValue has already recorded that failure, so vy is checked
            // before it is used here.
            if (vy) {
                EXPECT_EQ(vx->_get_bRelationEncoder(), vy->_get_bRelationEncoder()) << name;
            }
        }
        KoValue* translation = y->GetVariable("Translation_Data");
        ASSERT_NE(translation, nullptr);
        // The reader keeps the item's written name in "Translation_Data", in the entry "Name_CSL".
        EXPECT_STREQ(translation->GetSubvalueByName("Name_CSL")->FetchStringPointer(), x->_get_szName());
    }
}

// A stream buffer that refuses every byte.
struct FullDisk : std::streambuf {
    // overflow rejects single characters and xsputn reports that no bytes were taken, so every
    // write through this buffer fails and sets the stream's error state.
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

} // namespace

// The checks cover the defaults: no case, load priority 64, text rather than binary mode and an
// empty item list. Clone with a null argument returns null.
TEST(CaseTextResource, Construction) {
    Ref<CSLResource> res(new CSLResource());
    EXPECT_STREQ(res->GetResourceType(), "CSL Resource");
    EXPECT_EQ(res->_get_pcaseThe(), nullptr);
    EXPECT_EQ(res->_get_nLoadPriority(), 64);
    EXPECT_EQ(res->_get_bBinaryMode(), 0);
    EXPECT_TRUE(res->_get_lstItems().IsEmpty());
    EXPECT_EQ(res->Clone(nullptr), nullptr);
}

// Each Ref holds one count. Giving the resource case a raises a's count from 1 to 2, and switching
// to b drops a back to 1 and raises b to 2. Destroying the resource releases b, and each parsed
// name in the item list is held once.
TEST(CaseTextResource, HoldsItsCaseCounted) {
    Ref<Case> a(new Case());
    Ref<Case> b(new Case());
    {
        Ref<CSLResource> res(new CSLResource());
        res->_set_pcaseThe(a.get());
        EXPECT_EQ(a->_get_nRefCount(), 2);
        res->_set_pcaseThe(b.get());
        EXPECT_EQ(a->_get_nRefCount(), 1);
        EXPECT_EQ(b->_get_nRefCount(), 2);
        res->_set_szItemList("A,B");
        EXPECT_EQ(res->_get_lstItems().GetName(0)->_get_nRefCount(), 1);
    }
    EXPECT_EQ(b->_get_nRefCount(), 1);
}

// Each row is parsed right after "stale", so the checks show that Parse replaces the whole list
// rather than adding to it.
TEST(CaseTextResource, ItemListText) {
    struct Row {
        const char* text;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {nullptr, {}},
        {"", {}},
        {"P1", {"P1"}},
        {"P1,F1", {"P1", "F1"}},
        {",P1,,F1,", {"P1", "F1"}},                // empty pieces add no names
        {" P1 ,\t\"F 1\" , ", {"P1", "F 1"}},      // trimmed and unquoted; blank pieces dropped
        {"P1,P1", {"P1"}},                          // held once
        {",,,", {}},
    };
    CaseItemList list;
    for (const Row& r : rows) {
        list.Parse("stale");
        list.Parse(r.text);
        EXPECT_EQ(Names(list), r.names) << (r.text ? r.text : "(null)");
        EXPECT_FALSE(list.Holds("stale"));
    }
    // Pieces are kept whole: a long name matches its own item only.
    const std::string longName(300, 'n');
    list.Parse(("A," + longName).c_str());
    EXPECT_TRUE(list.Holds(longName.c_str()));
    // A 255-character prefix of the 300-character name does not match, which shows the name is not
    // cut at 255.
    EXPECT_FALSE(list.Holds(longName.substr(0, 255).c_str()));
    // While the list holds names, only those names are admitted. After Clear every name is
    // admitted, so an empty list means no limit.
    EXPECT_TRUE(list.Admits("A"));
    EXPECT_FALSE(list.Admits("B"));
    list.Clear();
    EXPECT_TRUE(list.Admits("B"));
}

TEST(CaseTextResource, WithoutACaseNothingIsReadOrWritten) {
    Ref<CSLResource> res(new CSLResource());
    std::istringstream in("Item \"P1\" Class Pump { }");
    // With no case set, StreamIn fails without taking a byte, leaving tellg at 0. StreamOut still
    // reports success (Written expects 1) but writes nothing.
    EXPECT_EQ(res->StreamIn(in), 0);
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(Written(*res), "");
}

TEST(CaseTextResource, WritesTheListedItemsInNormalModeOnly) {
    Ref<Case> c(new Case());
    c->AddItem("A", "K")->AddVariable("X", nullptr)->Set(1L);
    c->AddItem("B", "K");
    c->AddItem("C", "K");
    Ref<CSLResource> res(new CSLResource());
    res->_set_pcaseThe(c.get());
    const std::string all = Written(*res);
    Ref<CSLSpecifier> w(new CSLSpecifier());
    std::ostringstream direct;
    // The resource's whole-case output must match a CSLSpecifier writing the case directly.
    w->WriteCase(&direct, c.get());
    EXPECT_EQ(all, direct.str());

    // Setting the binary mode flag leaves this text output unchanged.
    res->_set_bBinaryMode(1);
    EXPECT_EQ(Written(*res), all);

    // The empty pieces are dropped, so only A and C are written.
    res->_set_szItemList("C,,A,");
    const std::string some = Written(*res);
    EXPECT_NE(some.find("Item \"A\" Class K"), std::string::npos);
    EXPECT_EQ(some.find("Item \"B\""), std::string::npos);
    // A comes before C even though the list names C first: output follows the order of the case,
    // not the order of the list.
    EXPECT_LT(some.find("Item \"A\""), some.find("Item \"C\""));

    // An empty item list means every item is written again.
    res->_set_szItemList("");
    EXPECT_EQ(Written(*res), all);
}

TEST(CaseTextResource, WriteFailureIsReported) {
    Ref<Case> c(new Case());
    c->AddItem("A", "K");
    Ref<CSLResource> res(new CSLResource());
    res->_set_pcaseThe(c.get());
    FullDisk full;
    std::ostream out(&full);
    // Every byte is refused, so StreamOut reports the failure by returning 0.
    EXPECT_EQ(res->StreamOut(out), 0);
}

TEST(CaseTextResource, ReadsWithItsPriorityAndKeepsTheError) {
    Ref<Case> c(new Case());
    Ref<CSLResource> res(new CSLResource());
    res->_set_pcaseThe(c.get());
    // Each item read through this resource takes its load priority, here 70 instead of the default
    // 64.
    res->_set_nLoadPriority(70);
    std::istringstream good("Item \"P1\" Class Pump\n{\n V \"Flow\"\n {\n  S D 2.5\n }\n}\n");
    EXPECT_EQ(res->StreamIn(good), 1);
    EXPECT_EQ(c->FindByName("P1")->_get_nLoadPriority(), 70);
    EXPECT_EQ(res->_get_strError(), "");

    std::istringstream bad("Item \"P2\" Class Pump\n{\n V \"Flow\"\n [\n}\n");
    EXPECT_EQ(res->StreamIn(bad), 0);
    EXPECT_EQ(res->_get_nErrorCode(), 272);
    EXPECT_EQ(res->_get_nErrorLine(), 4);
    EXPECT_NE(res->_get_strError().str().find("272"), std::string::npos) << res->_get_strError().str();

    std::istringstream again("Item \"P3\" Class Pump { }");
    // A later successful read clears the error code and the error text left by the failed one.
    EXPECT_EQ(res->StreamIn(again), 1);
    EXPECT_EQ(res->_get_nErrorCode(), 0);
    EXPECT_EQ(res->_get_strError(), "");
}

TEST(CaseTextResource, RoundTripGivesTheSameCase) {
    Ref<Case> original(new Case());
    FillCase(*original);
    Ref<CSLResource> out(new CSLResource());
    out->_set_pcaseThe(original.get());
    // The text comes from FillCase, so every edge value above passes through the writer and the
    // reader once.
    const std::string text = Written(*out);

    Ref<Case> copy(new Case());
    Ref<CSLResource> in(new CSLResource());
    in->_set_pcaseThe(copy.get());
    std::istringstream stream(text);
    ASSERT_EQ(in->StreamIn(stream), 1) << in->_get_strError().str() << "\n" << text;
    ExpectSameCase(*original, *copy);

    // Written again, the copy gives the same text but for what the reader moved into
    // "Translation_Data".
    Ref<CSLResource> again(new CSLResource());
    again->_set_pcaseThe(copy.get());
    Ref<Case> third(new Case());
    Ref<CSLResource> in3(new CSLResource());
    in3->_set_pcaseThe(third.get());
    std::istringstream stream2(Written(*again));
    ASSERT_EQ(in3->StreamIn(stream2), 1) << in3->_get_strError().str();
    EXPECT_EQ(third->GetItemCount(), original->GetItemCount());
    ExpectSameValue(original->FindByName("P1")->GetVariable("Design"), third->FindByName("P1")->GetVariable("Design"),
                    "third:Design");
}

TEST(CaseTextResource, RoundTripOfTheListedItemsThroughFiles) {
    korvane_test::TempFolder dir;
    Ref<Case> original(new Case());
    FillCase(*original);
    Ref<CSLResource> out(new CSLResource());
    out->_set_pcaseThe(original.get());
    // The space after the comma is trimmed, so exactly "Bare" and "P1" are written.
    out->_set_szItemList("Bare, P1");
    const std::string path = dir.Path("plant.csl");
    // The shared ResourceManager returns 1 when the file is written. Its ReadResource returns the
    // resource it was given when the read succeeds.
    ASSERT_EQ(ResourceManager::_get_grmThe().WriteResource(path.c_str(), out.get()), 1);

    Ref<Case> copy(new Case());
    Ref<CSLResource> in(new CSLResource());
    in->_set_pcaseThe(copy.get());
    ASSERT_EQ(ResourceManager::_get_grmThe().ReadResource(path.c_str(), 0, in.get()), in.get());
    // Only the two listed items reach the file, out of the four in the case.
    EXPECT_EQ(copy->GetItemCount(), 2);
    ASSERT_NE(copy->FindByName("Bare"), nullptr);
    EXPECT_STREQ(copy->FindByName("Bare")->_get_szClassName(), "3Phase");
    ExpectSameValue(original->FindByName("P1")->GetVariable("Texts"), copy->FindByName("P1")->GetVariable("Texts"),
                    "P1:Texts");
}

namespace {

// Writes the case in one of the three forms and reads it into `into`; 1 when the read succeeded.
enum class Form { Text, Xml, ReducedXml };

// Gives the readable form name used in failure messages.
const char* FormName(Form f) { return f == Form::Text ? "text" : f == Form::Xml ? "XML" : "reduced XML"; }

// Writes the case in one form. Text goes through CSLResource and full XML through XMLResource.
// Reduced XML is written by an XMLSpecifier directly, with no resource around it.
std::string WriteForm(Case& c, Form f) {
    std::ostringstream out;
    if (f == Form::Text) {
        Ref<CSLResource> r(new CSLResource());
        r->_set_pcaseThe(&c);
        EXPECT_EQ(r->StreamOut(out), 1);
    } else if (f == Form::Xml) {
        Ref<XMLResource> r(new XMLResource(&c));
        EXPECT_EQ(r->StreamOut(out), 1);
    } else {
        Ref<XMLSpecifier> w(new XMLSpecifier());
        w->WriteCase(&out, &c);
    }
    return out.str();
}

// Reads text into `into` and returns the reader's result. Both XML forms are read by
// XMLResource::BuildCaseFromText. When `error` is given, it receives the resource's error text
// whatever the outcome.
short ReadForm(Case& into, Form f, const std::string& text, std::string* error = nullptr) {
    if (f == Form::Text) {
        Ref<CSLResource> r(new CSLResource());
        r->_set_pcaseThe(&into);
        std::istringstream in(text);
        short ok = r->StreamIn(in);
        if (error) *error = r->_get_strError().str();
        return ok;
    }
    Ref<XMLResource> r(new XMLResource(&into));
    short ok = r->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr);
    if (error) *error = r->_get_strError().str();
    return ok;
}

const Form kForms[] = {Form::Text, Form::Xml, Form::ReducedXml};

// "name=text units" for each entry of a list.
std::string Entries(const KoValue* list) {
    std::string out;
    if (!list) return "(none)";
    for (long i = 0; i < list->GetSubvalueCount(); ++i) {
        const KoValue* e = list->GetSubvalueByIndex(i);
        out += std::string(e->_get_szName()) + "=" + e->GetAsString() + " " + e->_get_szUnits() + ";";
    }
    return out;
}

} // namespace

// Entries written side by side under one name (as the flat statements make them) come back as
// they were, in every form; read a second time into the same case they are merged, not doubled.
TEST(CaseTextResource, EntriesSharingANameStayApartInEveryForm) {
    Ref<Case> c(new Case());
    // The line statements give both AddFloat entries the name set by ValueName. The units apply
    // only to the first entry, so the result is "s=1 kg;s=2 ;".
    ASSERT_EQ(persist_test::ReadCaseText(c.get(), "Item \"P\" Class K\n{\n Variable X\n ValueName s\n Units kg\n"
                                                  " AddFloat 1\n AddFloat 2\n}\n").result, 1);
    KoValue* x = persist_test::Var(*c, "P", "X");
    ASSERT_EQ(Entries(x), "s=1 kg;s=2 ;");
    // Nested lists of same-named entries too.
    KoValue* deep = x->AddSubvalue(0L, "t");
    deep->AddSubvalue(3L, "u");
    deep->AddSubvalue(4L, "u");
    x->AddSubvalue(5L, "t");
    const std::string expected = "s=1 kg;s=2 ;t= ;t=5 ;";
    ASSERT_EQ(Entries(x), expected);

    for (Form f : kForms) {
        const std::string text = WriteForm(*c, f);
        Ref<Case> back(new Case());
        std::string error;
        ASSERT_EQ(ReadForm(*back, f, text, &error), 1) << FormName(f) << ": " << error;
        KoValue* bx = persist_test::Var(*back, "P", "X");
        EXPECT_EQ(Entries(bx), expected) << FormName(f) << "\n" << text;
        ASSERT_NE(bx, nullptr);
        // Index 2 is the first "t". Its two "u" entries must also stay apart.
        EXPECT_EQ(Entries(bx->GetSubvalueByIndex(2)), "u=3 ;u=4 ;") << FormName(f);
        // Read again into the same case: merged entry by entry.
        ASSERT_EQ(ReadForm(*back, f, text), 1) << FormName(f);
        EXPECT_EQ(Entries(persist_test::Var(*back, "P", "X")), expected) << FormName(f);
    }
}

// Read as a file, a case text may hold nothing after its items but white space and one closing
// line that starts with END: anything else is an error with its token and line, and the items read
// before it stay.
TEST(CaseTextResource, NothingButAnEndLineMayFollowTheItemsOfAFile) {
    // Only a row with code 0 reads successfully. For code 274 the error names the offending token
    // and its line, and the items before that point stay in the case.
    const std::string bom = "\xEF\xBB\xBF";
    struct Row {
        std::string text;
        short code;          // 0: read
        const char* token;
        int line;
        long items;
    };
    const Row rows[] = {
        {"BEGIN CASE ---\nItem A Class B { }\nEND CASE ---\n", 0, "", 0, 1},
        {bom + "BEGIN CASE ---\nItem A Class B { }\nEND CASE ---\n\n \t\n", 0, "", 0, 1},
        {"Item A Class B { } END\n", 0, "", 0, 1},
        {"Item A Class B { }\n\n\nEND", 0, "", 0, 1},
        {"BEGIN CASE\nEND CASE", 0, "", 0, 0},
        {"item A Class B { }\n", 274, "item", 1, 0},
        {"Item A Class B { }\n}\n", 274, "}", 2, 1},
        {"Item A Class B\n{\n}\nItem C Class B { } }\nItem D Class B { }\n", 274, "}", 4, 2},
        {"\xde\xad\xbe\xef \x01\x02 noise", 274, "\xde\xad\xbe\xef", 1, 0},
        {"Item A Class B { }\nEND CASE ---\nItem C Class D { }\n", 274, "Item", 3, 1},
        {"Item A Class B { }\nENDING\n", 274, "ENDING", 2, 1},
        {"Item A Class B { }\nEND CASE\n\"more\"", 274, "more", 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Ref<Case> c(new Case());
        Ref<CSLResource> res(new CSLResource());
        res->_set_pcaseThe(c.get());
        std::istringstream in(row.text);
        EXPECT_EQ(res->StreamIn(in), row.code ? 0 : 1) << res->_get_strError().str();
        EXPECT_EQ(res->_get_nErrorCode(), row.code) << res->_get_strError().str();
        EXPECT_EQ(res->_get_nErrorLine(), row.line);
        EXPECT_EQ(res->_get_strErrorToken(), row.token);
        EXPECT_EQ(c->GetItemCount(), row.items);
        if (row.code == 274) {
            // The error text starts with `error 274: "`, followed by the token, and contains
            // "(line N)" for the row's line.
            EXPECT_EQ(res->_get_strError().str().rfind("error 274: \"", 0), 0u) << res->_get_strError().str();
            EXPECT_NE(res->_get_strError().str().find("(line " + std::to_string(row.line) + ")"), std::string::npos);
        }
    }
}

TEST(CaseTextResource, ReadFileReadsRegularFilesOnly) {
    korvane_test::TempFolder dir;
    Ref<Case> c(new Case());
    Ref<CSLResource> res(new CSLResource());
    res->_set_pcaseThe(c.get());
    // A regular file with BEGIN and END lines reads like a stream does.
    const std::string good = dir.Write("plant.csl", "BEGIN CASE\nItem A Class B { }\nEND CASE\n");
    EXPECT_EQ(res->ReadFile(good.c_str()), 1) << res->_get_strError().str();
    EXPECT_EQ(c->GetItemCount(), 1);

    const std::string bad = dir.Write("bad.csl", "Item Z Class B { }\n}\n");
    EXPECT_EQ(res->ReadFile(bad.c_str()), 0);
    EXPECT_EQ(res->_get_nErrorCode(), 274);
    EXPECT_EQ(res->_get_nErrorLine(), 2);
    EXPECT_NE(c->FindByName("Z"), nullptr);

    // mkfifo makes a named pipe at the path, which ReadFile must refuse.
    ASSERT_EQ(::mkfifo(dir.Path("pipe.csl").c_str(), 0600), 0);
    struct Row {
        std::string path;
        const char* reason;
    };
    // The paths fail in different ways: a named pipe, the folder itself (an empty name inside
    // dir), a missing file and an empty path. Each failure's text must give its reason.
    const Row rows[] = {{dir.Path("pipe.csl"), "it is not a regular file"},
                        {dir.Path(""), "it is a folder"},
                        {dir.Path("missing.csl"), "No such file"},
                        {"", "no file name given"}};
    for (const Row& row : rows) {
        EXPECT_EQ(res->ReadFile(row.path.c_str()), 0) << row.path;
        // The previous ReadFile left 274. These failures happen before any parsing and reset the
        // code to 0.
        EXPECT_EQ(res->_get_nErrorCode(), 0);
        EXPECT_NE(res->_get_strError().str().find(row.reason), std::string::npos) << res->_get_strError().str();
    }
}

namespace {

// The shape of a value: its name in brackets, then its text or its entries.
std::string Shape(const KoValue* v) {
    // For example, "[L]{[UnNamed]=2 []=3 }". Unnamed entries show as "[]", and a trailing space
    // follows each entry.
    if (!v) return "(none)";
    std::string out = "[" + std::string(v->_get_szName()) + "]";
    if (!v->IsCollection()) return out + "=" + v->GetAsString();
    out += "{";
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out += Shape(v->GetSubvalueByIndex(i)) + " ";
    return out + "}";
}

} // namespace

// A value really named "UnNamed" keeps its name in every form and at every depth; an unnamed
// entry stays unnamed.
TEST(CaseTextResource, AValueNamedUnNamedKeepsItsNameInEveryForm) {
    Ref<Case> c(new Case());
    KoItem* p = c->AddItem("P", "K");
    p->AddVariable("UnNamed", nullptr)->Set(1L);
    KoValue* list = p->AddVariable("L", nullptr);
    list->AddSubvalue(2L, "UnNamed");
    list->AddSubvalue(3L);
    KoValue* inner = list->AddSubvalue(Ref<KoValue>(new KoValue("UnNamed")).get());
    inner->AddSubvalue("x");
    inner->AddSubvalue("y", "UnNamed");
    list->AddSubvalue(Ref<KoValue>(new KoValue("UnNamed")).get())->PromoteToCollection();
    const std::string top = Shape(p->GetVariable("UnNamed"));
    const std::string shape = Shape(list);
    // The list mixes a named scalar, an unnamed scalar, a named list holding an unnamed and a
    // named entry, and an empty named list.
    ASSERT_EQ(shape, "[L]{[UnNamed]=2 []=3 [UnNamed]{[]=x [UnNamed]=y } [UnNamed]{} }");

    for (Form f : kForms) {
        const std::string text = WriteForm(*c, f);
        Ref<Case> back(new Case());
        std::string error;
        ASSERT_EQ(ReadForm(*back, f, text, &error), 1) << FormName(f) << ": " << error;
        EXPECT_EQ(Shape(persist_test::Var(*back, "P", "UnNamed")), top) << FormName(f) << "\n" << text;
        EXPECT_EQ(Shape(persist_test::Var(*back, "P", "L")), shape) << FormName(f) << "\n" << text;
    }
}

// An item with an empty name, which the text reader accepts, is carried through every form.
TEST(CaseTextResource, AnItemWithAnEmptyNameIsCarriedThroughEveryForm) {
    Ref<Case> c(new Case());
    // The text reader accepts an empty quoted item name. A second item, "B", is read after it.
    ASSERT_EQ(persist_test::ReadCaseText(c.get(), "Item \"\" Class K\n{\n V \"X\" { S L 7 }\n}\nItem \"B\" Class K { }\n").result, 1);
    ASSERT_NE(c->FindByName(""), nullptr);
    for (Form f : kForms) {
        const std::string text = WriteForm(*c, f);
        Ref<Case> back(new Case());
        std::string error;
        ASSERT_EQ(ReadForm(*back, f, text, &error), 1) << FormName(f) << ": " << error;
        EXPECT_EQ(back->GetItemCount(), 2) << FormName(f) << "\n" << text;
        ASSERT_NE(back->FindByName(""), nullptr) << FormName(f) << "\n" << text;
        // The empty-named item must be found by "" and keep its variable X with the long 7.
        EXPECT_EQ(Shape(persist_test::Var(*back, "", "X")), "[X]=7") << FormName(f);
    }
}

// Bytes that are no UTF-8 (a case text in a Windows code page), control characters, U+FFFE and
// U+FFFF come back as the bytes they were, in names, texts, units, chars and relation targets, in
// every form.
TEST(CaseTextResource, BytesComeBackAsTheyWentInInEveryForm) {
    Ref<Case> c(new Case());
    // The bytes above 0x7f here are not UTF-8 on their own, so a writer that assumed UTF-8 would
    // change them.
    KoItem* p = c->AddItem("Z\xfcrich", "K\xe4se");
    KoValue* city = p->AddVariable("Stadt\xfc", nullptr);
    city->Set("Z\xfcrich");
    city->AssignUnits("\xb0" "C");
    p->AddVariable("T", nullptr)->Set(21.5);
    p->GetVariable("T")->AssignUnits("\xb0" "C");
    p->AddVariable("Ch", nullptr)->Set(static_cast<char>(0xe9));
    // The text holds U+FFFE and U+FFFF in their UTF-8 bytes, two control characters, and percent
    // signs followed by text and digits. Each must come back byte for byte.
    p->AddVariable("Odd", nullptr)->Set("a\xef\xbf\xbe" "b\xef\xbf\xbf" "c\x01\x1f" "d 100% %41");
    KoValue* list = p->AddVariable("L", nullptr);
    list->AddSubvalue("\xe9t\xe9", "n\xe4me");
    list->AddSubvalue(std::string("\xff\xfe\xfd").c_str());
    EdgeSpec outlet(4, 0, nullptr);
    // A relation target whose name holds a non-UTF-8 byte; after the read it must appear in
    // "Outlets".
    p->AddPseudoRelation("S\xfc", &outlet);

    for (Form f : kForms) {
        const std::string text = WriteForm(*c, f);
        Ref<Case> back(new Case());
        std::string error;
        ASSERT_EQ(ReadForm(*back, f, text, &error), 1) << FormName(f) << ": " << error << "\n" << text;
        KoItem* q = back->FindByName("Z\xfcrich");
        ASSERT_NE(q, nullptr) << FormName(f) << "\n" << text;
        EXPECT_STREQ(q->_get_szClassName(), "K\xe4se") << FormName(f);
        ASSERT_NE(q->GetVariable("Stadt\xfc"), nullptr) << FormName(f);
        EXPECT_STREQ(q->GetVariable("Stadt\xfc")->FetchStringPointer(), "Z\xfcrich") << FormName(f);
        EXPECT_STREQ(q->GetVariable("Stadt\xfc")->_get_szUnits(), "\xb0" "C") << FormName(f);
        EXPECT_STREQ(q->GetVariable("T")->_get_szUnits(), "\xb0" "C") << FormName(f);
        EXPECT_EQ(q->GetVariable("Ch")->_get_nDataType(), kValChar) << FormName(f);
        EXPECT_EQ(q->GetVariable("Ch")->FetchChar(), static_cast<char>(0xe9)) << FormName(f);
        EXPECT_STREQ(q->GetVariable("Odd")->FetchStringPointer(), "a\xef\xbf\xbe" "b\xef\xbf\xbf" "c\x01\x1f" "d 100% %41")
            << FormName(f);
        EXPECT_EQ(Shape(q->GetVariable("L")), "[L]{[n\xe4me]=\xe9t\xe9 []=\xff\xfe\xfd }") << FormName(f);
        EXPECT_EQ(persist_test::Texts(q->GetVariable("Outlets")), std::vector<std::string>{"S\xfc"}) << FormName(f);
    }
}
