/*
 * Keeps a parameter's name as a text record obtained from SharedTexts and its value as a counted
 * reference. Copying and assignment share the name record and take a fresh reference to the value;
 * destruction gives both back.
 */
#include <korvane/Parameter.h>

#include <korvane/KoValue.h>
#include "base/internal/SharedTexts.h"

#include <cstring>
#include <string_view>

namespace korvane {

Parameter::Parameter() = default;

Parameter::Parameter(const char* name, KoValue* literal) : Parameter() {
    _set_szName(name);
    _set_pvalLiteral(literal);
}

Parameter::Parameter(const Parameter& o)
    : Createable(), bVarMode(o.bVarMode), bIsArray(o.bIsArray), pvalLiteral(nullptr), nDataType(o.nDataType),
      nLevelOfIndirection(o.nLevelOfIndirection), pName(SharedTexts::Share(o.pName)) {
    _set_pvalLiteral(o.pvalLiteral);
}

Parameter& Parameter::operator=(const Parameter& o) {
    if (this == &o) return *this;
    bVarMode = o.bVarMode;
    bIsArray = o.bIsArray;
    nDataType = o.nDataType;
    nLevelOfIndirection = o.nLevelOfIndirection;
    // The source's name is shared before the old one is released, so a record both hold is not
    // freed in between.
    const KoString* name = SharedTexts::Share(o.pName);
    SharedTexts::Release(pName);
    pName = name;
    _set_pvalLiteral(o.pvalLiteral);
    return *this;
}

Parameter::~Parameter() {
    _set_pvalLiteral(nullptr);
    SharedTexts::Release(pName);
}

const char* Parameter::_get_szName() const { return pName ? pName->GetBuffer() : ""; }

void Parameter::_set_pvalLiteral(KoValue* value) {
    // The new value gets its reference before the old one is released, so setting the same value
    // again cannot free it.
    if (value) value->AddRef();
    KoValue* old = pvalLiteral;
    pvalLiteral = value;
    if (old) old->Release();
}

void Parameter::_set_szName(const char* name) {
    // At most kNameWidth bytes, as the fixed field this replaced kept.
    const std::size_t n = name ? strnlen(name, kNameWidth) : 0;
    const KoString* fresh = n ? SharedTexts::Acquire(std::string_view(name, n)) : nullptr;
    SharedTexts::Release(pName);
    pName = fresh;
}

} // namespace korvane
