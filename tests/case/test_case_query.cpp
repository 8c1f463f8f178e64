// Queries over a case's items in their four result forms, and the fast query.
#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Moniker.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;

namespace {

// P1, P2 and P3 with Flow 1, 2 and 3; V1 with no Flow.
Ref<Case> FlowCase() {
    Ref<Case> c(new Case);
    for (long i = 1; i <= 3; ++i) {
        KoItem* p = c->AddItem(("P" + std::to_string(i)).c_str(), "Pump");
        p->InternVariable("Flow")->Set(static_cast<double>(i));
    }
    c->AddItem("V1", "Valve");
    return c;
}

std::vector<std::string> Texts(KoValue* v) {
    std::vector<std::string> out;
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out.push_back(v->GetSubvalueByIndex(i)->GetAsString());
    return out;
}

KoValue* Flow(Case& c, const char* item) { return c.FindByName(item)->GetVariable("Flow"); }

short QueryError(Case& c, const char* text, bool fast) {
    Ref<KoValue> result(new KoValue);
    try {
        if (fast)
            c.FastQuery(text, result.get(), 3, nullptr);
        else
            c.Query(text, result.get(), 1);
    } catch (const Exception& e) {
        return e._get_nException();
    }
    return 0;
}

} // namespace

TEST(CaseQuery, PathsOfEveryHit) {
    Ref<Case> c = FlowCase();
    Ref<KoValue> result(new KoValue);
    ASSERT_EQ(c->Query("*:Flow", result.get(), 1), 1);
    EXPECT_EQ(Texts(result.get()), (std::vector<std::string>{"P1:Flow", "P2:Flow", "P3:Flow"}));
    for (long i = 0; i < 3; ++i) EXPECT_EQ(result->GetSubvalueByIndex(i)->_get_nDataType(), kValString);

    // Form 1 lists hits that are not values too; the values form leaves them out.
    Ref<KoValue> items(new KoValue);
    c->Query("P*:", items.get(), 1);
    EXPECT_EQ(items->GetSubvalueCount(), 3);
    Ref<KoValue> none(new KoValue);
    c->Query("P*:", none.get(), 2);
    EXPECT_EQ(none->GetSubvalueCount(), 0);

    KoString text("P2:Flow");
    Ref<KoValue> one(new KoValue);
    EXPECT_EQ(c->Query(&text, one.get(), 1), 1);
    EXPECT_EQ(Texts(one.get()), std::vector<std::string>{"P2:Flow"});
}

TEST(CaseQuery, PathsAndIndependentCopies) {
    Ref<Case> c = FlowCase();
    Ref<KoValue> result(new KoValue);
    ASSERT_EQ(c->Query("P?:Flow", result.get(), 0), 1);
    ASSERT_EQ(result->GetSubvalueCount(), 3);
    for (long i = 0; i < 3; ++i) {
        const std::string item = "P" + std::to_string(i + 1);
        SCOPED_TRACE(item);
        KoValue* entry = result->GetSubvalueByIndex(i);
        ASSERT_NE(entry->GetSubvalueByName("Moniker"), nullptr);
        ASSERT_NE(entry->GetSubvalueByName("Value"), nullptr);
        EXPECT_EQ(entry->GetSubvalueByName("Moniker")->GetAsString(), item + ":Flow");
        KoValue* copy = entry->GetSubvalueByName("Value");
        KoValue* original = Flow(*c, item.c_str());
        EXPECT_NE(copy, original);
        EXPECT_DOUBLE_EQ(copy->GetAsDouble(), i + 1.0);
        copy->Set(99.0);
        EXPECT_DOUBLE_EQ(original->GetAsDouble(), i + 1.0);
    }
}

TEST(CaseQuery, SumAndTheValuesThemselves) {
    Ref<Case> c = FlowCase();
    Ref<KoValue> sum(new KoValue);
    ASSERT_EQ(c->Query("*:Flow", sum.get(), 3), 1);
    EXPECT_DOUBLE_EQ(sum->GetAsDouble(), 6.0);

    // Any other form hands over the values themselves, held by the result as well.
    Ref<KoValue> values(new KoValue);
    ASSERT_EQ(c->Query("*:Flow", values.get(), 7), 1);
    ASSERT_EQ(values->GetSubvalueCount(), 3);
    EXPECT_EQ(values->GetSubvalueByIndex(0), Flow(*c, "P1"));
    EXPECT_EQ(values->GetSubvalueByIndex(2), Flow(*c, "P3"));
    EXPECT_EQ(Flow(*c, "P1")->_get_nRefCount(), 2);
    values.reset();
    EXPECT_EQ(Flow(*c, "P1")->_get_nRefCount(), 1);

    // A hit that is the result value itself is left out.
    KoValue* p3 = Flow(*c, "P3");
    ASSERT_EQ(c->Query("*:Flow", p3, 3), 1);
    EXPECT_DOUBLE_EQ(p3->GetAsDouble(), 6.0);
}

TEST(CaseQuery, FastQuery) {
    Ref<Case> c = FlowCase();
    Ref<KoValue> result(new KoValue);
    result->AddSubvalue("old");
    ASSERT_EQ(c->FastQuery("*:Flow", result.get(), 3, nullptr), 1);
    EXPECT_DOUBLE_EQ(result->GetAsDouble(), 6.0);

    ASSERT_EQ(c->FastQuery("*:Nothing", result.get(), 3, nullptr), 1);
    EXPECT_EQ(result->_get_nDataType(), kValDouble);
    EXPECT_DOUBLE_EQ(result->GetAsDouble(), 0.0);

    // Forms without a fast collector of their own collect the values.
    for (short form : {0, 1, 2}) {
        Ref<KoValue> values(new KoValue);
        ASSERT_EQ(c->FastQuery("*:Flow", values.get(), form, nullptr), 1);
        EXPECT_EQ(values->GetSubvalueCount(), 3) << form;
        EXPECT_EQ(values->GetSubvalueByIndex(1), Flow(*c, "P2")) << form;
    }

    // An item in the query runs it from the case, whatever the start; without one the start is used.
    KoItem* p1 = c->FindByName("P1");
    c->FastQuery("P2:Flow", result.get(), 3, p1);
    EXPECT_DOUBLE_EQ(result->GetAsDouble(), 2.0);
    korvane_test::DiagnosticCapture capture;
    c->FastQuery("Flow", result.get(), 3, p1);
    EXPECT_DOUBLE_EQ(result->GetAsDouble(), 1.0);
    EXPECT_TRUE(capture.texts.empty());
}

TEST(CaseQuery, FastQueryWithoutStartOrItemWarnsAndRunsFromTheCase) {
    Ref<Case> c = FlowCase();
    Ref<KoValue> result(new KoValue);
    korvane_test::DiagnosticCapture capture;
    ASSERT_EQ(c->FastQuery("P1", result.get(), 7, nullptr), 1);
    ASSERT_EQ(capture.texts.size(), 2u);
    EXPECT_NE(capture.texts[0].find("WARNING: NO PNVGSTARTFROM OR ITEM DEFINED IN QMNKR"), std::string::npos);
    EXPECT_NE(capture.texts[1].find("CONTENT line 977 or so"), std::string::npos);
    // From the case the first step leads to an item: a hit, but no value.
    EXPECT_EQ(result->GetSubvalueCount(), 0);
}

TEST(CaseQuery, Failures) {
    Ref<Case> c = FlowCase();
    // A malformed query passes its Exception on.
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "query");
        EXPECT_EQ(QueryError(*c, "", fast), kMonikerSyntaxError);
        EXPECT_EQ(QueryError(*c, "P1:Flow..x", fast), kMonikerSyntaxError);
        EXPECT_EQ(QueryError(*c, "*:Flow", fast), 0);
    }
    korvane_test::DiagnosticCapture capture;
    Ref<KoValue> result(new KoValue);
    EXPECT_EQ(c->Query(static_cast<KoString*>(nullptr), result.get(), 1), 0);
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_NE(capture.texts[0].find("pstrQueryString"), std::string::npos);
    EXPECT_EQ(c->Query("*:Flow", nullptr, 1), 0);
    EXPECT_EQ(c->FastQuery("*:Flow", nullptr, 3, nullptr), 0);
}
