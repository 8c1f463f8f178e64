/*
 * Tests how a Model keeps method specifications of classes as named subvalues on a class meta-item
 * (MethodType, MethodSpec, OverrideType, Status, Comment, ParameterList), and how
 * GetMethodSpecification reads them back into a fixed-width MethodSpecification record. The tests
 * cover the mapping between type numbers and keywords, the override and status texts, the joining
 * of relative specifications to the root data path, and the cutting of long texts. They also check
 * that a lookup never returns a method that has since been deleted, how method lists are built
 * along the inheritance chain, and how parameter lists are kept in a registry under numeric
 * handles with one reference per owner. Junk and ExpectCleared detect which record fields a call
 * wrote, and Sub reads one subvalue as text.
 */
#include <korvane/model.h>

#include <korvane/Koitem.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// A record filled with junk, so that a test sees what GetMethodSpecification clears.
MethodSpecification Junk() {
    // Every text and number field gets a non-default value, so a test can tell a field the call
    // filled or cleared from one it left alone; plstParameterList keeps its default null.
    MethodSpecification r;
    std::strcpy(r.szMethodName, "junk");
    std::strcpy(r.szMethodSpec, "junk");
    r.nMethodType = 77;
    r.nOverrideType = 77;
    r.bEnabled = 77;
    return r;
}

// These are the values a failed GetMethodSpecification leaves behind: both texts empty, override 0
// and enabled 0; nMethodType is not checked here.
void ExpectCleared(const MethodSpecification& r) {
    EXPECT_STREQ(r.szMethodName, "");
    EXPECT_STREQ(r.szMethodSpec, "");
    EXPECT_EQ(r.nOverrideType, 0);
    EXPECT_EQ(r.bEnabled, 0);
}

// The marker "<absent>" stands for both a null method and a missing subvalue, so a check can tell
// a missing field from one holding an empty string.
std::string Sub(KoValue* method, const char* name) {
    KoValue* v = method ? method->GetSubvalueByName(name) : nullptr;
    return v ? v->GetAsString() : std::string("<absent>");
}

// A list whose end the tests can see.
struct ProbeList : CrList {
    explicit ProbeList(int* destroyed) : pnDestroyed(destroyed) {}
    // Counts destructions through an int owned by the test, so a test can see when the last
    // reference held by the model or the registry is released.
    ~ProbeList() override { ++*pnDestroyed; }
    int* pnDestroyed;
};

} // namespace

// ============================================================================ specifying and reading back

TEST(MethodSpecification, DefaultRecord) {
    MethodSpecification r;
    EXPECT_STREQ(r.szMethodName, "");
    EXPECT_EQ(r.nOverrideType, 0);
    // A fresh record is enabled (1), unlike the cleared state after a failed lookup, where
    // bEnabled is 0.
    EXPECT_EQ(r.bEnabled, 1);
    EXPECT_EQ(r.plstParameterList, nullptr);
}

TEST(SpecifyMethod, CreatesAnUndeclaredClassImplicitly) {
    Model m;
    // SpecifyMethod on an unknown class returns 1 and makes the class valid. Yet the class list
    // stays empty and AddClass then returns 0, so a class made this way is not listed as a
    // declared one.
    EXPECT_EQ(m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, nullptr, nullptr), 1);
    EXPECT_EQ(m.IsValidClassName("Pump"), 1);
    // Seeded with text, so the check proves that GetClassList overwrites its output rather than
    // appending to it.
    std::string classes = "stale";
    m.GetClassList(classes);
    EXPECT_EQ(classes, "");
    EXPECT_EQ(m.AddClass("Pump"), 0);
    m.GetClassList(classes);
    EXPECT_EQ(classes, "");
    MethodSpecification r = Junk();
    EXPECT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_STREQ(r.szMethodName, "Size");
    EXPECT_STREQ(r.szMethodSpec, "size.pst");
}

TEST(SpecifyMethod, TypesStoreTheirKeywordAndReadBack) {
    // Types 1 to 14 each store their own keyword and read back as the same number. Any number
    // outside that range, here 0, 99, -1 and 15, is stored as "script" and so reads back as 1.
    struct {
        int type;
        const char* keyword;
        short read;
    } cases[] = {
        {1, "script", 1},  {2, "table", 2},   {3, "COM", 3},       {4, "CORBA", 4},    {5, "Java", 5},
        {6, "Perl", 6},    {7, "Lisp", 7},    {8, "Python", 8},    {9, "Excel", 9},    {10, "CTask", 10},
        {11, "VB", 11},    {12, "Function", 12}, {13, "RuleSet", 13}, {14, ".NET", 14},
        {0, "script", 1},  {99, "script", 1}, {-1, "script", 1},   {15, "script", 1},
    };
    Model m;
    for (const auto& c : cases) {
        // Each type gets its own method name, so one meta-item holds all the cases side by side.
        const std::string method = "m" + std::to_string(c.type);
        m.SpecifyMethod("Pump", method.c_str(), "x.pst", c.type, 0, 1, nullptr, nullptr);
        KoValue* v = Model::MITGetMethod(m.GetMetaItem("Pump"), method.c_str());
        EXPECT_EQ(Sub(v, "MethodType"), c.keyword) << c.type;
        MethodSpecification r = Junk();
        ASSERT_EQ(m.GetMethodSpecification("Pump", method.c_str(), &r), 1);
        EXPECT_EQ(r.nMethodType, c.read) << c.type;
    }
    // A stored keyword that is none of the table (or differs in case) reads as type 0.
    for (const char* keyword : {"Fortran", "SCRIPT", ""}) {
        // Writes the keyword directly, bypassing SpecifyMethod, so only the reading side is
        // tested: the match is case sensitive, and "SCRIPT" fails just like "Fortran".
        Model::METHSetType(Model::MITGetMethod(m.GetMetaItem("Pump"), "m1"), keyword);
        MethodSpecification r = Junk();
        EXPECT_EQ(m.GetMethodSpecification("Pump", "m1", &r), 1);
        EXPECT_EQ(r.nMethodType, 0) << keyword;
    }
}

TEST(SpecifyMethod, OverrideAndStatusTexts) {
    // Override 1 and -1 have their own texts; any other value, such as 0 or 5, stores the
    // overriding text and reads back as 0. Status 0 stores the disabled text, and any other
    // status, such as 7 or -1, stores the enabled text.
    struct {
        int override;
        const char* text;
        short read;
        int status;
        const char* statusText;
        short enabled;
    } cases[] = {
        {1, "EXTENDS BASE: Call ancestor, then this", 1, 1, "Enabled for instances of this class", 1},
        {-1, "PRECEDES BASE: Call this, then ancestor", -1, 0, "Disabled for instances of this class", 0},
        {0, "OVERRIDES BASE: Call this, not ancestor", 0, 7, "Enabled for instances of this class", 1},
        {5, "OVERRIDES BASE: Call this, not ancestor", 0, -1, "Enabled for instances of this class", 1},
    };
    Model m;
    for (const auto& c : cases) {
        // The same method is specified again each round, so each case overwrites the texts of the
        // one before.
        m.SpecifyMethod("Pump", "Run", "run.pst", 1, c.override, c.status, nullptr, nullptr);
        KoValue* v = Model::MITGetMethod(m.GetMetaItem("Pump"), "Run");
        EXPECT_EQ(Sub(v, "OverrideType"), c.text);
        EXPECT_EQ(Sub(v, "Status"), c.statusText);
        MethodSpecification r = Junk();
        ASSERT_EQ(m.GetMethodSpecification("Pump", "Run", &r), 1);
        EXPECT_EQ(r.nOverrideType, c.read) << c.override;
        EXPECT_EQ(r.bEnabled, c.enabled) << c.status;
    }
    // Without "Status" the method counts as disabled; an unknown override text as overriding.
    KoValue* v = Model::MITGetMethod(m.GetMetaItem("Pump"), "Run");
    // Without a Status subvalue the method reads as disabled, and an override text outside the
    // three fixed ones reads as 0.
    v->DeleteNamedValue("Status");
    Model::METHSetOverrideType(v, "sometimes");
    MethodSpecification r = Junk();
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Run", &r), 1);
    EXPECT_EQ(r.bEnabled, 0);
    EXPECT_EQ(r.nOverrideType, 0);
}

TEST(SpecifyMethod, RelativeSpecificationsUseTheRootDataPath) {
    struct {
        const char* root;
        const char* stored;
        // A spec starting with ".\" or "./" is joined to the root data path, and its forward
        // slashes become backslashes. A spec with a drive only has its slashes turned, and a bare
        // file name is left as it is. For example, root "C:\data" with "./scripts/heat.pst" reads
        // as "C:\data\scripts\heat.pst". The joint is a backslash even after a root written with
        // forward slashes.
        const char* read;
    } cases[] = {
        {"C:\\data", ".\\scripts\\heat.pst", "C:\\data\\scripts\\heat.pst"},
        {"C:\\data", "./scripts/heat.pst", "C:\\data\\scripts\\heat.pst"},
        {"C:\\data", "D:/lib/heat.pst", "D:\\lib\\heat.pst"},
        {"C:\\data", "heat.pst", "heat.pst"},
        {"/home/u/data", ".\\heat.pst", "/home/u/data\\heat.pst"},
    };
    for (const auto& c : cases) {
        // A fresh model per case, so no root path and no earlier lookup carries over.
        Model m;
        m._set_strRootDataPath(c.root);
        m.SpecifyMethod("Unit", "Heat", c.stored, 1, 0, 1, nullptr, nullptr);
        MethodSpecification r = Junk();
        ASSERT_EQ(m.GetMethodSpecification("Unit", "Heat", &r), 1);
        EXPECT_STREQ(r.szMethodSpec, c.read) << c.stored;
        // The stored text itself is unchanged.
        EXPECT_EQ(Sub(Model::MITGetMethod(m.GetMetaItem("Unit"), "Heat"), "MethodSpec"), c.stored);
    }
}

TEST(SpecifyMethod, LongTextsAreCutToTheRecordsFields) {
    Model m;
    // A 400-character name, and a 300-character root joined to a 400-character spec, both exceed
    // the record's fields. The texts read back are cut to exactly kMethodNameWidth and
    // kMethodSpecWidth characters, and the fields after them keep their values.
    const std::string longName(400, 'n');
    m._set_strRootDataPath(std::string(300, 'r').c_str());
    const std::string spec = ".\\" + std::string(400, 's');
    m.SpecifyMethod("Unit", longName.c_str(), spec.c_str(), 1, 0, 1, nullptr, nullptr);
    MethodSpecification r;
    ASSERT_EQ(m.GetMethodSpecification("Unit", longName.c_str(), &r), 1);
    EXPECT_EQ(std::strlen(r.szMethodName), MethodSpecification::kMethodNameWidth);
    EXPECT_EQ(std::strlen(r.szMethodSpec), MethodSpecification::kMethodSpecWidth);
    EXPECT_EQ(r.nMethodType, 1);   // fields after the texts intact
}

TEST(SpecifyMethod, SpecifyingAgainOverwritesButKeepsTheComment) {
    Model m;
    // Only the first call gives a comment. The second passes nullptr for it, so the stored comment
    // survives while every other field is replaced.
    m.SpecifyMethod("Pump", "Size", "a.pst", 1, 1, 1, nullptr, "first comment");
    m.SpecifyMethod("Pump", "Size", "b.ptt", 2, -1, 0, nullptr, nullptr);
    KoValue* v = Model::MITGetMethod(m.GetMetaItem("Pump"), "Size");
    EXPECT_EQ(Sub(v, "Comment"), "first comment");
    EXPECT_EQ(v->GetSubvalueByName("Comment")->_get_nDataType(), kValString);
    MethodSpecification r;
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_EQ(r.nMethodType, 2);
    EXPECT_STREQ(r.szMethodSpec, "b.ptt");
    EXPECT_EQ(r.nOverrideType, -1);
    EXPECT_EQ(r.bEnabled, 0);
    // A comment that reads as a number stays a string.
    m.SpecifyMethod("Pump", "Size", "b.ptt", 2, -1, 0, nullptr, "42");
    EXPECT_EQ(v->GetSubvalueByName("Comment")->_get_nDataType(), kValString);

    // The record form takes the record's fields (and no comment).
    MethodSpecification in;
    std::strcpy(in.szMethodName, "Cost");
    std::strcpy(in.szMethodSpec, "cost.pst");
    in.nMethodType = 13;
    in.nOverrideType = 1;
    in.bEnabled = 1;
    // The record form returns 1 like the text form. Pump already exists, so Cost is added beside
    // Size, and because the record's parameter list is null, no list is stored.
    EXPECT_EQ(m.SpecifyMethod("Pump", &in), 1);
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Cost", &r), 1);
    EXPECT_EQ(r.nMethodType, 13);
    EXPECT_EQ(r.nOverrideType, 1);
    EXPECT_EQ(Sub(Model::MITGetMethod(m.GetMetaItem("Pump"), "Cost"), "Comment"), "<absent>");
}

TEST(GetMethodSpecification, FailuresClearTheRecord) {
    Model m;
    m.AddClass("Bare");
    m.AddClass("Pump");
    m.SpecifyMethod("Pump", "Size", "size.pst", 1, 1, 1, nullptr, nullptr);
    // NoSpec exists as a method but has never had a specification set, and a lookup of it fails.
    Model::MITAddMethod(m.GetMetaItem("Pump"), "NoSpec");
    // Base is created implicitly here and only afterwards made the parent of Derived, which has no
    // methods of its own.
    m.SpecifyMethod("Base", "Size", "size.pst", 1, 1, 1, nullptr, nullptr);
    m.AddClass("Derived");
    m.CreateInheritanceRelation("Base", "Derived");

    struct {
        const char* cls;
        const char* method;
    } cases[] = {{"Ghost", "Size"}, {"Bare", "Size"}, {"Pump", "Other"}, {"Pump", "NoSpec"},
                 {"Derived", "Size"},   // ancestors are not consulted
                 {nullptr, "Size"},     {"Pump", nullptr}};
    // Every failing case both returns 0 and clears the record, so a caller that ignores the return
    // code still sees empty texts rather than stale ones.
    for (const auto& c : cases) {
        MethodSpecification r = Junk();
        EXPECT_EQ(m.GetMethodSpecification(c.cls, c.method, &r), 0)
            << (c.cls ? c.cls : "null") << "::" << (c.method ? c.method : "null");
        ExpectCleared(r);
    }
    // A null record pointer also fails, even for a method that exists.
    EXPECT_EQ(m.GetMethodSpecification("Pump", "Size", nullptr), 0);
}

// ============================================================================ the method cache

TEST(MethodCache, DeletedMethodsAreNeverReturned) {
    Model m;
    m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, nullptr, nullptr);
    KoItem* pump = m.GetMetaItem("Pump");
    MethodSpecification r;
    // A successful lookup before the deletion, so a result kept from this lookup would show up if
    // it were wrongly returned afterwards.
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_EQ(Model::MITDeleteMethod(pump, "Size"), 1);
    EXPECT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 0);
    EXPECT_EQ(Model::MITGetMethod(pump, "Size"), nullptr);

    // Specified again after the deletion: the new value is found.
    m.SpecifyMethod("Pump", "Size", "new.pst", 2, 0, 1, nullptr, nullptr);
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_STREQ(r.szMethodSpec, "new.pst");

    // Methods removed behind the model's back (the whole variable) are not returned either.
    pump->DeleteVariable("Methods");
    EXPECT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 0);

    // Clearing the model empties the cache.
    m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, nullptr, nullptr);
    // ClearModel removes the class along with its methods, so a method specified just before is no
    // longer found.
    m.ClearModel();
    EXPECT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 0);
}

// Methods are found through the class store whichever way they were made; a null class name
// answers as the class named "".
TEST(MethodCache, MethodsAddedThroughTheMetaItemAreFoundToo) {
    Model m;
    m.AddClass("Pump");
    // MITAddMethod and the METHSet accessors write the meta-item directly, without SpecifyMethod.
    // GetMethodSpecification still finds the result and maps "table" to 2.
    KoValue* v = Model::MITAddMethod(m.GetMetaItem("Pump"), "Size");
    ASSERT_NE(v, nullptr);
    Model::METHSetSpecification(v, "added.pst");
    Model::METHSetType(v, "table");
    MethodSpecification r = Junk();
    ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_STREQ(r.szMethodSpec, "added.pst");
    EXPECT_EQ(r.nMethodType, 2);

    m.SpecifyMethod("", "Run", "run.pst", 1, 0, 1, nullptr, nullptr);
    r = Junk();
    // A null class name finds the method specified under "".
    ASSERT_EQ(m.GetMethodSpecification(nullptr, "Run", &r), 1);
    EXPECT_STREQ(r.szMethodSpec, "run.pst");
}

// The fixed texts of methods and reports are shared among values: changing, copying or ending
// one value leaves every other with its own text.
TEST(SpecifyMethod, FixedTextsSharedAmongValuesStayEachValuesOwn) {
    // Declared outside the block so that the copy outlives the model that made it.
    Ref<KoValue> kept;
    {
        Ref<Model> m(new Model);
        m->SpecifyMethod("Pump", "Run", "run.pst", 13, 1, 1, nullptr, nullptr);
        m->SpecifyMethod("Fan", "Run", "fan.pst", 13, 1, 1, nullptr, nullptr);
        KoValue* pump = Model::MITGetMethod(m->GetMetaItem("Pump"), "Run");
        KoValue* fan = Model::MITGetMethod(m->GetMetaItem("Fan"), "Run");
        // The copy is made while the texts still hold their first values; the edits below must not
        // reach it.
        kept = new KoValue(*pump);   // a copy of the whole method
        // Each edit changes one value's text: pump's override and status, and fan's type. The
        // checks that follow confirm that neither the other method nor the copy changed.
        Model::METHSetOverrideType(pump, "OVERRIDES BASE: Call this, not ancestor");
        pump->GetSubvalueByName("Status")->Set("Disabled for instances of this class");
        fan->GetSubvalueByName("MethodType")->Set("table");
        EXPECT_EQ(Sub(pump, "MethodType"), "RuleSet");
        EXPECT_EQ(Sub(pump, "OverrideType"), "OVERRIDES BASE: Call this, not ancestor");
        EXPECT_EQ(Sub(fan, "OverrideType"), "EXTENDS BASE: Call ancestor, then this");
        EXPECT_EQ(Sub(fan, "Status"), "Enabled for instances of this class");
        EXPECT_EQ(Sub(kept.get(), "Status"), "Enabled for instances of this class");
        MethodSpecification r = Junk();
        ASSERT_EQ(m->GetMethodSpecification("Fan", "Run", &r), 1);
        EXPECT_EQ(r.nOverrideType, 1);
        EXPECT_EQ(r.bEnabled, 1);
    }
    // The model is gone; the copy still reads its texts.
    EXPECT_EQ(Sub(kept.get(), "OverrideType"), "EXTENDS BASE: Call ancestor, then this");
    EXPECT_EQ(Sub(kept.get(), "MethodType"), "RuleSet");
    // A copy of the copy, made after the model is gone, still carries its texts.
    KoValue again(*kept);
    EXPECT_EQ(Sub(&again, "Status"), "Enabled for instances of this class");
}

TEST(MethodCache, ClassAndMethodNamesDoNotRunTogether) {
    Model m;
    // Joining class and method names gives "AMB" for both methods, so two distinct results show
    // that the names are kept apart in any lookup.
    m.SpecifyMethod("AM", "B", "am-b.pst", 1, 0, 1, nullptr, nullptr);
    m.SpecifyMethod("A", "MB", "a-mb.pst", 1, 0, 1, nullptr, nullptr);
    MethodSpecification r;
    ASSERT_EQ(m.GetMethodSpecification("AM", "B", &r), 1);
    EXPECT_STREQ(r.szMethodSpec, "am-b.pst");
    ASSERT_EQ(m.GetMethodSpecification("A", "MB", &r), 1);
    EXPECT_STREQ(r.szMethodSpec, "a-mb.pst");
}

// ============================================================================ methods of one meta-item

TEST(MetaItemMethods, AddGetDelete) {
    Model m;
    m.AddClass("Pump");
    KoItem* pump = m.GetMetaItem("Pump");
    EXPECT_EQ(Model::MITGetMethod(pump, "Size"), nullptr);   // no "Methods" yet
    KoValue* v = Model::MITAddMethod(pump, "Size");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Model::MITGetMethod(pump, "Size"), v);
    Model::METHSetSpecification(v, "keep.pst");
    EXPECT_EQ(Model::MITAddMethod(pump, "Size"), nullptr);   // exists: unchanged
    EXPECT_EQ(Sub(Model::MITGetMethod(pump, "Size"), "MethodSpec"), "keep.pst");

    // A null meta-item gives nullptr from add and get, and 0 from delete.
    EXPECT_EQ(Model::MITAddMethod(nullptr, "Size"), nullptr);
    EXPECT_EQ(Model::MITGetMethod(nullptr, "Size"), nullptr);
    EXPECT_EQ(Model::MITDeleteMethod(nullptr, "Size"), 0);
    // Deleting a method that is not there still returns 1; of these calls, only the one with a
    // null meta-item fails.
    EXPECT_EQ(Model::MITDeleteMethod(pump, "Absent"), 1);
    EXPECT_EQ(Model::MITDeleteMethod(pump, "Size"), 1);
    EXPECT_EQ(Model::MITGetMethod(pump, "Size"), nullptr);
}

TEST(MetaItemMethods, FieldAccessors) {
    Model m;
    m.AddClass("Pump");
    KoValue* v = Model::MITAddMethod(m.GetMetaItem("Pump"), "Size");
    // Seeded with "stale", so each getter is seen to write its result even when the field is
    // empty.
    char out[64] = "stale";

    // Type, specification and override: "" for a missing field, which is then created (empty).
    struct {
        const char* sub;
        void (*set)(KoValue*, const char*);
        void (*get)(KoValue*, char*);
    } fields[] = {
        {"MethodType", Model::METHSetType, Model::METHGetType},
        {"MethodSpec", Model::METHSetSpecification, Model::METHGetSpecification},
        {"OverrideType", Model::METHSetOverrideType, Model::METHGetOverrideType},
    };
    for (const auto& f : fields) {
        std::strcpy(out, "stale");
        f.get(v, out);
        EXPECT_STREQ(out, "") << f.sub;
        // Reading a missing field creates it as an empty subvalue, so these getters change the
        // method. With a null method, the getter writes an empty string.
        EXPECT_NE(v->GetSubvalueByName(f.sub), nullptr) << f.sub;
        f.set(v, "text");
        f.get(v, out);
        EXPECT_STREQ(out, "text") << f.sub;
        f.set(nullptr, "x");
        f.get(nullptr, out);
        EXPECT_STREQ(out, "") << f.sub;
    }

    // The comment is only looked up, and only a string counts.
    std::string text = "stale";
    Model::METHGetComment(v, text);
    EXPECT_EQ(text, "");
    // Unlike the three fields above, reading a missing comment creates no subvalue.
    EXPECT_EQ(v->GetSubvalueByName("Comment"), nullptr);
    Model::METHSetComment(v, "note");
    Model::METHGetComment(v, out);
    EXPECT_STREQ(out, "note");
    // Once the comment holds a number, 3.5 here, the getter gives an empty string rather than that
    // number as text.
    v->GetSubvalueByName("Comment")->Set(3.5);
    Model::METHGetComment(v, out);
    EXPECT_STREQ(out, "");

    // The parameter-list text is neither stored nor read back: the setter leaves no ParameterList
    // subvalue, and the getter writes a fixed message.
    Model::METHSetParamList(v, "(a, b)");
    Model::METHGetParamList(v, out);
    EXPECT_STREQ(out, "Not implemented in model");
    EXPECT_EQ(v->GetSubvalueByName("ParameterList"), nullptr);
}

// ============================================================================ method lists

namespace {
// A ← B ← C with one or two methods each, and the unrelated X.
class MethodChain : public ::testing::Test {
protected:
    void SetUp() override {
        // A is the root, B derives from A, and C from B. Both A and C define "shared", so the
        // lists show that name once for each class that defines it.
        for (const char* c : {"A", "B", "C", "X"}) m.AddClass(c);
        m.CreateInheritanceRelation("A", "B");
        m.CreateInheritanceRelation("B", "C");
        m.SpecifyMethod("A", "a1", "a1.pst", 1, 0, 1, nullptr, nullptr);
        m.SpecifyMethod("A", "shared", "as.pst", 1, 0, 1, nullptr, nullptr);
        m.SpecifyMethod("B", "b1", "b1.pst", 1, 0, 1, nullptr, nullptr);
        m.SpecifyMethod("C", "c1", "c1.pst", 1, 0, 1, nullptr, nullptr);
        m.SpecifyMethod("C", "shared", "cs.pst", 1, 0, 1, nullptr, nullptr);
        m.SpecifyMethod("X", "x1", "x1.pst", 1, 0, 1, nullptr, nullptr);
    }
    // Direction 0 lists the class's own methods, a negative direction its ancestors and a positive
    // one its descendants; only the sign matters, as -5 and 3 show below.
    std::string List(const char* cls, short direction) {
        std::string out = "stale";
        Model::MITGetMethodList(m.GetMetaItem(cls), out, direction);
        return out;
    }
    Model m;
};
} // namespace

TEST_F(MethodChain, MethodListsByDirection) {
    // Own methods carry no class prefix, while inherited ones are written as Class::method. Each
    // entry ends in CR LF, and the nearest relative comes first, so C upward gives B::b1, then A's
    // two methods in the order they were specified.
    EXPECT_EQ(List("C", 0), "c1\r\nshared\r\n");
    EXPECT_EQ(List("C", -1), "B::b1\r\nA::a1\r\nA::shared\r\n");
    EXPECT_EQ(List("A", 1), "B::b1\r\nC::c1\r\nC::shared\r\n");
    EXPECT_EQ(List("A", -1), "");
    EXPECT_EQ(List("C", 1), "");
    EXPECT_EQ(List("X", -5), "");
    EXPECT_EQ(List("B", 3), "C::c1\r\nC::shared\r\n");

    // A meta-item that the model does not hold, and none at all.
    Ref<KoItem> stray(new KoItem("C", "MetaItem"));
    std::string out = "stale";
    // A meta-item made outside the model gives empty output even for direction 0, although it
    // names class C.
    Model::MITGetMethodList(stray.get(), out, 0);
    EXPECT_EQ(out, "");
    Model::MITGetMethodList(nullptr, out, -1);
    EXPECT_EQ(out, "");
}

TEST_F(MethodChain, MethodListOfAnItemNamesAncestorsFirst) {
    Ref<KoItem> item(new KoItem("c", "C"));
    std::string out;
    // Method names are listed without class prefixes, so a name defined in two classes, such as
    // shared, appears twice.
    m.GetMethodList(item.get(), out);
    // Nearest ancestor first, the item's own class last.
    EXPECT_EQ(out, "b1\r\na1\r\nshared\r\nc1\r\nshared\r\n");
    char buf[128];
    // The char-buffer form writes an empty string both for a null item and for an item whose class
    // the model does not know.
    m.GetMethodList(nullptr, buf);
    EXPECT_STREQ(buf, "");
    Ref<KoItem> unknown(new KoItem("u", "Unknown"));
    m.GetMethodList(unknown.get(), buf);
    EXPECT_STREQ(buf, "");
}

TEST_F(MethodChain, MethodListIntoABufferStopsAtItsWidth) {
    // Enough methods in B for C's ancestor list to exceed the caller's 131071 bytes.
    for (int i = 0; i < 12000; ++i) {
        const std::string name = "method_" + std::to_string(100000 + i);
        Model::MITAddMethod(m.GetMetaItem("B"), name.c_str());
    }
    // The buffer is 16 bytes larger than the 131071 the call assumes, and filled with '#', so any
    // write past that width would be visible.
    std::vector<char> buf(131071 + 16, '#');
    Model::MITGetMethodList(m.GetMetaItem("C"), buf.data(), -1);
    // The text stops at 131070 characters plus its terminator, using the whole width; its start
    // shows B's own b1 before the methods added in the loop, in the order they were added.
    EXPECT_EQ(std::strlen(buf.data()), 131070u);
    EXPECT_EQ(buf[131071], '#');   // nothing written beyond the caller's buffer
    EXPECT_EQ(std::string(buf.data(), 19), "B::b1\r\nB::method_10");
}

// ============================================================================ parameter lists

TEST(ParameterLists, FormalListsAreKeptAsHandlesForTheModel) {
    int destroyed = 0;
    {
        Model m;
        // No Ref holds the list, so the registry's reference is its only one, and releasing that
        // reference destroys the list.
        auto* list = new ProbeList(&destroyed);
        list->Add(new Parameter("x"));
        list->Add(new Parameter("y"));
        const long before = ParameterRegistry::Count();
        m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, list, nullptr);
        m.SpecifyMethod("Pump", "Cost", "cost.pst", 1, 0, 1, list, nullptr);   // the same list
        // Giving the same list to two methods of one model adds one registry entry and one
        // reference, so one handle serves that list and owner.
        EXPECT_EQ(ParameterRegistry::Count(), before + 1);
        EXPECT_EQ(list->_get_nRefCount(), 1);   // kept alive for the model

        MethodSpecification r;
        ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
        EXPECT_EQ(r.plstParameterList, list);
        // The number stored is not the list's address.
        KoValue* stored = Model::MITGetMethod(m.GetMetaItem("Pump"), "Size")->GetSubvalueByName("ParameterList");
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored->GetAsLong(), static_cast<long>(reinterpret_cast<std::intptr_t>(list)));

        // A later call without a list keeps it.
        m.SpecifyMethod("Pump", "Size", "size2.pst", 1, 0, 1, nullptr, nullptr);
        ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
        EXPECT_EQ(r.plstParameterList, list);

        // Clearing the model gives the lists back.
        m.ClearModel();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(ParameterRegistry::Count(), before);

        // A second list, given after ClearModel, is released when the model is destroyed at the
        // end of the block.
        auto* second = new ProbeList(&destroyed);
        m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, second, nullptr);
    }
    EXPECT_EQ(destroyed, 2);   // and so does the model's end
}

TEST(ParameterLists, NumbersTheRegistryDoesNotKnowAreNeverFollowed) {
    Model m, other;
    Ref<KoList> live(new KoList);
    Ref<KoList> othersList(new KoList);
    // Registering through other makes othersHandle a real registry handle, but one owned by other.
    other.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, othersList.get(), nullptr);
    const long othersHandle =
        Model::MITGetMethod(other.GetMetaItem("Pump"), "Size")->GetSubvalueByName("ParameterList")->GetAsLong();

    m.SpecifyMethod("Pump", "Size", "size.pst", 1, 0, 1, nullptr, nullptr);
    KoValue* method = Model::MITGetMethod(m.GetMetaItem("Pump"), "Size");
    const long numbers[] = {
        0, 1, -1, 123456789,
        static_cast<long>(reinterpret_cast<std::intptr_t>(live.get())),   // a live list's address
        othersHandle,                                                      // another model's handle
    };
    for (long n : numbers) {
        // Each number is written straight into ParameterList. None is a handle this model
        // registered, so the list read back is null every time, even for the address of a live
        // list and for a handle that is valid for another model.
        method->InternSubvalue("ParameterList")->Set(n, 0);
        MethodSpecification r;
        ASSERT_EQ(m.GetMethodSpecification("Pump", "Size", &r), 1);
        EXPECT_EQ(r.plstParameterList, nullptr) << n;
    }
    // The other model still finds its own.
    MethodSpecification r;
    ASSERT_EQ(other.GetMethodSpecification("Pump", "Size", &r), 1);
    EXPECT_EQ(r.plstParameterList, othersList.get());
}

TEST(ParameterLists, Registry) {
    int destroyed = 0;
    int owner = 0, another = 0;
    // A null list is refused with handle 0, so 0 never names an entry.
    EXPECT_EQ(ParameterRegistry::Register(nullptr, &owner), 0);

    auto* held = new ProbeList(&destroyed);
    const long h = ParameterRegistry::Register(held, &owner);
    EXPECT_NE(h, 0);
    // Registering the same list again for the same owner gives back the same handle without a new
    // reference. A different owner gets a new handle and a second reference.
    EXPECT_EQ(ParameterRegistry::Register(held, &owner), h);   // same list, same owner
    EXPECT_EQ(held->_get_nRefCount(), 1);
    const long h2 = ParameterRegistry::Register(held, &another);
    EXPECT_NE(h2, h);
    EXPECT_EQ(held->_get_nRefCount(), 2);

    // Find without an owner matches an entry of any owner; with an owner, the entry's owner must
    // match too.
    EXPECT_EQ(ParameterRegistry::Find(h), held);
    EXPECT_EQ(ParameterRegistry::Find(h, &owner), held);
    EXPECT_EQ(ParameterRegistry::Find(h, &another), nullptr);
    EXPECT_EQ(ParameterRegistry::Find(h + 1000000), nullptr);

    // An entry that does not hold the list takes no reference.
    KoList onStack;
    // With false, the entry does not hold the list: no reference is taken, so a stack object can
    // be registered, and dropping the entry releases nothing. A second Drop of the same handle
    // returns 0.
    const long h3 = ParameterRegistry::Register(&onStack, &owner, false);
    EXPECT_EQ(onStack._get_nRefCount(), 0);
    EXPECT_EQ(ParameterRegistry::Find(h3, &owner), &onStack);
    EXPECT_EQ(ParameterRegistry::Drop(h3), 1);
    EXPECT_EQ(ParameterRegistry::Drop(h3), 0);
    EXPECT_EQ(ParameterRegistry::Find(h3), nullptr);

    // DropOwner removes owner's remaining entry h and returns 1, the number removed. The list
    // survives because h2 still holds the second reference, and dropping h2 destroys it, after
    // which another owns nothing.
    EXPECT_EQ(ParameterRegistry::DropOwner(&owner), 1);
    EXPECT_EQ(ParameterRegistry::Find(h), nullptr);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(ParameterRegistry::Drop(h2), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ParameterRegistry::DropOwner(&another), 0);
    // Handles are not reused.
    Ref<KoList> fresh(new KoList);
    // A fresh registration gets a new number even after earlier entries were dropped, so a stale
    // handle never comes to name another list.
    const long h4 = ParameterRegistry::Register(fresh.get(), &owner);
    EXPECT_NE(h4, h);
    EXPECT_NE(h4, h2);
    EXPECT_NE(h4, h3);
    // The registry gives up its reference before the Ref named fresh ends.
    ParameterRegistry::DropOwner(&owner);
}
