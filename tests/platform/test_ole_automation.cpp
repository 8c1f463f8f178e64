#include "datamap/internal/OleAutomation.h"
#include "datamap/internal/W32String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;

TEST(W32String, BstrRoundTripsUtf8AndKeepsStrayBytes) {
    struct Case {
        const char* utf8;
        std::u16string wide;
        const char* back;   // what FromBSTR gives (null: the same as utf8)
    } cases[] = {
        {"", u"", nullptr},
        {"Feed:T", u"Feed:T", nullptr},
        {"Gr\xc3\xb6\xc3\x9f" "e", u"Gr\u00f6\u00dfe", nullptr},
        {"\xe2\x82\xac 5", u"\u20ac 5", nullptr},
        {"\xf0\x9f\x92\xa7", u"\U0001F4A7", nullptr},          // a surrogate pair
        {"T\xb0" "C", u"T\u00b0C", "T\xc2\xb0" "C"},             // a stray byte keeps its code
        {"\xe2\x82", u"\u00e2\u0082", "\xc3\xa2\xc2\x82"},       // a cut sequence too
        {"\xc0\xaf", u"\u00c0\u00af", "\xc3\x80\xc2\xaf"},       // no overlong forms
    };
    for (const Case& c : cases) {
        BSTR b = W32String(c.utf8).GetAsBSTR();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.wide) << c.utf8;
        EXPECT_EQ(b[SysStringLen(b)], 0);
        EXPECT_EQ(W32String::FromBSTR(b), c.back ? c.back : c.utf8);
        EXPECT_EQ(W32String(b), c.back ? c.back : c.utf8);
        SysFreeString(b);
    }
    EXPECT_EQ(W32String::FromBSTR(nullptr), "");
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

// The hand-over of a list of texts: a one-dimensional array of BSTRs in a VARIANT, filled the way
// the simulator mapping fills it.
TEST(OleAutomation, ArrayOfBstrInAVariant) {
    for (std::vector<const char*> texts : {std::vector<const char*>{"Flow", "T", "P"}, std::vector<const char*>{}}) {
        VARIANT v;
        v.vt = 0x1234;   // garbage before VariantInit
        VariantInit(&v);
        EXPECT_EQ(v.vt, VT_EMPTY);
        SAFEARRAYBOUND bound{static_cast<std::uint32_t>(texts.size()), 0};
        SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 1, &bound);
        ASSERT_NE(a, nullptr);
        v.vt = VT_ARRAY | VT_BSTR;
        EXPECT_EQ(v.vt, 8200);
        v.parray = a;
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
        ASSERT_NE(data, nullptr);   // also for an array without elements
        BSTR* items = static_cast<BSTR*>(data);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(items[i], nullptr);   // new elements are empty
            items[i] = W32String(texts[i]).GetAsBSTR();
        }
        // Destroying an array while it is accessed is refused.
        EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
        EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
        EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
        EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);

        std::int32_t lo = 7, hi = 7;
        EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, static_cast<std::int32_t>(texts.size()) - 1);
        EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), DISP_E_BADINDEX);
        std::vector<std::string> back;
        ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
        for (std::int32_t i = lo; i <= hi; ++i) back.push_back(W32String::FromBSTR(static_cast<BSTR*>(data)[i]));
        SafeArrayUnaccessData(a);
        EXPECT_EQ(back, std::vector<std::string>(texts.begin(), texts.end()));
        // Clearing the variant frees the array and its strings (the leak checker sees the rest).
        EXPECT_EQ(VariantClear(&v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
}

TEST(OleAutomation, RefusedArrays) {
    SAFEARRAYBOUND bound{3, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, nullptr), nullptr);
    SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr);
    EXPECT_EQ(SafeArrayAccessData(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);

    SAFEARRAYBOUND two[2] = {{2, 1}, {3, -1}};
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, two);
    ASSERT_NE(a, nullptr);
    std::int32_t lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BSTR;
    s.bstrVal = W32String("x").GetAsBSTR();
    EXPECT_EQ(VariantClear(&s), S_OK);   // frees the string
    EXPECT_EQ(s.vt, VT_EMPTY);
}
