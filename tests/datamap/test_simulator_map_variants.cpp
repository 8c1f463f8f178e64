// Simulator object mappings: adding variable lines, and handing the mapping over as a BSTR and
// automation arrays that the caller owns.
#include "datamap/internal/tvkmap.h"

#include "TestSupport.h"
#include "datamap/internal/W32String.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace korvane;
using korvane_test::DiagnosticCapture;

namespace {

using Strings = std::vector<std::string>;

// The texts of a one-dimensional BSTR array variant, after checking its shape.
Strings ArrayTexts(VARIANT& v) {
    Strings out;
    EXPECT_EQ(v.vt, 8200);   // VT_ARRAY | VT_BSTR
    if (v.vt != (VT_ARRAY | VT_BSTR) || !v.parray) return out;
    SAFEARRAY* a = v.parray;
    EXPECT_EQ(a->cDims, 1);
    std::int32_t lower = -1, upper = -2;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(a->cLocks, 0u);   // handed over unlocked
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(a, &data), S_OK);
    for (std::int32_t i = 0; i <= upper; ++i) out.push_back(W32String::FromBSTR(static_cast<BSTR*>(data)[i]));
    SafeArrayUnaccessData(a);
    return out;
}

Ref<Torvek2KorvaneObjectMapping> PumpMapping() {
    KoString moniker("[FLOWSHEET]:P-100"), type("PUMP");
    Ref<Torvek2KorvaneObjectMapping> m(new Torvek2KorvaneObjectMapping(&moniker, &type, "KoPump"));
    struct Line { const char* name; const char* pre; char connection; } lines[] = {
        {"Feed", "P-100.FEED", 1}, {"Head", "P-100.HEAD", 0}, {"T\xc2\xb0", "P-100.T", 0}, {"Product", "P-100.PROD", 2}};
    for (const Line& l : lines) {
        KoString name(l.name), pre(l.pre);
        m->AddVariableMapping(&name, &pre, l.connection);
    }
    return m;
}

Strings Texts(CrList& list) {
    Strings out;
    for (long i = 0; i < list.Length(); ++i) out.push_back(static_cast<KoString*>(list.RetrieveIDX(i))->str());
    return out;
}

} // namespace

TEST(SimulatorMapping, VariableLinesFillParallelListsWithCopies) {
    Ref<Torvek2KorvaneObjectMapping> m = PumpMapping();
    EXPECT_EQ(Texts(m->_get_crlstValueNames()), (Strings{"Feed", "Head", "T\xc2\xb0", "Product"}));
    EXPECT_EQ(Texts(m->_get_crlstPreMonikers()), (Strings{"P-100.FEED", "P-100.HEAD", "P-100.T", "P-100.PROD"}));
    // Any non-zero flag marks a connection.
    EXPECT_EQ(Texts(m->_get_crlstConnectionTags()), (Strings{"Feed", "Product"}));

    // The caller's strings are copied, not taken: it keeps them unchanged and unreferenced.
    KoString name("Flow"), pre("P-100.F");
    m->AddVariableMapping(&name, &pre, 0);
    name = "Changed";
    EXPECT_EQ(name._get_nRefCount(), 0);
    EXPECT_EQ(Texts(m->_get_crlstValueNames()).back(), "Flow");

    // A missing string is an assertion, and nothing is added to either list.
    DiagnosticCapture diag;
    m->AddVariableMapping(nullptr, &pre, 1);
    m->AddVariableMapping(&name, nullptr, 1);
    EXPECT_EQ(diag.texts, (Strings{"tvkmap: pstrKorvaneValueName", "tvkmap: pstrTorvekPreMoniker"}));
    EXPECT_EQ(m->_get_crlstValueNames().Length(), 5);
    EXPECT_EQ(m->_get_crlstPreMonikers().Length(), 5);
    EXPECT_EQ(m->_get_crlstConnectionTags().Length(), 2);

    // Clear empties the moniker and the type only.
    m->Clear();
    EXPECT_TRUE(m->_get_strTorvekOpMoniker().IsEmpty());
    EXPECT_TRUE(m->_get_strTorvekOpType().IsEmpty());
    EXPECT_STREQ(m->_get_szClassName(nullptr), "KoPump");
    EXPECT_EQ(m->_get_crlstValueNames().Length(), 5);
}

TEST(SimulatorMapping, ExtractHandsOverMonikerAndArraysThatTheCallerOwns) {
    Ref<Torvek2KorvaneObjectMapping> m = PumpMapping();
    BSTR moniker = nullptr;
    VARIANT monikers, tags;
    ASSERT_EQ(m->ExtractMappingInfoIntoBSTRSandVARIANTS(&moniker, &monikers, &tags), 1);
    EXPECT_EQ(W32String::FromBSTR(moniker), "[FLOWSHEET]:P-100");
    EXPECT_EQ(SysStringLen(moniker), 17u);
    EXPECT_EQ(ArrayTexts(tags), (Strings{"Feed", "Head", "T\xc2\xb0", "Product"}));
    EXPECT_EQ(ArrayTexts(monikers), (Strings{"P-100.FEED", "P-100.HEAD", "P-100.T", "P-100.PROD"}));
    // UTF-8 text arrives as UTF-16: the degree sign is one character.
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(tags.parray, &data), S_OK);
    EXPECT_EQ(SysStringLen(static_cast<BSTR*>(data)[2]), 2u);
    EXPECT_EQ(static_cast<BSTR*>(data)[2][1], u'\u00b0');
    SafeArrayUnaccessData(tags.parray);

    // The hand-over copies: the caller's things outlive the mapping, and it frees them.
    m.reset();
    EXPECT_EQ(ArrayTexts(tags).size(), 4u);
    SysFreeString(moniker);
    EXPECT_EQ(VariantClear(&monikers), S_OK);
    EXPECT_EQ(VariantClear(&tags), S_OK);

    // The single conversions give the same arrays.
    Ref<Torvek2KorvaneObjectMapping> again = PumpMapping();
    VARIANT v;
    again->GetVariantOfMonikers(&v);
    EXPECT_EQ(ArrayTexts(v).front(), "P-100.FEED");
    VariantClear(&v);
    again->GetVariantOfTags(&v);
    EXPECT_EQ(ArrayTexts(v).back(), "Product");
    VariantClear(&v);
}

TEST(SimulatorMapping, EmptyListsGiveArraysWithoutElements) {
    // A section without variable lines, as read from a map text.
    Ref<TorvekDataMap> map(new TorvekDataMap);
    std::istringstream in("MapSet \"MIXER\" \"[FLOWSHEET]:M-300\" \"KoMixer\"\n");
    ASSERT_EQ(map->StreamIn(in), 1);
    Torvek2KorvaneObjectMapping* mixer = map->RetrieveMapping("MIXER");
    ASSERT_NE(mixer, nullptr);

    BSTR moniker = nullptr;
    VARIANT monikers, tags;
    ASSERT_EQ(mixer->ExtractMappingInfoIntoBSTRSandVARIANTS(&moniker, &monikers, &tags), 1);
    EXPECT_EQ(W32String::FromBSTR(moniker), "[FLOWSHEET]:M-300");
    for (VARIANT* v : {&monikers, &tags}) {
        std::int32_t upper = 0;
        EXPECT_EQ(SafeArrayGetUBound(v->parray, 1, &upper), S_OK);
        EXPECT_EQ(upper, -1);
        EXPECT_TRUE(ArrayTexts(*v).empty());
        EXPECT_EQ(VariantClear(v), S_OK);
    }
    SysFreeString(moniker);

    VARIANT v;
    mixer->GetVariantOfTags(&v);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(v.parray->rgsabound[0].cElements, 0u);
    VariantClear(&v);
}

TEST(SimulatorMapping, NullOutputsAreAssertedAndNothingIsMade) {
    Ref<Torvek2KorvaneObjectMapping> m = PumpMapping();
    DiagnosticCapture diag;
    BSTR moniker = reinterpret_cast<BSTR>(&diag);   // must stay untouched
    VARIANT tags;
    tags.vt = VT_I4;
    tags.lVal = 7;
    EXPECT_EQ(m->ExtractMappingInfoIntoBSTRSandVARIANTS(&moniker, nullptr, &tags), 0);
    EXPECT_EQ(m->ExtractMappingInfoIntoBSTRSandVARIANTS(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(diag.texts, (Strings{"tvkmap: pvrntMonikers != 0", "tvkmap: pbstrMoniker != 0",
                                   "tvkmap: pvrntMonikers != 0", "tvkmap: pvrntTags != 0"}));
    EXPECT_EQ(moniker, reinterpret_cast<BSTR>(&diag));
    EXPECT_EQ(tags.vt, VT_I4);
    EXPECT_EQ(tags.lVal, 7);

    diag.texts.clear();
    EXPECT_EQ(Torvek2KorvaneObjectMapping::GetVariantFromList(m->_get_crlstValueNames(), nullptr), 0);
    EXPECT_EQ(diag.texts.size(), 1u);
}
