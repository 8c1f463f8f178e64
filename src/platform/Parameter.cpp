/*
 * Holds a parameter's settings, a zero-filled fixed-width name and an optional counted literal
 * value. Copies share the same literal by taking their own reference, and the destructor gives it
 * back.
 */
#include "Parameter.h"

#include "KoValue.h"

#include <cstring>

namespace korvane {

Parameter::Parameter() { std::memset(szName, 0, sizeof szName); }

Parameter::Parameter(const char* name, KoValue* literal) : Parameter() {
    _set_szName(name);
    _set_pvalLiteral(literal);
}

Parameter::Parameter(const Parameter& o)
    : Createable(), bVarMode(o.bVarMode), bIsArray(o.bIsArray), pvalLiteral(nullptr), nDataType(o.nDataType),
      nLevelOfIndirection(o.nLevelOfIndirection) {
    std::memcpy(szName, o.szName, sizeof szName);
    _set_pvalLiteral(o.pvalLiteral);
}

Parameter& Parameter::operator=(const Parameter& o) {
    if (this == &o) return *this;
    bVarMode = o.bVarMode;
    bIsArray = o.bIsArray;
    nDataType = o.nDataType;
    nLevelOfIndirection = o.nLevelOfIndirection;
    std::memcpy(szName, o.szName, sizeof szName);
    _set_pvalLiteral(o.pvalLiteral);
    return *this;
}

Parameter::~Parameter() { _set_pvalLiteral(nullptr); }

// The new reference is taken before the old one is released, so setting the value already held
// never drops its count to zero on the way.
void Parameter::_set_pvalLiteral(KoValue* value) {
    if (value) value->AddRef();
    KoValue* old = pvalLiteral;
    pvalLiteral = value;
    if (old) old->Release();
}

// The buffer is zeroed first, so nothing is left of a longer earlier name. A name longer than
// kNameWidth is cut to kNameWidth characters.
void Parameter::_set_szName(const char* name) {
    std::memset(szName, 0, sizeof szName);
    if (name) std::strncpy(szName, name, kNameWidth);
}

} // namespace korvane
