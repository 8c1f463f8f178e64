/*
 * Smoke tests for the core types: reference counting through Createable and Ref, KoString stream
 * round trips and text editing, and the Exceptions singleton. Reports sent to Exceptions reach
 * whichever DiagnosticCollector is alive, together with the names of any open ExceptionContext
 * scopes. Warning boxes go to an installed handler, or to the same sink when none is set.
 */
#include <korvane/Createable.h>
#include <korvane/KoString.h>
#include <korvane/Exception.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>

#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace korvane;

namespace {
struct Probe : Createable {
    // This counts live Probe objects, so the test can see exactly when the last Release destroys
    // one.
    static int alive;
    Probe() { ++alive; }
    ~Probe() override { --alive; }
};
int Probe::alive = 0;
}

TEST(Createable, DiesAtLastRelease) {
    Probe* p = new Probe;
    // A new object starts at count 0, so two AddRef calls give 2.
    EXPECT_EQ(p->_get_nRefCount(), 0);
    p->AddRef();
    p->AddRef();
    // Release returns the count that remains, and destroys the object when it reaches 0.
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(Probe::alive, 1);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(Probe::alive, 0);
    {
        Ref<Probe> r(new Probe);
        // Copying a Ref adds a reference, and each Ref releases its own as it leaves scope.
        Ref<Probe> r2 = r;
        EXPECT_EQ(r->_get_nRefCount(), 2);
    }
    EXPECT_EQ(Probe::alive, 0);
}

TEST(KoString, StreamRoundTripAndCutShort) {
    std::stringstream ss;
    KoString a("hello"), b;
    ss << a;
    ss >> b;
    EXPECT_EQ(b, "hello");
    std::string bytes = ss.str();
    // Dropping the last byte cuts the stream in the middle of the text, so the read must throw.
    std::istringstream cut(bytes.substr(0, bytes.size() - 1));
    try {
        cut >> b;
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 402);
    }
    // A length far beyond the stream must not allocate it.
    std::istringstream huge(std::string("\xff\xff\xff\x7f" "abc", 7));
    EXPECT_THROW(huge >> b, Exception);
}

TEST(KoString, EditingSearchingAndPathForms) {
    KoString s;
    s.Copy("abcdef", 2, 3);
    EXPECT_EQ(s, "cde");
    // A count of 0 copies the rest of the text from the start position.
    s.Copy("abcdef", 0, 0);
    EXPECT_EQ(s, "abcdef");
    s.Copy("abc", 5, 0);   // a start beyond the text empties
    EXPECT_EQ(s, "");
    s = "x";
    s += "y";
    // StrCat returns the string itself, so UpperCase can be chained onto it.
    s.StrCat("z").UpperCase();
    EXPECT_EQ(s, "XYZ");

    // The buffer is prefilled with '?' so the check shows that the terminating zero was written.
    char buf[4] = {'?', '?', '?', '?'};
    KoString("hello").StrCpy(buf, 3);   // at most three characters and the zero
    EXPECT_STREQ(buf, "hel");

    KoString t("UpStream.PST");
    int pos = -1;
    EXPECT_NE(t.ContainsSubString("PST", &pos, 0), 0);
    // "UpStream." is nine characters long, so "PST" starts at index 9.
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(t.ContainsSubString("pst", &pos, 0), 0);
    EXPECT_NE(t.ContainsSubString("pst", &pos, 1), 0);
    // Ignoring case, "pSt" at index 1 matches before "PST" at 9.
    EXPECT_EQ(pos, 1);   // the first occurrence, in any letter case

    KoString m("a.b.c");
    // The return value is the number of replacements made.
    EXPECT_EQ(m.ReplaceSubString(".", "_", 0), 2);   // every occurrence
    EXPECT_EQ(m, "a_b_c");
    KoString r(".\\data\\x.mdl");
    EXPECT_EQ(r.Substitute(".", "/root"), 1);   // the first occurrence only
    EXPECT_EQ(r, "/root\\data\\x.mdl");
    KoString n("Abc");
    // With the last argument 0 the search is case-sensitive, so "a" does not match "A".
    EXPECT_EQ(n.ReplaceSubString("a", "x", 0), 0);
    EXPECT_EQ(n.ReplaceSubString("a", "x", 1), 1);
    EXPECT_EQ(n, "xbc");

    KoString q("  \"P 1\"\t");
    EXPECT_EQ(q.Filter(7), "P 1");   // trim both ends, then one pair of quotes
    KoString p("/home/u/data/");
    // Forward slashes become backslashes, and the trailing separator is dropped.
    EXPECT_EQ(p.Filter(16), "\\home\\u\\data");   // stored form, no trailing separator
    KoString w("models/sub\\plant.mdl");
    EXPECT_EQ(w.MassagePathSeparators(0), "models\\sub\\plant.mdl");
    EXPECT_EQ(KoString("a/b").MassagePathSeparators(1), "a\\b");
}

TEST(Exceptions, ReportsGoToTheSinkAndFailIfNILNeverReturns) {
    std::vector<std::string> got;
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    // While the collector is alive, every report goes to this callback. Each is recorded as
    // source:line:text|context.
    auto collector = std::make_unique<DiagnosticCollector>([&](const Diagnostic& d) {
        got.push_back(std::string(d.source) + ":" + std::to_string(d.line) + ":" + d.text + "|" + d.context);
    });
    ex.Assert("Case", 12, "pitA != 0");
    {
        // Nested contexts are joined outer first with " / " and attached to the reports made
        // inside both scopes.
        ExceptionContext outer("Method call: (Pump::Size)");
        ExceptionContext inner("Phase List");
        ex.Comment("model", 3219, "Exception parsing .MDL file.");
    }
    ex.Message("plain");
    bool returned = false;
    try {
        // FailIfNIL reports to the sink and then throws NullPointerFailure, so the assignment
        // below never runs.
        ex.FailIfNIL("kortask", 513, "pevtThe");
        returned = true;
    } catch (const NullPointerFailure& f) {
        EXPECT_EQ(f.Source(), "kortask");
        EXPECT_EQ(f.Line(), 513);
        EXPECT_EQ(f.Expression(), "pevtThe");
    }
    EXPECT_FALSE(returned);
    // The warning boxes go to their handler, or to the sink when there is none.
    std::string box;
    // SetWarningBoxHandler returns the previous handler, which is restored once the test is done.
    WarningBoxHandler oldBox = ex.SetWarningBoxHandler([&](const char* title, const char* text) {
        box = std::string(title) + "/" + text;
    });
    ex.WarningBox("Method bounds violation", "too low");
    ex.SetWarningBoxHandler(nullptr);
    ex.WarningBox("T", "x");
    ex.SetWarningBoxHandler(oldBox);
    // Destroying the collector ends collection before the recorded reports are compared.
    collector.reset();

    EXPECT_EQ(box, "Method bounds violation/too low");
    std::vector<std::string> want = {
        "Case:12:pitA != 0|",
        "model:3219:Exception parsing .MDL file.|Method call: (Pump::Size) / Phase List",
        ":0:plain|",
        "kortask:513:pevtThe|",
        ":0:T: x|",
    };
    EXPECT_EQ(got, want);
}
