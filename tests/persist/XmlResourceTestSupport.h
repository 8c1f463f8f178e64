// Helpers of the XML resource tests: writing a case to a text, reading a text into a case, and a
// text form of a case that tells every kept attribute of every value.
#pragma once

#include <korvane/Case.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/XMLres.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace xmlres_test {

using namespace korvane;

inline std::string WriteCase(XMLResource& r) {
    std::ostringstream out;
    EXPECT_EQ(r.StreamOut(out), 1);
    return out.str();
}

inline std::string WriteCase(Case* c) {
    Ref<XMLResource> r(new XMLResource(c));
    return WriteCase(*r);
}

struct ReadResult {
    short result = 0;
    short code = 0;
    int line = 0;
    std::string error;
};

inline ReadResult ReadCase(Case* c, const std::string& text, const char* itemName = nullptr,
                           const char* className = nullptr, short priority = 100) {
    Ref<XMLResource> r(new XMLResource(c));
    r->_set_nLoadPriority(priority);
    ReadResult out;
    out.result = r->BuildCaseFromText(text.data(), text.size(), itemName, className);
    out.code = r->_get_nErrorCode();
    out.line = r->_get_nErrorLine();
    out.error = r->_get_strError().str();
    return out;
}

// A document holding `items` (Item elements and what they hold).
inline std::string Doc(const std::string& items) {
    return "<?xml version=\"1.0\"?><Document version=\"1.0\"><DocName>Case</DocName><Flowsheet>"
           "<FshtName>Main</FshtName>" + items + "</Flowsheet></Document>";
}

// The texts of a value's sub-values, each followed by a space.
inline std::string JoinTexts(const KoValue* v) {
    std::string out;
    if (!v) return "(none)";
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out += v->GetSubvalueByIndex(i)->GetAsString() + " ";
    return out;
}

// One line per value, indented by depth: name, type, text, units, purpose, flags, selector,
// bounds (text, type and units).
inline void DumpValue(std::string& out, const KoValue* v, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += "[" + std::string(v->_get_szName()) + "] type=" + std::to_string(v->_get_nDataType());
    if (v->_get_nDataType() != kValCollection) out += " text=<" + v->GetAsString() + ">";
    if (v->_get_punstrUnits()) out += " units=<" + std::string(v->_get_szUnits()) + ">";
    if (v->_get_pstrPurpose()) out += " purpose=<" + std::string(v->_get_szPurpose()) + ">";
    if (v->_get_bCannotAssumeUndefinedState()) out += " cannot-assume-undefined";
    if (v->_get_bRelationEncoder()) out += " relations";
    if (v->_get_nSelector() != -1) out += " selector=" + std::to_string(v->_get_nSelector());
    for (const KoValue* b : {v->_get_pvalLowerBound(), v->_get_pvalUpperBound()}) {
        if (!b) continue;
        out += b == v->_get_pvalLowerBound() ? " lower=<" : " upper=<";
        out += b->GetAsString() + "|" + std::to_string(b->_get_nDataType()) + "|" + b->_get_szUnits() + ">";
    }
    out += "\n";
    for (long i = 0; i < v->GetSubvalueCount(); ++i) DumpValue(out, v->GetSubvalueByIndex(i), depth + 1);
}

// The item's variables in the order of their names (readers make relation lists first).
inline std::string DumpItem(KoItem* it) {
    std::string out = "Item " + std::string(it->_get_szName()) + " : " + it->_get_szClassName() + "\n";
    std::vector<std::string> variables;
    for (KoValue* v = it->GetFirstValue(); v; v = it->GetNextValue()) {
        std::string one;
        DumpValue(one, v, 1);
        variables.push_back(one);
    }
    std::sort(variables.begin(), variables.end());
    for (const auto& v : variables) out += v;
    return out;
}

inline std::string DumpCase(Case& c) {
    std::string out;
    for (long i = 0; i < c.GetItemCount(); ++i) out += DumpItem(c.GetItemByIndex(static_cast<short>(i)));
    return out;
}

} // namespace xmlres_test
